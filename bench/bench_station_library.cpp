// A station's library of 200,000 tracks, each figure beside the same work done the
// straightforward way in the same run:
// - start: the program to "Session restored" and its resident memory, against an empty library,
//   and with an hour clock over the whole library, until the automation's index is ready;
// - a keystroke in the search (tags included), against matching each row's text made afresh;
// - the sort by artist, against keys made afresh inside each comparison;
// - one change on the caller's thread, after the last save and while one is being written,
//   against a save in the foreground;
// - a folder of 1,000 tagged files added with their tags, against one add and one tag read at a
//   time;
// - a rescan of 200,000 unchanged files (hard links to one file), against reading every file's
//   tags again.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <algorithm>
#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "audio/engine/engine.h"
#include "audio/media/tag_reader.h"
#include "audio/scripted_backend.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "core/folder_walk.h"
#include "core/media_library.h"
#include "core/rescan.h"
#include "temp_dir.h"
#include "ui/announcer.h"
#include "ui/capabilities/library/library_tools.h"
#include "ui/controllers/track_list.h"
#include "ui/panels/music_panel.h"
#include "ui/panels/region_host.h"
#include "ui/ui_seams.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;
using quorvel::TrackTags;

constexpr std::size_t TRACKS = 200000;

class NoWindow : public quorvel::RegionHost {
  public:
    void on_region_focus(quorvel::Region) override {}
};

const std::array<const char*, 32> WORDS = {
    "Midnight", "Summer",  "Golden", "Road",    "Blue",   "Fire",  "Dance",  "Heart",
    "River",    "Night",   "Lost",   "Love",    "City",   "Dream", "Wild",   "Rain",
    "Echo",     "Silver",  "Storm",  "Morning", "Shadow", "Light", "Ocean",  "Star",
    "Velvet",   "Thunder", "Glass",  "Harbour", "Winter", "Sugar", "Canyon", "Neon"};

// A station's worth of paths and tags, from a fixed seed: 2,000 artists, 10 albums each.
struct Catalogue {
    std::vector<std::string> paths;
    std::unordered_map<std::string, TrackTags> tags;

    explicit Catalogue(const fs::path& folder, std::size_t count = TRACKS) {
        std::mt19937 random(20270105);
        std::uniform_int_distribution<std::size_t> pick(0, WORDS.size() - 1);
        paths.reserve(count);
        tags.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            TrackTags t;
            t.artist = std::string("The ") + WORDS[(i / 100) % 32] + " " + WORDS[(i / 3200) % 32] +
                       " " + std::to_string(i % 2000);
            t.album = std::string(WORDS[pick(random)]) + " " + WORDS[pick(random)];
            t.title = std::string(WORDS[pick(random)]) + " " + WORDS[pick(random)] + " " +
                      WORDS[pick(random)];
            t.genre = WORDS[i % 7];
            t.duration = 180.0 + double(i % 120);
            const std::string path =
                (folder / t.artist / t.album / (std::to_string(i) + " " + t.title + ".flac"))
                    .string();
            paths.push_back(path);
            tags.emplace(path, std::move(t));
        }
    }
    const TrackTags* find(const std::string& path) const {
        const auto it = tags.find(path);
        return it == tags.end() ? nullptr : &it->second;
    }
};

// The real controller and Music panel over the catalogue, the tags in a tag cache and found as
// the program finds them.
struct Station {
    quorvel::test::TempDir dir;
    Catalogue catalogue{dir / "music"};
    quorvel::TagCache cache{dir / "tags.json", false};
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

    Station() {
        library.add_all(catalogue.paths);
        for (const auto& [path, tags] : catalogue.tags)
            cache.store(path, quorvel::FileStamp{1, 1}, tags);
        tracks.set_search_words([this](const quorvel::TrackEntry& e) {
            return quorvel::row_words_in(cache, e.path, false);
        });
        panel.resize(860, 560);
        panel.show();
        tracks.rebuild();
        while (tracks.refreshing()) settle();
        settle();
    }
    // The key made afresh from the tag cache, as a sort without kept words would.
    void artist_key(const quorvel::TrackEntry& e, std::string& key) const {
        quorvel::append_artist_key(key, quorvel::row_words_in(cache, e.path, false), e.name);
    }
    std::string artist_key(const quorvel::TrackEntry& e) const {
        std::string key;
        artist_key(e, key);
        return key;
    }
    static void settle() { QApplication::processEvents(); }
};

