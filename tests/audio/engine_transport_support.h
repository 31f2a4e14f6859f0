#pragma once
// A started engine on the scripted device layer for the transport and microphone tests, with
// helpers to render block by block once every streamed voice has its next block ready.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio/engine_fixture.h"
#include "audio/fake_voice.h"
#include "test_music_voice_support.h"

namespace quorvel::test {

inline constexpr std::size_t BLOCK = 256;
inline constexpr double DT = 256.0 / 44100.0;

struct Console : EngineRig {
    explicit Console(bool separate = false, bool mic = false) : EngineRig(usual_machine) {
        if (separate) config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
        if (mic) config.set(keys::mic::enabled, true);
        started = engine->start().ok;
        engine->set_music_volume(100);
    }

    // A file of `seconds` at the engine rate with a constant level on each channel.
    std::filesystem::path tone_file(const std::string& name, float left, float right,
                                    double seconds) {
        const auto path = dir / (name + ".wav");
        write_wav(path, 44100, 2, static_cast<std::size_t>(seconds * 44100),
                  [=](std::size_t, int c) { return c == 0 ? left : right; });
        return path;
    }

    // One render cycle once the streamed voices are ready; returns the master bus.
    const std::vector<float>& block() {
        EXPECT_TRUE(eventually([&] { return internals(*engine)._voices_ready(); }));
        internals(*engine)._render(BLOCK);
        return internals(*engine)._master_bus().samples;
    }
    const std::vector<float>& monitor() const { return internals(*engine)._monitor_bus().samples; }

    // Renders until `events` holds something or `max_blocks` pass; returns the blocks rendered.
    int until_event(std::vector<EngineEvent>& events, int max_blocks) {
        int n = 0;
        while (events.empty() && n < max_blocks) {
            block();
            ++n;
            events = engine->drain_events();
        }
        return n;
    }

    bool started = false;
};

inline float channel_peak(const std::vector<float>& block, int channel) {
    float peak = 0.0f;
    for (std::size_t i = static_cast<std::size_t>(channel); i < block.size(); i += 2) {
        peak = std::max(peak, std::fabs(block[i]));
    }
    return peak;
}

}  // namespace quorvel::test
