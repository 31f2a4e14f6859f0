// Session restore of a full cart wall: 36 four-second 48 kHz stereo effects decoded for a
// 44100 Hz engine, on every core at once (as the restore does) and on one thread, in the same run.
// Wall-clock time, since the point is how long the performer waits for the window.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/media/decode_many.h"

namespace {

class Wall {
  public:
    Wall() {
        std::random_device rd;
        _folder =
            std::filesystem::temp_directory_path() / ("quorvel-restore-" + std::to_string(rd()));
        std::filesystem::create_directories(_folder);
        const std::size_t frames = 4 * 48000;
        std::vector<float> samples(frames * 2);
        for (int slot = 0; slot < 36; ++slot) {
            // A different tone per slot, so no file is a copy of another.
            const double hz = 220.0 + 20.0 * slot;
            for (std::size_t k = 0; k < frames; ++k) {
                const float v = float(0.4 * std::sin(2 * std::numbers::pi * hz * k / 48000.0));
                samples[2 * k] = v;
                samples[2 * k + 1] = -v;
            }
            SF_INFO info{};
            info.samplerate = 48000;
            info.channels = 2;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            const auto path = _folder / ("slot" + std::to_string(slot) + ".wav");
            if (SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info)) {
                sf_writef_float(f, samples.data(), sf_count_t(frames));
                sf_close(f);
                paths.push_back(path);
            }
        }
    }
    ~Wall() {
        std::error_code ec;
        std::filesystem::remove_all(_folder, ec);
    }
    std::vector<std::filesystem::path> paths;

  private:
    std::filesystem::path _folder;
};

void restore(benchmark::State& state, unsigned threads) {
    Wall wall;
    if (wall.paths.size() != 36) {
        state.SkipWithError("could not write the effects");
        return;
    }
    for (auto _ : state) {
        auto results = quorvel::decode_many(wall.paths, 44100, threads);
        for (const auto& r : results) {
            if (!r.ok()) state.SkipWithError(r.error.c_str());
        }
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["threads"] =
        threads == 0 ? double(std::thread::hardware_concurrency()) : threads;
}

void restore_36_slots(benchmark::State& state) {
    restore(state, 0);
}
void restore_36_slots_one_thread(benchmark::State& state) {
    restore(state, 1);
}

}  // namespace

BENCHMARK(restore_36_slots)->Name("restore/36_slots")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(restore_36_slots_one_thread)
    ->Name("restore/36_slots_one_thread")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
