// One render cycle of the engine: 64 effect voices with the limiter bending the sum; and the
// full cycle with effects, two music voices in a crossfade under the pitch fade, a cue, a monitor
// preview, the microphone with talkover and a reverb tail; the same with a separate monitor
// output, without and with a spoken time call sounding in it.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "audio/engine/engine.h"
#include "audio/engine_test_access.h"
#include "audio/scripted_backend.h"
#include "audio/speech/speech_synth.h"
#include "audio/speech/time_call_voices.h"
#include "core/config.h"
#include "temp_dir.h"

namespace {

using namespace quorvel;
using quorvel::test::internals;

// Frames of each effect: one second, so voices finish and are retriggered during a run.
constexpr std::size_t FRAMES = 44100;

// Distinct noise effects; 64 of them summed go well past the limiter's knee.
std::vector<std::shared_ptr<const StereoBuffer>> noise_effects(std::size_t count) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    std::vector<std::shared_ptr<const StereoBuffer>> effects;
    for (std::size_t v = 0; v < count; ++v) {
        std::vector<float> samples(2 * FRAMES);
        for (float& s : samples) s = noise(random);
        effects.push_back(std::make_shared<const StereoBuffer>(std::move(samples)));
    }
    return effects;
}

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

    constexpr std::size_t VOICES = 64;
    const auto effects = noise_effects(VOICES);
    auto retrigger = [&] {
        engine.stop_all_sfx();
        internals(engine)._render(256);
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
        internals(engine)._render(256);
        benchmark::DoNotOptimize(internals(engine)._master_bus().data());
    }
    // Time per cycle over the time one block lasts at 44100 Hz.
    state.counters["budget_fraction"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 256.0 / 44100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["voices"] = static_cast<double>(internals(engine)._sfx_voice_count());
}

// Twenty seconds of noise at 44100 Hz, stereo.
void write_noise(const std::filesystem::path& path, unsigned seed) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    std::vector<float> samples(2 * 44100);
    for (int second = 0; second < 20; ++second) {
        for (float& s : samples) s = noise(random);
        sf_writef_float(file, samples.data(), 44100);
    }
    sf_close(file);
}

// What the full cycle runs beside its voices.
enum FullExtras : int { NO_EXTRAS = 0, MONITOR_OUTPUT = 1, TIME_CALL = 2 };

