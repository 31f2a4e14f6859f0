// Decoding one four-second 48 kHz stereo effect for a 44100 Hz engine (read, stereo rule, sinc).
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "audio/media/decode.h"

namespace {

// Writes a 440 Hz tone to a temporary WAV file with a random number in its name, times
// load_audio_memory on that path, then removes the file. The tone is made and written before the
// state loop, so neither step is timed. Items are source frames, 192,000 per iteration.
void decode_load_audio_memory_4s_48k(benchmark::State& state) {
    std::random_device rd;
    const auto path =
        std::filesystem::temp_directory_path() / ("quorvel-bench-" + std::to_string(rd()) + ".wav");
    {
        const std::size_t frames = 4 * 48000;
        std::vector<float> samples(frames * 2);
        for (std::size_t k = 0; k < frames; ++k) {
            const float v = float(0.4 * std::sin(2 * std::numbers::pi * 440.0 * k / 48000.0));
            samples[2 * k] = v;
            // The channels are exact opposites, so a plain average of the two would be silence.
            samples[2 * k + 1] = -v;
        }
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!f) {
            state.SkipWithError(sf_strerror(nullptr));
            return;
        }
        // sf_writef_float counts frames, not floats: 192,000 here for a vector of 384,000 values.
        sf_writef_float(f, samples.data(), sf_count_t(frames));
        sf_close(f);
    }
    for (auto _ : state) {
        auto result = quorvel::load_audio_memory(path, 44100);
        if (!result.ok()) state.SkipWithError(result.error.c_str());
        benchmark::DoNotOptimize(result.buffer.samples.data());
    }
    // The error_code overload reports a failed removal instead of throwing.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    state.SetItemsProcessed(state.iterations() * 4 * 48000);
}

}  // namespace

BENCHMARK(decode_load_audio_memory_4s_48k)
    ->Name("decode/load_audio_memory_4s_48k")
    ->Unit(benchmark::kMillisecond);
