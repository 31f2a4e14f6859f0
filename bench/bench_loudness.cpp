// Loudness analysis of one three-minute 44.1 kHz stereo track (integrated loudness, range and
// true peak), ours beside FFmpeg's ebur128 filter on the same file, both on one core. FFmpeg runs
// as its own program, as a user would run it; its start-up is a small share of the track.
// `realtime_factor` is seconds of audio measured per second of wall time.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "audio/media/loudness_meter.h"

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 180.0;

// Music-like material: tones that change level every few seconds, with some noise.
class TrackFile {
  public:
    TrackFile() {
        std::random_device rd;
        _path = std::filesystem::temp_directory_path() /
                ("quorvel-bench-loudness-" + std::to_string(rd()) + ".wav");
        const auto frames = static_cast<std::size_t>(kSeconds * kRate);
        std::vector<float> samples(frames * 2);
        std::mt19937 gen(3);
        std::uniform_real_distribution<float> noise(-0.03f, 0.03f);
        for (std::size_t k = 0; k < frames; ++k) {
            const double t = double(k) / kRate;
            const double level = 0.15 + 0.1 * std::sin(2 * std::numbers::pi * t / 7.0);
            const double v = level * (std::sin(2 * std::numbers::pi * 220 * t) +
                                      0.5 * std::sin(2 * std::numbers::pi * 1760 * t));
            samples[2 * k] = float(v) + noise(gen);
            samples[2 * k + 1] = float(0.8 * v) + noise(gen);
        }
        SF_INFO info{};
        info.samplerate = kRate;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        if (SNDFILE* f = sf_open(_path.c_str(), SFM_WRITE, &info)) {
            sf_writef_float(f, samples.data(), sf_count_t(frames));
            sf_close(f);
        }
    }
    ~TrackFile() {
        std::error_code ec;
        std::filesystem::remove(_path, ec);
    }
    const std::filesystem::path& path() const { return _path; }

  private:
    std::filesystem::path _path;
};

const TrackFile& track() {
    static const TrackFile file;
    return file;
}

void count_realtime(benchmark::State& state) {
    state.counters["realtime_factor"] =
        benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSeconds * kRate));
}

void loudness_ours(benchmark::State& state) {
    const auto& path = track().path();
    for (auto _ : state) {
        const auto m = quorvel::measure_loudness(path);
        if (!m.ok()) state.SkipWithError(m.error.c_str());
        benchmark::DoNotOptimize(m.loudness);
    }
    count_realtime(state);
}

void loudness_ffmpeg_ebur128(benchmark::State& state) {
    const std::string command =
        "ffmpeg -nostdin -nostats -hide_banner -loglevel error -threads 1 -filter_threads 1 "
        "-filter_complex_threads 1 -i '" +
        track().path().string() + "' -filter_complex ebur128=peak=true -f null - >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    }
    count_realtime(state);
}

}  // namespace

BENCHMARK(loudness_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(loudness_ffmpeg_ebur128)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
