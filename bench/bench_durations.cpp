// Reading the lengths of 10,000 library tracks with an empty cache, off the interface thread,
// beside FFmpeg's probe (the ffprobe program, as a user would run it) on the same files, in the
// same run. The tracks are names (hard links) of one 30-second FLAC file each; `per_file_us` is
// the wall time per file.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/media/duration_reader.h"
#include "core/duration_cache.h"

namespace {

constexpr std::size_t TRACKS = 10000;
// Each probe starts a new process, so a small sample is enough; the results are compared per file,
// not per pass.
constexpr std::size_t PROBED = 40;

// Owns the temporary directory and everything in it, including the cache file, and deletes it all
// on destruction.
class Library {
  public:
    Library() {
        std::random_device rd;
        _dir = std::filesystem::temp_directory_path() /
               ("quorvel-bench-durations-" + std::to_string(rd()));
        std::filesystem::create_directories(_dir);
        const auto one = _dir / "one.flac";
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        if (SNDFILE* f = sf_open(one.c_str(), SFM_WRITE, &info)) {
            // Thirty seconds of two interleaved channels: 2,646,000 samples.
            std::vector<float> samples(2 * 44100 * 30);
            for (std::size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.2f * static_cast<float>(std::sin(0.01 * double(i)));
            sf_writef_float(f, samples.data(), 44100 * 30);
            sf_close(f);
        }
        for (std::size_t i = 0; i < TRACKS; ++i) {
            const auto link = _dir / ("track-" + std::to_string(i) + ".flac");
            std::error_code ec;
            // Hard links give 10,000 paths to one file's data, so disk space stays that of a
            // single track. A link that cannot be made is left out of paths, which is why callers
            // count paths.size() and not TRACKS.
            std::filesystem::create_hard_link(one, link, ec);
            if (!ec) paths.push_back(link.string());
        }
    }
    ~Library() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(_dir, ec);
    }
    std::filesystem::path cache_file() const { return _dir / "durations.json"; }
    std::vector<std::string> paths;

  private:
    std::filesystem::path _dir;
};

// Built on the first call, ahead of the caller's timed loop, then shared by both benchmarks and
// removed at program exit.
const Library& library() {
    static const Library made;
    return made;
}

// As an example, 10,000 files in 2 seconds give 0.01 / 2 = 0.005, which inverts to 200
// microseconds per file.
void per_file(benchmark::State& state, std::size_t files) {
    const auto n = static_cast<double>(state.iterations() * files);
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
    // Inverted rate of a millionth of the files: microseconds per file.
    state.counters["per_file_us"] =
        benchmark::Counter(n / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void durations_ours(benchmark::State& state) {
    const Library& lib = library();
    for (auto _ : state) {
        std::error_code ec;
        // The old file must go before the cache is opened on that path, or lengths saved by an
        // earlier pass could be found there and not read from the tracks.
        std::filesystem::remove(lib.cache_file(), ec);
        auto cache = std::make_shared<quorvel::DurationCache>(lib.cache_file());
        quorvel::DurationReader reader(cache);
        reader.enqueue(lib.paths);
        while (reader.pending() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Checks that the last queued track really got a length. The 1 ms polling step above adds
        // little: spread over 10,000 files it is about 0.1 microseconds each.
        if (!reader.length(lib.paths.back())) state.SkipWithError("no length read");
    }
    per_file(state, lib.paths.size());
}

void durations_ffprobe(benchmark::State& state) {
    const Library& lib = library();
    for (auto _ : state) {
        // The probes run one after another, since each system call waits for its process to end.
        // At least PROBED paths must exist.
        for (std::size_t i = 0; i < PROBED; ++i) {
            const std::string command =
                "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + lib.paths[i] +
                "' >/dev/null 2>&1";
            // The output is discarded; only the exit status tells whether the probe worked.
            if (std::system(command.c_str()) != 0) state.SkipWithError("ffprobe failed");
        }
    }
    per_file(state, PROBED);
}

}  // namespace

// Passes repeat until two seconds of wall time are measured. CPU time of this thread would show
// little, as it mostly sleeps or waits for a child process.
BENCHMARK(durations_ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(durations_ffprobe)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