void percentiles(benchmark::State& state, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    const auto at = [&](double p) {
        return ms[std::min(ms.size() - 1, std::size_t(p * ms.size()))];
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p95_ms"] = at(0.95);
    state.counters["max_ms"] = ms.back();
}

// "m", "mi", ..., "midnight", then back to "m", as a user types and corrects.
std::vector<QString> keystrokes() {
    const QString word = QStringLiteral("midnight");
    std::vector<QString> typed;
    for (int n = 1; n <= word.size(); ++n) typed.push_back(word.left(n));
    for (int n = word.size() - 1; n >= 1; --n) typed.push_back(word.left(n));
    return typed;
}

void search_200k(benchmark::State& state) {
    Station station;
    station.tracks.toggle_search();
    QLineEdit* box = station.panel.search_box();
    std::vector<double> samples;
    double call_ms = 0;
    for (auto _ : state) {
        for (const QString& text : keystrokes()) {
            const auto start = Clock::now();
            box->setText(text);
            const auto called = Clock::now();
            Station::settle();
            samples.push_back(Ms(Clock::now() - start).count());
            call_ms += Ms(called - start).count();
        }
    }
    state.counters["call_ms_avg"] = call_ms / double(samples.size());
    percentiles(state, samples);
    state.counters["rows"] = double(station.panel.track_list()->count());
}

// The same keystrokes, each row's text (name and tags) made and lower-cased afresh.
void search_200k_afresh(benchmark::State& state) {
    Station station;
    const auto& entries = station.library.tracks();
    std::vector<double> samples;
    for (auto _ : state) {
        for (const QString& text : keystrokes()) {
            const auto start = Clock::now();
            std::vector<bool> shown(entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i) {
                const TrackTags* t = station.catalogue.find(entries[i].path);
                QString row = QString::fromStdString(entries[i].name);
                if (t) {
                    for (const std::string* f : {&t->artist, &t->title, &t->album, &t->genre})
                        row += QLatin1Char('\n') + QString::fromStdString(*f);
                }
                shown[i] = row.contains(text, Qt::CaseInsensitive);
            }
            station.panel.show_filter(shown);
            Station::settle();
            samples.push_back(Ms(Clock::now() - start).count());
        }
    }
    percentiles(state, samples);
}

// The order alone, from the words the list keeps per track, and the whole command (Shift+F6:
// the order, the rows made again and the list's layout), from the default order each time.
void sort_by_artist_200k(benchmark::State& state) {
    Station station;
    const auto& entries = station.library.tracks();
    std::vector<quorvel::TrackListController::RowWords> words;
    for (const auto& e : entries)
        words.push_back(quorvel::row_words_in(station.cache, e.path, false));
    double command_ms = 0;
    for (auto _ : state) {
        const auto order = quorvel::sorted_view(
            entries, quorvel::SortMode::by_artist,
            [&](const quorvel::TrackEntry& e, std::string& key) {
                quorvel::append_artist_key(
                    key, words[static_cast<std::size_t>(&e - entries.data())], e.name);
            });
        benchmark::DoNotOptimize(order.data());
        state.PauseTiming();
        while (station.tracks.sort_mode() != quorvel::SortMode::by_default)
            station.tracks.cycle_sort();
        Station::settle();
        const auto start = Clock::now();
        station.tracks.sort_by_artist();
        Station::settle();
        command_ms += Ms(Clock::now() - start).count();
        state.ResumeTiming();
    }
    state.counters["command_ms"] =
        benchmark::Counter(command_ms, benchmark::Counter::kAvgIterations);
}

void sort_by_artist_200k_afresh(benchmark::State& state) {
    Station station;
    const auto& entries = station.library.tracks();
    for (auto _ : state) {
        std::vector<std::size_t> order(entries.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return station.artist_key(entries[a]) < station.artist_key(entries[b]);
        });
        benchmark::DoNotOptimize(order.data());
    }
}

// The tags of every track coming in at once (the cache file read at start): every row's search
// text made again on the interface thread, a slice per turn of the event loop; the longest turn.
void tags_arrive_200k(benchmark::State& state) {
    Station station;
    double longest = 0;
    for (auto _ : state) {
        station.tracks.refresh_search_words(nullptr);
        while (station.tracks.refreshing()) {
            const auto start = Clock::now();
            QApplication::processEvents();
            longest = std::max(longest, Ms(Clock::now() - start).count());
        }
    }
    state.counters["longest_turn_ms"] = longest;
}