void render_full_with(benchmark::State& state, int extras) {
    test::TempDir dir;
    Config config(dir / "config.json");
    config.set("sfx", "voice_limit", 64);
    config.set("mic", "enabled", true);
    config.set("mic", "talkover_enabled", true);
    auto backend = std::make_unique<test::ScriptedBackend>();
    const int api = backend->add_host_api("ALSA");
    const int dev = backend->add_device("Bench Card", api, 2, 1);
    backend->add_device("Bench Headphones", api, 2, 0);
    backend->set_api_defaults(api, dev, dev);
    if (extras & MONITOR_OUTPUT) config.set("audio", "monitor_device", "Bench Headphones");
    AudioEngine engine(config, nullptr, std::move(backend));
    if (!engine.start().ok || !engine.mic_active() ||
        engine.monitor_stream_active() != bool(extras & MONITOR_OUTPUT)) {
        state.SkipWithError("engine did not start with its microphone and outputs");
        return;
    }
    // A real spoken call, as the worker renders it.
    std::shared_ptr<const std::vector<float>> call;
    if (extras & TIME_CALL) {
        auto synth = make_speech_synth();
        call = std::make_shared<const std::vector<float>>(
            TimeCallVoices::render_call(*synth, "30 seconds. Nothing queued.", engine.rate()));
        if (call->empty()) {
            state.SkipWithError("the synthesizer gave no speech");
            return;
        }
    }
    engine.set_sfx_volume(100);
    const auto first = dir / "first.wav";
    const auto second = dir / "second.wav";
    const auto cue = dir / "cue.wav";
    write_noise(first, 1);
    write_noise(second, 2);
    write_noise(cue, 3);

    constexpr std::size_t VOICES = 64;
    const auto effects = noise_effects(VOICES);
    // Speech on the microphone: one block per cycle, as the input callback delivers it.
    std::vector<float> speech(256);
    for (std::size_t i = 0; i < speech.size(); ++i)
        speech[i] = 0.3f * static_cast<float>(std::sin(0.07 * i));

    // Two music voices for the whole run: the first crossfades out over a very long time.
    engine.start_music(first, AudioEngine::MusicStart{.loop = true});
    engine.start_music(second, AudioEngine::MusicStart{.loop = true, .crossfade_duration = 1.0e6});
    engine.set_pitch(-5.0);  // under the pitch-fade threshold: the gain glides to 0.75
    engine.start_cue(cue, RoutingMode::master_monitor);
    engine.start_monitor(cue, 2.0);
    internals(engine)._start_reverb_tail(0.8);
    auto refill = [&] {
        engine.stop_all_sfx();
        internals(engine)._input_callback(speech.data(), speech.size(), 0);
        internals(engine)._render(256);
        for (const auto& e : effects) engine.trigger_sfx(e, "q");
        // The previews are not looped: start them again when they end.
        for (const auto& event : engine.drain_events()) {
            if (event.type == EngineEvent::Type::cue_finished)
                engine.start_cue(cue, RoutingMode::master_monitor);
        }
        if (engine.monitor_voice_count() == 0) engine.start_monitor(cue, 2.0);
        if (!internals(engine)._reverb_tail_active()) internals(engine)._start_reverb_tail(0.8);
        // The call is longer than a refill period, so one sounds all the time.
        if (call) engine.arm_time_call(call, std::nullopt, 0.8);
    };
    // Readers may lag a busy machine; the cycle is timed only with every voice's audio ready.
    auto wait_ready = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!internals(engine)._voices_ready() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    };
    for (int i = 0; i < 16; ++i) internals(engine)._input_callback(speech.data(), speech.size(), 0);
    refill();
    wait_ready();
    std::size_t blocks = 0;
    std::int64_t waits = 0;
    std::int64_t calling = 0;
    std::int64_t refills = 0;
    for (auto _ : state) {
        if (++blocks == FRAMES / 256) {
            state.PauseTiming();
            // Looked at outside the timing: the engine's lock is no part of the cycle's cost.
            calling += engine.time_call_sounding() ? 1 : 0;
            ++refills;
            refill();
            wait_ready();
            blocks = 1;
            state.ResumeTiming();
        } else if (!internals(engine)._voices_ready()) {
            state.PauseTiming();
            wait_ready();
            ++waits;
            state.ResumeTiming();
        }
        internals(engine)._input_callback(speech.data(), speech.size(), 0);
        internals(engine)._render(256);
        benchmark::DoNotOptimize(internals(engine)._master_bus().data());
        benchmark::DoNotOptimize(internals(engine)._monitor_bus().data());
    }
    state.counters["budget_fraction"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 256.0 / 44100.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["sfx_voices"] = static_cast<double>(internals(engine)._sfx_voice_count());
    state.counters["reader_waits"] = static_cast<double>(waits);
    state.counters["duck_gain"] = internals(engine).duck_gain();
    state.counters["tail"] = internals(engine)._reverb_tail_active() ? 1.0 : 0.0;
    if (call) {
        state.counters["call_sounding_fraction"] =
            refills ? static_cast<double>(calling) / static_cast<double>(refills) : 0.0;
    }
    engine.stop();
}

void render_full(benchmark::State& state) {
    render_full_with(state, NO_EXTRAS);
}
void render_full_monitor(benchmark::State& state) {
    render_full_with(state, MONITOR_OUTPUT);
}
void render_full_monitor_call(benchmark::State& state) {
    render_full_with(state, MONITOR_OUTPUT | TIME_CALL);
}

// The worker's part: every call of a track with an intro marker and nothing queued, spoken and
// brought to the engine's rate.
void render_track_calls(benchmark::State& state) {
    auto synth = make_speech_synth();
    if (!synth->ok()) {
        state.SkipWithError("no speech synthesizer");
        return;
    }
    const char* calls[] = {"Intro 10", "5", "30 seconds. Nothing queued.", "10", "5"};
    std::size_t samples = 0;
    for (auto _ : state) {
        samples = 0;
        for (const char* text : calls)
            samples += TimeCallVoices::render_call(*synth, text, 48000).size();
        benchmark::DoNotOptimize(samples);
    }
    state.counters["speech_seconds"] = static_cast<double>(samples) / 48000.0;
}

}  // namespace

BENCHMARK(render_sfx64)->Name("render/sfx64");
BENCHMARK(render_full)->Name("render/full");
BENCHMARK(render_full_monitor)->Name("render/full_monitor");
BENCHMARK(render_full_monitor_call)->Name("render/full_monitor_time_call");
BENCHMARK(render_track_calls)->Name("time_calls/render_track")->Unit(benchmark::kMillisecond);
