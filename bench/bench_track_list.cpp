// The track list of a 10,000-track library on the real controller and the real Music panel,
// shown on the offscreen platform: a rebuild in each sort order (view order, then the list
// widget filled again), and one keystroke in the open search box (the filter over every row).
// Each measurement includes the event processing that follows, where the list lays itself out and
// paints, since that is part of what the performer waits for.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <array>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/engine/engine.h"
#include "audio/scripted_backend.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "core/media_library.h"
#include "temp_dir.h"
#include "ui/announcer.h"
#include "ui/controllers/track_list.h"
#include "ui/panels/music_panel.h"
#include "ui/panels/region_host.h"
#include "ui/ui_seams.h"

namespace {

using quorvel::SortMode;

constexpr int TRACKS = 10000;

// The panel reports the focus to a window; there is none here.
class NoWindow : public quorvel::RegionHost {
  public:
    void on_region_focus(quorvel::Region) override {}
};

// Names like "Midnight Summer - Golden Road 4711", from a fixed seed so every run sorts and
// filters the same library.
std::vector<std::string> track_paths(const std::filesystem::path& folder) {
    static const std::array<const char*, 32> words = {
        "Midnight", "Summer",  "Golden", "Road",    "Blue",   "Fire",  "Dance",  "Heart",
        "River",    "Night",   "Lost",   "Love",    "City",   "Dream", "Wild",   "Rain",
        "Echo",     "Silver",  "Storm",  "Morning", "Shadow", "Light", "Ocean",  "Star",
        "Velvet",   "Thunder", "Glass",  "Harbour", "Winter", "Sugar", "Canyon", "Neon"};
    std::mt19937 random(20240601);
    std::uniform_int_distribution<std::size_t> pick(0, words.size() - 1);
    std::vector<std::string> paths;
    paths.reserve(TRACKS);
    for (int i = 0; i < TRACKS; ++i) {
        const std::string name = std::string(words[pick(random)]) + " " + words[pick(random)] +
                                 " - " + words[pick(random)] + " " + words[pick(random)] + " " +
                                 std::to_string(i);
        paths.push_back((folder / (name + ".mp3")).string());
    }
    return paths;
}

// The controller with its panel over a 10,000-track library, the panel shown at the window's size.
struct Deck {
    quorvel::test::TempDir dir;
    quorvel::Config config{dir / "config.json"};
    quorvel::ActivityLog log{dir / "activity.log"};
    quorvel::MediaLibrary library{dir / "library.json"};
    quorvel::AudioEngine engine{config, &log, std::make_unique<quorvel::test::ScriptedBackend>()};
    quorvel::Announcer announcer;
    quorvel::DialogSeam seam;
    NoWindow host;
    quorvel::MusicPanel panel{host};
    quorvel::TrackListController tracks{library, config, engine,  announcer, log,
                                        panel,   seam,   nullptr, {}};

    Deck() {
        library.add_all(track_paths(dir / "music"));
        panel.resize(860, 560);
        panel.show();
        tracks.rebuild();
        settle();
    }

    void sort(SortMode mode) {
        while (tracks.sort_mode() != mode) tracks.cycle_sort();
        settle();
    }

    static void settle() { QApplication::processEvents(); }

    int visible_rows() const { return panel.track_list()->model()->rowCount(); }
};

// How a measured step divides between the call itself and the event processing after it (the
// list's layout and paint), as milliseconds per iteration.
class Split {
  public:
    template <typename Call, typename Events>
    void run(Call call, Events events) {
        const auto start = Clock::now();
        call();
        const auto called = Clock::now();
        events();
        _call += called - start;
        _events += Clock::now() - called;
    }
    void report(benchmark::State& state) const {
        using Ms = std::chrono::duration<double, std::milli>;
        state.counters["call_ms"] =
            benchmark::Counter(Ms(_call).count(), benchmark::Counter::kAvgIterations);
        state.counters["events_ms"] =
            benchmark::Counter(Ms(_events).count(), benchmark::Counter::kAvgIterations);
    }

  private:
    using Clock = std::chrono::steady_clock;
    Clock::duration _call{};
    Clock::duration _events{};
};

void rebuild_10k(benchmark::State& state, SortMode mode) {
    Deck deck;
    if (deck.library.tracks().size() != TRACKS) {
        state.SkipWithError("the library was not filled");
        return;
    }
    deck.sort(mode);
    Split split;
    for (auto _ : state) {
        split.run([&] { deck.tracks.rebuild(); }, [] { Deck::settle(); });
    }
    if (deck.panel.track_list()->count() != TRACKS) state.SkipWithError("rows missing");
    state.counters["rows"] = deck.panel.track_list()->count();
    split.report(state);
}

// One keystroke: a letter typed after "lo", then taken back, each changing which rows show.
void filter_10k(benchmark::State& state) {
    Deck deck;
    deck.tracks.toggle_search();
    QLineEdit* box = deck.panel.search_box();
    box->setText(QStringLiteral("lo"));
    Deck::settle();
    const int broad = deck.visible_rows();
    const std::array<QString, 2> queries = {QStringLiteral("lov"), QStringLiteral("lo")};
    std::size_t next = 0;
    Split split;
    for (auto _ : state) {
        split.run([&] { box->setText(queries[next]); }, [] { Deck::settle(); });
        next = 1 - next;
    }
    split.report(state);
    box->setText(QStringLiteral("lov"));
    Deck::settle();
    const int narrow = deck.visible_rows();
    if (narrow == 0 || narrow >= broad) state.SkipWithError("the queries do not narrow the list");
    state.counters["rows"] = deck.panel.track_list()->count();
    state.counters["shown_lo"] = broad;
    state.counters["shown_lov"] = narrow;
}

}  // namespace

BENCHMARK_CAPTURE(rebuild_10k, default, SortMode::by_default)
    ->Name("music_list/rebuild_10k/default")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(rebuild_10k, name, SortMode::by_name)
    ->Name("music_list/rebuild_10k/name")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(rebuild_10k, added, SortMode::by_added)
    ->Name("music_list/rebuild_10k/added")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(filter_10k)->Name("music_list/filter_10k")->Unit(benchmark::kMillisecond)->UseRealTime();
