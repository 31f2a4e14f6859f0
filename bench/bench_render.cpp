// One render cycle of the engine with 64 effect voices and the limiter bending the sum.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "audio/engine.h"
#include "audio/scripted_backend.h"
#include "core/config.h"
#include "temp_dir.h"

namespace {

using namespace quorvel;

void render_sfx64(benchmark::State& state) {
    test::TempDir dir;
    Config config(dir / "config.json");
    config.set("sfx", "voice_limit", 64);
    auto backend = std::make_unique<test::ScriptedBackend>();
    const int api = backend->add_host_api("ALSA");
    const int dev = backend->add_device("Bench Output", api, 2, 0);
    backend->set_api_defaults(api, dev, -1);
    AudioEngine engine(config, nullptr, std::move(backend));
    if (!engine.start().ok) {
        state.SkipWithError("engine did not start");
        return;
    }
    engine.set_sfx_volume(100);

    // 64 different one-second effects of noise; their sum goes well past the limiter's knee.
    constexpr std::size_t VOICES = 64;
    constexpr std::size_t FRAMES = 44100;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    std::vector<std::shared_ptr<const StereoBuffer>> effects;
    for (std::size_t v = 0; v < VOICES; ++v) {
        std::vector<float> samples(2 * FRAMES);
        for (float& s : samples) s = noise(random);
        effects.push_back(std::make_shared<const StereoBuffer>(std::move(samples)));
    }
    auto retrigger = [&] {
        engine.stop_all_sfx();
        engine._render(256);
        engine.drain_events();
        for (const auto& e : effects) engine.trigger_sfx(e, "q");
    };
    retrigger();
    std::size_t blocks = 0;
    for (auto _ : state) {
        if (++blocks == FRAMES / 256) {
            state.PauseTiming();
            retrigger();
            blocks = 1;
            state.ResumeTiming();
        }
        engine._render(256);
        benchmark::DoNotOptimize(engine._master_bus().data());
    }
    // Time per cycle over the time one block lasts at 44100 Hz.
    state.counters["budget_fraction"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * 256.0 / 44100.0,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = static_cast<double>(engine._sfx_voice_count());
}

}  // namespace

BENCHMARK(render_sfx64)->Name("render/sfx64");
