// Planning a whole day (24 hours of hour clocks, posts and rules) for a library of 200,000
// tracks in 20 categories: the index the plan works on (built once per library change, on a
// worker), and the day's plan itself, with the memory each holds. The peer is parsing the same
// library's library.json with nlohmann_json, the well-known cost of having such a library at all.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/automation/automation_planner.h"
#include "core/config.h"

namespace {

using namespace quorvel;

constexpr int TRACKS = 200000;
// The Unix epoch fell on a Thursday, so four days of 86,400 seconds later, at 345,600, is a Monday
// at midnight UTC.
constexpr double MONDAY = 4 * 86400.0;

// The fixed seed gives the same library on every run. Track i goes to genre i % 18, so each genre
// holds 11,111 or 11,112 tracks, and to album i / 12, so Album 7 is tracks 84 to 95. Every 400th
// track is a jingle, 500 in all, lasting 4 to 15 seconds where a song lasts 150 to 349.
std::vector<StationTrack> station_tracks() {
    std::mt19937 rng(200);
    std::vector<StationTrack> tracks;
    tracks.reserve(TRACKS);
    for (int i = 0; i < TRACKS; ++i) {
        const bool jingle = i % 400 == 0;
        const std::string folder = jingle ? "/station/jingles/" : "/station/music/";
        tracks.push_back({folder + "Artist " + std::to_string(rng() % 20000) + " - Track " +
                              std::to_string(i) + ".flac",
                          "Track " + std::to_string(i), "Artist " + std::to_string(rng() % 20000),
                          "Track " + std::to_string(i), "Album " + std::to_string(i / 12),
                          "Genre " + std::to_string(i % 18),
                          jingle ? 4.0 + rng() % 12 : 150.0 + rng() % 200});
    }
    return tracks;
}

// Eighteen genres, one album and one folder make the 20 categories. The clock plays songs from
// Genre 0 to Genre 9 only; the other genres and the album still have to be indexed.
AutomationSetup station_setup() {
    AutomationSetup s;
    for (int g = 0; g < 18; ++g)
        s.categories.push_back({"Genre " + std::to_string(g), AutomationCategory::Kind::genre,
                                "Genre " + std::to_string(g)});
    s.categories.push_back({"Album 7", AutomationCategory::Kind::album, "Album 7"});
    s.categories.push_back({"Jingles", AutomationCategory::Kind::folder, "/station/jingles"});
    using K = ClockStep::Kind;
    // The name built here must match a category name pushed above, because a step refers to its
    // category by that text.
    const auto song = [](int g) { return ClockStep{K::song, "Genre " + std::to_string(g), {}, 0}; };
    s.clocks = {{"Hour",
                 {{K::post, "", {}, 0},
                  song(0),
                  song(1),
                  {K::jingle, "Jingles", {}, 0},
                  song(2),
                  {K::cart, "", {"Q", "W"}, 0},
                  song(3),
                  song(4),
                  {K::post, "", {}, 30},
                  song(5),
                  song(6),
                  song(7),
                  song(8),
                  song(9)}}};
    s.rules = {3, "Jingles", 60, 12, 20};
    return s;
}

// Bytes malloc has handed out and not yet got back, so a reading shows what is held at that moment
// and not a peak passed on the way. The callers use only the difference of two readings.
double heap_mb() {
    return static_cast<double>(mallinfo2().uordblks) / (1024.0 * 1024.0);
}

void BM_AutomationIndex200k(benchmark::State& state) {
    const std::vector<StationTrack> tracks = station_tracks();
    const AutomationSetup setup = station_setup();
    double held = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        // The constructor is given its tracks by move, so each pass needs its own copy; making it
        // is kept out of the time. The heap is read after the copy, which puts the copied tracks
        // in the baseline.
        std::vector<StationTrack> copy = tracks;
        const double before = heap_mb();
        state.ResumeTiming();
        auto index = std::make_shared<CategoryIndex>(std::move(copy), setup, nullptr, nullptr);
        state.PauseTiming();
        held = heap_mb() - before;
        benchmark::DoNotOptimize(index->size());
        // Freed while the clock is stopped, so teardown is not timed and the next baseline does
        // not include this index.
        index.reset();
        state.ResumeTiming();
    }
    state.counters["index_mb"] = held;
}
// A fixed count runs exactly three passes, without the library's search for a suitable number.
BENCHMARK(BM_AutomationIndex200k)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AutomationPlanDay200k(benchmark::State& state) {
    // Built once before the loop and shared by every runner, so only planning is timed.
    auto index =
        std::make_shared<CategoryIndex>(station_tracks(), station_setup(), nullptr, nullptr);
    std::size_t items = 0;
    double held = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new runner each pass starts without the plan of the pass before. The heap is read once
        // it exists, which leaves its own setup out of plan_mb.
        AutomationRunner runner(index, station_setup());
        runner.set_mode(AutomationMode::automatic);
        const double before = heap_mb();
        state.ResumeTiming();
        const Plan& plan = runner.replan(MONDAY, MONDAY, MONDAY + 86400.0, {});
        state.PauseTiming();
        held = heap_mb() - before;
        // Copied out because the count is reported after the loop, when the runner is gone.
        items = plan.items.size();
        benchmark::DoNotOptimize(items);
        state.ResumeTiming();
    }
    state.counters["items"] = static_cast<double>(items);
    state.counters["plan_mb"] = held;
}
BENCHMARK(BM_AutomationPlanDay200k)->Unit(benchmark::kMillisecond)->Iterations(5);

// The peer: library.json of the same 200,000 tracks, parsed by nlohmann_json.
void BM_LibraryJsonParse200k(benchmark::State& state) {
    Json tracks = Json::array();
    for (const StationTrack& t : station_tracks()) {
        tracks.push_back({{"path", t.path}, {"name", t.name}, {"fade_in", 0.0}, {"fade_out", 0.0}});
    }
    // The inner pair starts with a string, so nlohmann_json makes an object with one key,
    // "tracks". The two-space indent is part of the text, and so of both the parse time and
    // file_mb.
    const std::string text = Json{{"tracks", tracks}}.dump(2);
    for (auto _ : state) {
        // The document is destroyed at the end of each pass, so the time covers freeing it as well
        // as parsing.
        const Json parsed = Json::parse(text);
        benchmark::DoNotOptimize(parsed.size());
    }
    state.counters["file_mb"] = static_cast<double>(text.size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_LibraryJsonParse200k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
