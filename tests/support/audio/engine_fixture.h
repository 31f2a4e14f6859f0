#pragma once
// A settings store, an activity log and a scripted device layer in a temporary folder, and an
// engine built on them.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/engine.h"
#include "audio/engine_test_access.h"
#include "audio/scripted_backend.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "eventually.h"
#include "temp_dir.h"

namespace quorvel::test {

struct EngineRig {
    TempDir dir;
    Config config{dir / "config.json"};
    ActivityLog log{dir / "activity.log"};
    ScriptedBackend* backend = nullptr;  // owned by the engine
    std::unique_ptr<AudioEngine> engine;

    // `script` fills the catalogue before the engine exists.
    template <typename Script>
    explicit EngineRig(Script script) {
        auto b = std::make_unique<ScriptedBackend>();
        backend = b.get();
        script(*backend);
        engine = std::make_unique<AudioEngine>(config, &log, std::move(b));
    }

    std::vector<std::string> log_messages() {
        std::vector<std::string> lines;
        for (const std::string& line : log.tail()) {
            // "[YYYY-mm-dd HH:MM:SS] message"
            lines.push_back(line.size() > 22 ? line.substr(22) : line);
        }
        return lines;
    }

    // One master callback of `frames` frames (the engine's block by default); returns the output.
    std::vector<float> pump_master(unsigned status = 0, unsigned long frames = 0) {
        std::vector<float> out;
        const auto streams = backend->running();
        if (frames == 0) frames = static_cast<unsigned long>(engine->frames_per_block());
        if (!streams.empty()) backend->pump_output(streams.front().id, out, frames, status);
        return out;
    }
};

// A machine with one card under two host APIs plus a USB headset (the usual two-output case).
inline void usual_machine(ScriptedBackend& b) {
    const int alsa = b.add_host_api("ALSA");
    const int jack = b.add_host_api("JACK Audio Connection Kit");
    const int card = b.add_device("HDA Intel PCH: ALC3246 Analog (hw:0,0)", alsa, 2, 2);
    const int headset = b.add_device("USB Headset: Audio (hw:1,0)", alsa, 2, 1);
    b.add_device("system", jack, 2, 2);
    b.set_api_defaults(alsa, card, card);
    b.set_api_defaults(jack, 2, 2);
    b.default_output = card;
    b.default_input = card;
    (void)headset;
}

}  // namespace quorvel::test
