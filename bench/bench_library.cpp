// Adding 1,000 chosen files to an empty library in a temporary folder: `add_all` (one save at the
// end) against `add` per file (a save, with its flush to disk, after every file). Wall-clock time,
// since the performer waits for the disk too.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "core/media_library.h"

namespace {

// Times two ways of filling a media library from the same list of paths. MusicFolder puts the
// files on disk once per benchmark run and deletes the whole folder when it goes out of scope.
// add_1000 holds the shared loop: with the clock paused it deletes the library file and builds a
// library on that path, then it times only the callable it was given and pauses again to check the
// outcome. The two benchmark functions differ just in the lambda they pass.
constexpr int FILES = 1000;

class MusicFolder {
  public:
    MusicFolder() {
        std::random_device rd;
        _folder =
            std::filesystem::temp_directory_path() / ("quorvel-library-" + std::to_string(rd()));
        std::filesystem::create_directories(_folder / "music");
        for (int i = 0; i < FILES; ++i) {
            // The track number keeps the names distinct while the 37 artists repeat: file 40 is
            // "Artist 3 - Track 40.mp3".
            const auto path =
                _folder / "music" /
                ("Artist " + std::to_string(i % 37) + " - Track " + std::to_string(i) + ".mp3");
            // Makes a zero-length file; the temporary stream closes it at the end of the
            // statement, so handles do not pile up.
            std::ofstream(path) << "";
            paths.push_back(path.string());
        }
    }
    ~MusicFolder() {
        std::error_code ec;
        std::filesystem::remove_all(_folder, ec);
    }
    // A library file that does not exist yet.
    std::filesystem::path fresh_library() {
        // In the first round there is no file to remove, which is not an error.
        std::error_code ec;
        std::filesystem::remove(library_file(), ec);
        return library_file();
    }
    std::filesystem::path library_file() const { return _folder / "library.json"; }

    std::vector<std::string> paths;

  private:
    std::filesystem::path _folder;
};

template <typename Add>
void add_1000(benchmark::State& state, Add add) {
    MusicFolder folder;
    for (auto _ : state) {
        state.PauseTiming();
        quorvel::MediaLibrary library(folder.fresh_library());
        state.ResumeTiming();
        add(library, folder.paths);
        state.PauseTiming();
        if (library.tracks().size() != FILES) state.SkipWithError("not every file was added");
        if (!std::filesystem::exists(folder.library_file())) state.SkipWithError("nothing saved");
        state.ResumeTiming();
    }
    state.counters["files"] = FILES;
    std::error_code ec;
    // fresh_library deletes only at the start of a round, so the last round's file is still here
    // to be measured.
    state.counters["file_bytes"] = double(std::filesystem::file_size(folder.library_file(), ec));
}

void add_all_1000(benchmark::State& state) {
    add_1000(state, [](quorvel::MediaLibrary& library, const std::vector<std::string>& paths) {
        benchmark::DoNotOptimize(library.add_all(paths));
    });
}

void add_1000_one_by_one(benchmark::State& state) {
    add_1000(state, [](quorvel::MediaLibrary& library, const std::vector<std::string>& paths) {
        for (const std::string& path : paths) benchmark::DoNotOptimize(library.add(path));
    });
}

}  // namespace

BENCHMARK(add_all_1000)->Name("library/add_1000")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(add_1000_one_by_one)
    ->Name("library/add_1000_one_by_one")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