// A queue change every iteration; what the caller's thread spends on it, the save included.
// `marker`: the change is a track's (its intro marker), which a save copies every track for;
// otherwise a queue's, which leaves the tracks' copy of the last save as it is.
void change_200k(benchmark::State& state, bool background, bool during_save, bool marker) {
    quorvel::test::TempDir dir;
    Catalogue catalogue(dir / "music");
    quorvel::MediaLibrary library(dir / "library.json");
    library.add_all(catalogue.paths);
    library.set_background_saving(background);
    std::vector<double> samples;
    std::size_t n = 0;
    for (auto _ : state) {
        const std::string& path = catalogue.paths[n % 1000];
        const auto start = Clock::now();
        if (marker) {
            quorvel::TrackFields fields;
            fields.intro = 1.0 + double(n);
            library.set_entry_fields(static_cast<quorvel::MediaLibrary::Index>(n % 1000), fields);
        } else if (!library.queue_add(path)) {
            library.queue_remove(path);
        }
        ++n;
        samples.push_back(Ms(Clock::now() - start).count());
        // The next change comes once this one is on disk, or while it is being written.
        state.PauseTiming();
        if (during_save) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        } else {
            library.flush();
        }
        state.ResumeTiming();
    }
    percentiles(state, samples);
    state.counters["file_mb"] = double(fs::file_size(dir / "library.json")) / 1e6;
}

void write_short_wav(const fs::path& path) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    std::vector<short> frames(2 * 4410, 1000);
    sf_writef_short(file, frames.data(), 4410);
    sf_close(file);
}

// 1,000 tagged files in 20 folders.
struct Crate {
    quorvel::test::TempDir dir;
    std::vector<std::string> files;
    Crate() {
        const fs::path first = dir / "crate" / "f0" / "0.wav";
        fs::create_directories(first.parent_path());
        write_short_wav(first);
        TagLib::FileRef ref(first.c_str());
        ref.tag()->setArtist("The Velvet Neon 7");
        ref.tag()->setTitle("Harbour Lights");
        ref.save();
        for (int i = 0; i < 1000; ++i) {
            const fs::path file =
                dir / "crate" / ("f" + std::to_string(i % 20)) / (std::to_string(i) + ".wav");
            fs::create_directories(file.parent_path());
            if (i > 0) fs::copy_file(first, file);
            files.push_back(file.string());
        }
    }
};

void add_folder_1000(benchmark::State& state) {
    Crate crate;
    std::size_t added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(crate.dir / "library.json");
        fs::remove(crate.dir / "tags.json");
        state.ResumeTiming();
        quorvel::MediaLibrary library(crate.dir / "library.json");
        quorvel::FolderWalk walk;
        std::vector<std::string> found;
        walk.run(crate.dir / "crate", found);
        library.add_all(found);
        auto cache = std::make_shared<quorvel::TagCache>(crate.dir / "tags.json", false);
        quorvel::TagReader reader(cache);
        reader.enqueue(found);
        while (reader.pending() > 0 || cache->size() < found.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        added = library.tracks().size();
    }
    state.counters["files_per_s"] =
        benchmark::Counter(double(added), benchmark::Counter::kIsIterationInvariantRate);
}

void add_folder_1000_one_by_one(benchmark::State& state) {
    Crate crate;
    std::size_t added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(crate.dir / "library.json");
        state.ResumeTiming();
        quorvel::MediaLibrary library(crate.dir / "library.json");
        std::size_t tagged = 0;
        for (const std::string& file : crate.files) {
            library.add(file);
            tagged += quorvel::read_tags(file).has_value();
        }
        added = tagged;
    }
    state.counters["files_per_s"] =
        benchmark::Counter(double(added), benchmark::Counter::kIsIterationInvariantRate);
}

// 200,000 hard links to a few files (a file takes at most 65,000 names on ext4), in 2,000
// folders, with their tags in the cache.
struct LinkedLibrary {
    static constexpr std::size_t LINKS_PER_FILE = 50000;
    quorvel::test::TempDir dir;
    std::vector<std::string> paths;
    std::shared_ptr<quorvel::TagCache> cache;
    LinkedLibrary() {
        cache = std::make_shared<quorvel::TagCache>(dir / "tags.json", false);
        paths.reserve(TRACKS);
        fs::path original;
        for (std::size_t i = 0; i < TRACKS; ++i) {
            if (i % LINKS_PER_FILE == 0) {
                original = dir / ("original " + std::to_string(i) + ".wav");
                write_short_wav(original);
            }
            const fs::path folder = dir / "links" / std::to_string(i % 2000);
            if (i < 2000) fs::create_directories(folder);
            const fs::path link = folder / (std::to_string(i) + ".wav");
            fs::create_hard_link(original, link);
            paths.push_back(link.string());
        }
        // Every link has its file's size and time.
        for (const std::string& path : paths)
            cache->store(path, *quorvel::file_stamp(path), TrackTags{});
    }
};

