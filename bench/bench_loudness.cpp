// The analysis of one three-minute 44.1 kHz stereo track, as a 16-bit WAV and as FLAC: ours
// (integrated loudness, range, true peak and the cue points, in one read) beside FFmpeg's ebur128
// filter with its true peak on the same file, both on one core. FFmpeg runs as its own program,
// as a user would run it; its start-up is a small share of the track. And a batch of eight such
// tracks through the background analyser, on one worker and on two.
// `realtime_factor` is seconds of audio analysed per second of wall time.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/media/loudness_analyser.h"
#include "audio/media/loudness_meter.h"
#include "core/loudness_cache.h"

namespace {

constexpr int kRate = 44100;
constexpr double kSeconds = 180.0;

// Music-like material: tones that change level every few seconds, with some noise.
class TrackFile {
  public:
    explicit TrackFile(int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16, const char* suffix = ".wav",
                       unsigned seed = 3) {
        std::random_device rd;
        _path = std::filesystem::temp_directory_path() /
                ("quorvel-bench-loudness-" + std::to_string(rd()) + suffix);
        const auto frames = static_cast<std::size_t>(kSeconds * kRate);
        std::vector<float> samples(frames * 2);
        std::mt19937 gen(seed);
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
        info.format = format;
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

const TrackFile& track(bool flac) {
    static const TrackFile wav;
    static const TrackFile compressed(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ".flac");
    return flac ? compressed : wav;
}

constexpr std::size_t BATCH = 8;

void count_realtime(benchmark::State& state, std::size_t tracks = 1) {
    const double seconds = kSeconds * double(tracks);
    state.counters["realtime_factor"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * std::int64_t(seconds * kRate));
}

// Argument: 0 the WAV file, 1 the FLAC file.
void loudness_ours(benchmark::State& state) {
    const auto& path = track(state.range(0) == 1).path();
    for (auto _ : state) {
        const auto m = quorvel::measure_loudness(path);
        if (!m.ok() || !m.cues) state.SkipWithError(m.error.c_str());
        benchmark::DoNotOptimize(m.loudness);
        benchmark::DoNotOptimize(m.cues);
    }
    count_realtime(state);
}

void loudness_ffmpeg_ebur128(benchmark::State& state) {
    const std::string command =
        "ffmpeg -nostdin -nostats -hide_banner -loglevel error -threads 1 -filter_threads 1 "
        "-filter_complex_threads 1 -i '" +
        track(state.range(0) == 1).path().string() +
        "' -filter_complex ebur128=peak=true -f null - >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
    }
    count_realtime(state);
}

// Eight different WAV tracks analysed by the background analyser with `range(0)` workers, from
// an empty cache each time.
void analysis_batch(benchmark::State& state) {
    static const std::vector<std::unique_ptr<TrackFile>> files = [] {
        std::vector<std::unique_ptr<TrackFile>> made;
        for (unsigned i = 0; i < BATCH; ++i)
            made.push_back(
                std::make_unique<TrackFile>(SF_FORMAT_WAV | SF_FORMAT_PCM_16, ".wav", 10 + i));
        return made;
    }();
    std::vector<std::string> paths;
    for (const auto& f : files) paths.push_back(f->path().string());
    const auto cache_file = std::filesystem::temp_directory_path() / "quorvel-bench-batch.json";
    for (auto _ : state) {
        std::error_code ec;
        std::filesystem::remove(cache_file, ec);
        auto cache = std::make_shared<quorvel::LoudnessCache>(cache_file);
        quorvel::LoudnessAnalyser analyser(cache, std::chrono::milliseconds(0), nullptr,
                                           static_cast<unsigned>(state.range(0)));
        analyser.enqueue_all(paths, quorvel::LoudnessAnalyser::Priority::first);
        std::size_t done = 0;
        while (done < BATCH) {
            done += analyser.drain().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::error_code ec;
    std::filesystem::remove(cache_file, ec);
    count_realtime(state, BATCH);
}

}  // namespace

BENCHMARK(loudness_ours)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(loudness_ffmpeg_ebur128)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(analysis_batch)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
