// One reader block of the music voice: 4096 output frames read from a 48 kHz stereo file and
// resampled (pitch 0) for a 44100 Hz engine, looping over a 30-second file; 16-bit WAV, with FLAC
// and Ogg Vorbis beside it. The "x_realtime" counter is how many seconds of audio one second of
// reading makes.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "audio/engine/music_voice_reader.h"

namespace {

void reader_block(benchmark::State& state, int format, const char* extension) {
    constexpr int kFileRate = 48000;
    constexpr int kEngineRate = 44100;
    std::random_device rd;
    const auto path = std::filesystem::temp_directory_path() /
                      ("quorvel-bench-music-" + std::to_string(rd()) + extension);
    {
        const std::size_t frames = 30 * kFileRate;
        std::vector<float> samples(frames * 2);
        for (std::size_t k = 0; k < frames; ++k) {
            const double t = static_cast<double>(k) / kFileRate;
            samples[2 * k] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440.0 * t));
            samples[2 * k + 1] =
                static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 660.0 * t));
        }
        SF_INFO info{};
        info.samplerate = kFileRate;
        info.channels = 2;
        info.format = format;
        SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
        if (!f) {
            state.SkipWithError(sf_strerror(nullptr));
            return;
        }
        sf_writef_float(f, samples.data(), static_cast<sf_count_t>(frames));
        sf_close(f);
    }
    quorvel::MusicStream stream;
    if (auto error = stream.open(path, kEngineRate)) {
        state.SkipWithError(error->c_str());
        return;
    }
    std::vector<float> block(quorvel::READER_CHUNK_OUT * 2);
    const quorvel::LoopSettings whole_file_loop{true, std::nullopt, std::nullopt, std::nullopt};
    quorvel::StreamBlock made;
    std::string error;
    for (auto _ : state) {
        if (!stream.make_block(0.0, whole_file_loop, block.data(), made, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    stream.close();
    std::error_code ec;
    std::filesystem::remove(path, ec);
    const double seconds_per_block = static_cast<double>(quorvel::READER_CHUNK_OUT) / kEngineRate;
    state.SetItemsProcessed(state.iterations() * static_cast<long>(quorvel::READER_CHUNK_OUT));
    state.counters["x_realtime"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * seconds_per_block, benchmark::Counter::kIsRate);
}

void music_voice_reader_block(benchmark::State& state) {
    reader_block(state, SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav");
}
// Compressed files cost a decode and a seek back into the stream per block.
void music_voice_reader_block_flac(benchmark::State& state) {
    reader_block(state, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ".flac");
}
void music_voice_reader_block_ogg(benchmark::State& state) {
    reader_block(state, SF_FORMAT_OGG | SF_FORMAT_VORBIS, ".ogg");
}

}  // namespace

BENCHMARK(music_voice_reader_block)
    ->Name("music_voice/reader_block")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(music_voice_reader_block_flac)
    ->Name("music_voice/reader_block_flac")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(music_voice_reader_block_ogg)
    ->Name("music_voice/reader_block_ogg")
    ->Unit(benchmark::kMicrosecond);