void rescan_200k(benchmark::State& state) {
    LinkedLibrary library;
    std::size_t unchanged = 0;
    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::atomic<std::size_t> checked{0};
        const quorvel::Rescan found =
            quorvel::rescan_files(library.paths, *library.cache, stop, checked);
        unchanged = checked.load() - found.gone.size() - found.changed.size();
    }
    state.counters["unchanged"] = double(unchanged);
}

void rescan_200k_rereading_tags(benchmark::State& state) {
    LinkedLibrary library;
    std::size_t read = 0;
    for (auto _ : state) {
        read = 0;
        for (const std::string& path : library.paths) read += quorvel::read_tags(path).has_value();
    }
    state.counters["read"] = double(read);
}

// The program from its start to "Session restored", on the offscreen platform without a sound
// device, with resident memory at that moment and the time its exit takes.
void start_program(benchmark::State& state, std::size_t tracks, bool automated = false) {
    quorvel::test::TempDir dir;
    const fs::path data = dir / "Quorvel";
    fs::create_directories(data);
    if (automated) {
        // An hour clock over the whole music folder: the automation's index is built at start.
        std::ofstream(data / "automation.json")
            << R"({"categories": [{"name": "All", "kind": "folder", "value": ")"
            << (dir / "music").string()
            << R"("}], "clocks": [{"name": "Hour", "steps": [{"kind": "song", "category": "All"}]}]})";
    }
    {
        quorvel::MediaLibrary library(data / "library.json");
        Catalogue catalogue(dir / "music", tracks);
        library.add_all(catalogue.paths);
    }
    double rss_mb = 0;
    double exit_ms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(data / "logs");
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("APPDATA", QString::fromStdString(dir.path().string()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.setStandardOutputFile(QString::fromStdString((dir / "out.txt").string()));
        program.setStandardErrorFile(QString::fromStdString((dir / "err.txt").string()));
        state.ResumeTiming();
        program.start(QStringLiteral(QUORVEL_EXE), {});
        const auto started = Clock::now();
        bool restored = false;
        while (!restored && Clock::now() - started < std::chrono::seconds(60)) {
            std::ifstream log(data / "logs" / "activity.log");
            std::string text((std::istreambuf_iterator<char>(log)), {});
            restored = text.find("Session restored") != std::string::npos &&
                       (!automated || text.find("Automation ready") != std::string::npos);
            if (!restored) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        state.PauseTiming();
        if (!restored) state.SkipWithError("no \"Session restored\" within 60 s");
        std::ifstream status("/proc/" + std::to_string(program.processId()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) rss_mb = std::stod(line.substr(6)) / 1024.0;
        }
        const auto quit = Clock::now();
        program.terminate();
        program.waitForFinished(30000);
        exit_ms = Ms(Clock::now() - quit).count();
        state.ResumeTiming();
    }
    state.counters["rss_mb"] = rss_mb;
    state.counters["exit_ms"] = exit_ms;
    state.counters["tracks"] = double(tracks);
}

}  // namespace

BENCHMARK_CAPTURE(start_program, empty, 0)
    ->Name("station/start/empty")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(start_program, tracks_200k, TRACKS)
    ->Name("station/start/200k")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
// Until the automation's index of the 200,000 tracks is ready as well.
BENCHMARK_CAPTURE(start_program, tracks_200k_automated, TRACKS, true)
    ->Name("station/start/200k_automation_ready")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(search_200k)
    ->Name("station/search_200k")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(search_200k_afresh)
    ->Name("station/search_200k_afresh")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(tags_arrive_200k)
    ->Name("station/tags_arrive_200k")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(sort_by_artist_200k)
    ->Name("station/sort_by_artist_200k")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(sort_by_artist_200k_afresh)
    ->Name("station/sort_by_artist_200k_afresh")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(change_200k, marker_during_background_save, true, true, true)
    ->Name("station/change_200k/marker_during_background_save")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);
BENCHMARK_CAPTURE(change_200k, marker_foreground, false, false, true)
    ->Name("station/change_200k/marker_foreground_save")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(change_200k, during_background_save, true, true, false)
    ->Name("station/change_200k/queue_during_background_save")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);
BENCHMARK_CAPTURE(change_200k, background, true, false, false)
    ->Name("station/change_200k/queue_background_save")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(20);
BENCHMARK_CAPTURE(change_200k, foreground, false, false, false)
    ->Name("station/change_200k/queue_foreground_save")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(add_folder_1000)
    ->Name("station/add_folder_1000")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(add_folder_1000_one_by_one)
    ->Name("station/add_folder_1000_one_by_one")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(rescan_200k)
    ->Name("station/rescan_200k")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(rescan_200k_rereading_tags)
    ->Name("station/rescan_200k_rereading_tags")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
