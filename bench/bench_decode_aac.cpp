// Decoding the four-second 48 kHz stereo effect of decode/load_audio_memory_4s_48k from an M4A
// file instead of a WAV file: FFmpeg's AAC decoder, the stereo rule and the same sinc pass.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "aac_encoder.h"
#include "audio/media/decode.h"

namespace {

void decode_m4a_4s_48k(benchmark::State& state) {
    std::random_device rd;
    const auto path =
        std::filesystem::temp_directory_path() / ("quorvel-bench-" + std::to_string(rd()) + ".m4a");
    const std::size_t frames = 4 * 48000;
    std::vector<float> samples(frames * 2);
    for (std::size_t k = 0; k < frames; ++k) {
        const float v = float(0.4 * std::sin(2 * std::numbers::pi * 440.0 * k / 48000.0));
        samples[2 * k] = v;
        samples[2 * k + 1] = -v;
    }
    const std::string error =
        quorvel::test::write_aac(path, quorvel::test::AacContainer::m4a, 48000, 2, samples);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        auto result = quorvel::load_audio_memory(path, 44100);
        if (!result.ok()) state.SkipWithError(result.error.c_str());
        benchmark::DoNotOptimize(result.buffer.samples.data());
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    state.SetItemsProcessed(state.iterations() * 4 * 48000);
}

}  // namespace

BENCHMARK(decode_m4a_4s_48k)->Name("decode/m4a_4s_48k")->Unit(benchmark::kMillisecond);
