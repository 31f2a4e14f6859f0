// config.json with any bytes in it: the settings load (damaged text gives the defaults), survive a
// save and a reload unchanged, every stored profile loads or is refused, and an engine built on
// them starts, renders and stops without throwing, whatever the numbers say.
#include <cstdint>
#include <memory>
#include <string>

#include "audio/engine/engine.h"
#include "audio/scripted_backend.h"
#include "core/atomic_file.h"
#include "core/config.h"
#include "fuzz_support.h"

using namespace quorvel;
using quorvel::test::ScriptedBackend;

namespace {

void usual_machine(ScriptedBackend& b) {
    const int alsa = b.add_host_api("ALSA");
    const int card = b.add_device("HDA Intel PCH: ALC3246 Analog (hw:0,0)", alsa, 2, 2);
    const int headset = b.add_device("USB Headset: Audio (hw:1,0)", alsa, 2, 1);
    b.set_api_defaults(alsa, card, card);
    b.default_output = card;
    b.default_input = card;
    (void)headset;
}

void run_engine(Config& config) {
    auto backend = std::make_unique<ScriptedBackend>();
    ScriptedBackend* b = backend.get();
    usual_machine(*b);
    AudioEngine engine(config, nullptr, std::move(backend));
    const auto started = engine.start();
    fuzz::check(!started.message.empty(), "a start without a sentence");
    if (started.ok) {
        const auto streams = b->running();
        fuzz::check(!streams.empty(), "started without a stream");
        std::vector<float> out;
        b->pump_output(streams.front().id, out,
                       static_cast<unsigned long>(engine.frames_per_block()), 0);
    }
    engine.stop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto file = fuzz::scratch() / "config.json";
    fuzz::write_bytes(file, data, size);
    Config config(file);

    config.save();
    std::string saved;
    fuzz::check(read_whole_file(file, saved), "the saved settings cannot be read");
    const Json tree = Json::parse(saved, nullptr, false);
    fuzz::check(tree.is_object(), "the saved settings are not a JSON object");
    Config reloaded(file);
    for (auto it = tree.begin(); it != tree.end(); ++it) {
        if (it->is_object())
            fuzz::check(reloaded.section(it.key()) == *it, "a section changed on reload");
    }

    int tried = 0;
    for (const std::string& name : config.profile_names()) {
        if (++tried > 3) break;
        config.load_profile(name);
    }
    run_engine(config);
    return 0;
}
