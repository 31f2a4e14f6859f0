// The automation without the program: its file, the choices of the plan and their relaxation,
// and a simulated day of a station run by its clocks on a scripted clock, every track that went
// to air checked against the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "core/atomic_file.h"
#include "core/automation/automation_planner.h"
#include "core/local_time.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Day 0 was a Thursday, so day 4 is a Monday and this is its midnight. The tests count from here:
// MONDAY + 3600 * 13 + 5 is 13:00:05.
constexpr double MONDAY = 4 * 86400.0;  // 1970-01-05, local seconds

struct TempDir {
    fs::path path;
    TempDir() {
        // The random suffix keeps test processes running at the same time out of each other's
        // files.
        path = fs::temp_directory_path() /
               ("quorvel-automation-" + std::to_string(std::random_device{}()));
        fs::create_directories(path);
    }
    ~TempDir() {
        // With an error code remove_all reports a failed removal instead of throwing, which in a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The one clock holds a post, a song, a cart, a stop and a jingle step, so saving and loading it
// exercises the fields of each. The members are filled by position: a change of their order in the
// header shifts these values.
AutomationSetup small_setup() {
    AutomationSetup s;
    s.categories = {{"Rock", AutomationCategory::Kind::genre, "rock"},
                    {"Jingles", AutomationCategory::Kind::folder, "/j"}};
    s.clocks = {{"Drive",
                 {{ClockStep::Kind::post, "", {}, 0},
                  {ClockStep::Kind::song, "Rock", {}, 0},
                  {ClockStep::Kind::cart, "", {"Q", "W"}, 0},
                  {ClockStep::Kind::stop, "", {}, 0},
                  {ClockStep::Kind::jingle, "Jingles", {}, 0},
                  {ClockStep::Kind::post, "", {}, 30}}}};
    s.hours = {{{0, 1, 2, 3, 4}, 6, 10, "Drive"}};
    s.rules = {3, "Jingles", 45, 6, 20};
    return s;
}

TEST(AutomationFile, KeepsEverythingAndKeepsADamagedFileAsideWithoutWritingOverIt) {
    TempDir dir;
    AutomationFile file(dir.path / "automation.json");
    EXPECT_TRUE(file.load().empty()) << "no file is no automation";
    EXPECT_FALSE(file.damaged());

    const AutomationSetup setup = small_setup();
    ASSERT_TRUE(file.save(setup));
    EXPECT_EQ(file.load(), setup);
    // A finished save leaves no temporary file behind.
    EXPECT_FALSE(fs::exists(dir.path / "automation.tmp"));

    // Damage of every kind: not JSON, the wrong shape, a value out of range, too deep.
    const std::string damaged[] = {
        "{\"clocks\": [",
        "[1, 2]",
        "{\"clocks\": [{\"name\": 3}]}",
        "{\"clocks\": [{\"name\": \"A\", \"steps\": [{\"kind\": \"post\", \"minute\": 75}]}]}",
        "{\"clocks\": [{\"steps\": [{\"kind\": \"dance\"}]}]}",
        std::string(200, '[')};
    // Numbers the copies as the file must: the first has no number, the second ends in .2, the
    // third in .3. A count from .1 would fail.
    int copy = 0;
    // Each text goes through the parser alone, then through the file. The inner braces around the
    // stream close it before load() reads the file; without them the text might still sit in the
    // buffer.
    for (const std::string& text : damaged) {
        std::string why;
        EXPECT_FALSE(automation_from_json(text, &why)) << text;
        EXPECT_FALSE(why.empty()) << text;
        { std::ofstream(dir.path / "automation.json", std::ios::binary) << text; }
        // Damage gives an empty setup, as a missing file does, so damaged() is what tells the two
        // apart.
        EXPECT_TRUE(file.load().empty()) << text;
        ASSERT_TRUE(file.damaged()) << text;
        ++copy;
        const fs::path expected =
            dir.path / (copy == 1 ? std::string("automation.json.damaged")
                                  : "automation.json.damaged." + std::to_string(copy));
        EXPECT_EQ(*file.damaged(), expected);
        std::string kept;
        ASSERT_TRUE(read_whole_file(expected, kept));
        EXPECT_EQ(kept, text) << "the copy is the damaged file itself";
        std::string still;
        ASSERT_TRUE(read_whole_file(dir.path / "automation.json", still));
        EXPECT_EQ(still, text) << "loading writes nothing over it";
    }
    // The first copy is still the first damaged file.
    std::string first;
    ASSERT_TRUE(read_whole_file(dir.path / "automation.json.damaged", first));
    EXPECT_EQ(first, damaged[0]);
}

// Weekday 0 is Monday. Sunday at 2 matches both Night and Weekend, and the later row decides.
// Monday at 3 also matches the last row, but its clock does not exist, so Night stands. Wednesday
// at 12 matches no row and gets the first clock in the list, Drive; the order of the clocks
// therefore matters.
TEST(AutomationSetup, TheLaterHoursRowWinsAndOtherHoursPlayTheFirstClock) {
    AutomationSetup s = small_setup();
    s.clocks.push_back({"Night", {{ClockStep::Kind::song, "Rock", {}, 0}}});
    s.clocks.push_back({"Weekend", {{ClockStep::Kind::song, "Rock", {}, 0}}});
    s.hours = {
        {{0, 1, 2, 3, 4, 5, 6}, 0, 6, "Night"}, {{5, 6}, 0, 24, "Weekend"}, {{0}, 3, 4, "Missing"}};
    EXPECT_EQ(s.clock_for(0, 2)->name, "Night");
    EXPECT_EQ(s.clock_for(6, 2)->name, "Weekend");
    EXPECT_EQ(s.clock_for(0, 3)->name, "Night") << "a row naming no clock changes nothing";
    EXPECT_EQ(s.clock_for(2, 12)->name, "Drive");
    EXPECT_EQ(weekday_of(MONDAY), 0);
    // The last second of Sunday: one more would be the next Monday, so rounding up shows here.
    EXPECT_EQ(weekday_of(MONDAY + 6 * 86400 + 86399), 6);
    EXPECT_EQ(hour_of(MONDAY + 3600 * 13 + 5), 13);
}

TEST(AutomationSetup, TheLocalClockGivesTheLocalWeekdayAndHour) {
    const double now = local_seconds_now();
    const std::time_t whole = std::time(nullptr);
    std::tm local{};
    localtime_r(&whole, &local);
    // Monday is day 0 here; tm counts from Sunday.
    EXPECT_EQ(weekday_of(now), (local.tm_wday + 6) % 7);
    EXPECT_EQ(hour_of(now), local.tm_hour);
    // Dropping the whole days leaves the seconds since local midnight. The two seconds of
    // tolerance cover the fraction that std::time cuts off and the time between the two readings.
    const double of_day = now - std::floor(now / 86400.0) * 86400.0;
    EXPECT_NEAR(of_day, local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec, 2.0);
}

TEST(AutomationSetup, HistoryTimesReadAsLocalSecondsAndNothingElseDoes) {
    EXPECT_EQ(local_seconds_of("1970-01-05T14:30:05"), std::optional(MONDAY + 14 * 3600 + 1805.0));
    // 57 years of 365 days are 20805, 14 leap days make 20819, and 5 January is four days further:
    // 20823.
    EXPECT_EQ(local_seconds_of("2027-01-05T00:00:00"), std::optional(20823 * 86400.0));
    // Each string breaks one thing: nothing at all, a space for the T, month 13, hour 24, no
    // seconds, a letter among the digits, and a zone mark after the end.
    for (const char* bad : {"", "2027-01-05 00:00:00", "2027-13-05T00:00:00", "2027-01-05T24:00:00",
                            "2027-01-05T00:00", "x027-01-05T00:00:00", "2027-01-05T00:00:00Z"})
        EXPECT_FALSE(local_seconds_of(bad)) << bad;
}

// A library of `n` tracks of the one genre "Rock", artists as given, and jingles under /j.
std::shared_ptr<CategoryIndex> index_of(const std::vector<std::string>& artists,
                                        std::vector<double> lengths, int jingles,
                                        const AutomationSetup& setup) {
    // The relaxation test looks up artists[id], so it relies on track ids following the order of
    // this vector. Titles differ from track to track, which lets that test keep title times by
    // track id.
    std::vector<StationTrack> tracks;
    // A track past the end of `lengths` gets no length at all, rather than zero.
    for (std::size_t i = 0; i < artists.size(); ++i) {
        tracks.push_back({"/m/" + std::to_string(i) + ".flac", "Track " + std::to_string(i),
                          artists[i], "Title " + std::to_string(i), "", "Rock",
                          i < lengths.size() ? std::optional(lengths[i]) : std::nullopt});
    }
    // Jingles have no genre, so a genre category does not take them in; they belong to a category
    // by their folder.
    for (int j = 0; j < jingles; ++j) {
        tracks.push_back({"/j/" + std::to_string(j) + ".wav", "Jingle", "", "Jingle", "", "", 8.0});
    }
    return std::make_shared<CategoryIndex>(std::move(tracks), setup, nullptr, nullptr);
}

TEST(AutomationPlan, RulesAreRelaxedInTheirOrderAndEachRelaxationSaysWhy) {
    AutomationSetup s;
    s.categories = {{"Rock", AutomationCategory::Kind::genre, "Rock"}};
    s.clocks = {{"Loop", {{ClockStep::Kind::song, "Rock", {}, 0}}}};
    s.rules.artist_separation_minutes = 60;
    s.rules.title_repeat_hours = 2;
    // What each level of the order allows (artist window, title window, in minutes), and says.
    struct Level {
        double artist, title;
        std::string said;
    };
    // The order halves the artist window, drops it, then halves the title window with the artist
    // still dropped, and last drops both. The windows must match the 60 minutes and 2 hours set
    // above.
    const Level levels[] = {
        {60, 120, ""},
        {30, 120, "Artist separation relaxed to 30 minutes"},
        {0, 120, "Artist separation dropped"},
        {0, 60, "Artist separation dropped, title repeat relaxed to 60 minutes"},
        {0, 0, "Artist separation and title repeat dropped"}};
    // Collects the levels that came up, so that the libraries are shown to reach all five and no
    // row of the table goes untested.
    std::set<int> seen;
    // Small libraries of 20-minute tracks, each played in turn: every choice is one that needed
    // the least relaxation any free track needed, and it says that one.
    const std::vector<std::vector<std::string>> libraries = {
        {"A", "B", "C", "D"}, {"A", "A", "B"},      {"A", "B"},          {"A", "B", "C"},
        {"A", "A"},           {"A", "A", "B", "C"}, {"A", "A", "A", "B"}};
    for (const auto& artists : libraries) {
        auto index = index_of(artists, std::vector<double>(artists.size(), 1200.0), 0, s);
        AutomationRunner runner(index, s);
        runner.set_mode(AutomationMode::automatic);
        std::map<std::string, double> artist_last;
        std::map<std::uint32_t, double> title_last;
        // The lowest level at which this track may start at `t`, worked out here apart from the
        // runner. What has not been played passes at level 0. Level 4 has windows of zero, so a
        // track played earlier passes there at the latest.
        const auto need = [&](std::uint32_t id, double t) {
            for (int level = 0; level < 5; ++level) {
                const auto a = artist_last.find(artists[id]);
                const auto ti = title_last.find(id);
                if ((a == artist_last.end() || t - a->second >= levels[level].artist * 60) &&
                    (ti == title_last.end() || t - ti->second >= levels[level].title * 60))
                    return level;
            }
            return 5;
        };
        double t = MONDAY;
        std::string playing;
        for (int play = 0; play < 10; ++play) {
            // The least level among the tracks not playing now. With the library A, A the first
            // choice needs 0; the second, 20 minutes later, has A too recent even for 30 minutes
            // and needs 2; the third repeats a title after 40 minutes and needs 4.
            int least = 5;
            for (std::uint32_t id = 0; id < index->size(); ++id) {
                if (index->path(id) != playing) least = std::min(least, need(id, t));
            }
            // The arguments are the time now, the time the deck comes free, the end of the plan,
            // the waiting requests and the path now playing. One second of plan is enough for the
            // one choice tested here.
            const Plan& plan = runner.replan(t, t, t + 1, {}, playing);
            ASSERT_FALSE(plan.items.empty()) << play;
            // A copy, because `plan` refers to the runner's own plan, which later calls change.
            const PlanItem item = plan.items.front();
            EXPECT_EQ(need(item.track, t), least) << artists.size() << " play " << play;
            const std::string& said = levels[least].said;
            // The text before the colon is the relaxation, the text after it the reason. When
            // nothing was relaxed the string is empty, find gives npos, and substr returns the
            // empty string that level 0 expects.
            EXPECT_EQ(item.relaxed.substr(0, item.relaxed.find(':')), said) << play;
            if (least > 0) {
                EXPECT_NE(item.relaxed.find(": no track of Rock kept every rule."),
                          std::string::npos);
            }
            seen.insert(least);
            // The runner and the test's two maps must learn of the same start at the same time, or
            // the next `least` is measured against another history than the runner's.
            runner.started(item.path, t);
            artist_last[artists[item.track]] = t;
            title_last[item.track] = t;
            playing = item.path;
            t += 1200.0;
        }
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4})) << "every level of the order came up";
}

TEST(AutomationPlan, WhatPlayedBeforeARestartCountsForTheRules) {
    AutomationSetup s;
    s.categories = {{"Rock", AutomationCategory::Kind::genre, "Rock"}};
    s.clocks = {{"Loop", {{ClockStep::Kind::song, "Rock", {}, 0}}}};
    s.rules.artist_separation_minutes = 60;
    auto index = index_of({"A", "A", "B"}, {200.0, 200.0, 200.0}, 0, s);
    AutomationRunner runner(index, s);
    runner.set_mode(AutomationMode::automatic);
    // Both of A's tracks played in the last hour, B's long ago: B comes first, and untouched.
    runner.remember("/m/0.flac", MONDAY - 600);
    // Entered between two more recent plays, so the history does not arrive in order of time and
    // the given times have to count, not the order of the calls.
    runner.remember("/m/2.flac", MONDAY - 7200);
    runner.remember("/m/1.flac", MONDAY - 300);
    const Plan& plan = runner.replan(MONDAY, MONDAY, MONDAY + 1, {});
    ASSERT_FALSE(plan.items.empty());
    EXPECT_EQ(plan.items.front().path, "/m/2.flac");
    EXPECT_EQ(plan.items.front().relaxed, "");
}

TEST(AutomationPlan, APostIsFilledWithTheBestFitAndWhatFollowsStartsOnIt) {
    AutomationSetup s;
    s.categories = {{"Rock", AutomationCategory::Kind::genre, "Rock"}};
    s.clocks = {{"Post",
                 {{ClockStep::Kind::song, "Rock", {}, 0},
                  {ClockStep::Kind::post, "", {}, 10},
                  {ClockStep::Kind::song, "Rock", {}, 0}}}};
    // A five-minute request opens the hour, and five minutes are left to fill: 5:10 fits best
    // (10 s cut at the post); 4:40 would leave 20 s of silence, 10:00 would be cut by 5 minutes.
    std::vector<StationTrack> tracks = {{"/m/open.flac", "Open", "O", "Open", "", "Rock", 300.0}};
    // The gap runs from 300 to 600 s. A track of 280 s leaves 20 s empty, 200 s leaves 100 s, and
    // 330 s runs 30 s over; 310 s runs only 10 s over and has to win although it does not fit
    // whole.
    const double lengths[] = {280.0, 330.0, 310.0, 600.0, 200.0};
    for (int i = 0; i < 5; ++i) {
        tracks.push_back({"/m/" + std::to_string(i) + ".flac", "T", "Artist " + std::to_string(i),
                          "Title " + std::to_string(i), "", "Rock", lengths[i]});
    }
    auto index = std::make_shared<CategoryIndex>(std::move(tracks), s, nullptr, nullptr);
    AutomationRunner runner(index, s);
    runner.set_mode(AutomationMode::automatic);
    // The plan reaches 15 minutes, past the post at 10, so it holds the request, the filler and
    // the song on the post.
    const Plan& plan = runner.replan(MONDAY, MONDAY, MONDAY + 900, {"/m/open.flac"});
    ASSERT_GE(plan.items.size(), 3u);
    EXPECT_EQ(plan.items[0].kind, PlanItem::Kind::request);
    const double post = MONDAY + 600;
    EXPECT_EQ(plan.items[1].length, 310.0);
    // The item keeps its full length of 310 s, and the cut is a separate time: it would end at 610
    // s and is cut at 600.
    ASSERT_TRUE(plan.items[1].cut_at);
    EXPECT_EQ(*plan.items[1].cut_at, post);
    EXPECT_NE(plan.items[1].placed.find("filling up to the 00:10 post"), std::string::npos)
        << plan.items[1].placed;
    // The song after the post carries it as a hard start, and its planned start is 600 s, not the
    // 610 s at which the filler would end by itself.
    ASSERT_TRUE(plan.items[2].hard_at);
    EXPECT_EQ(*plan.items[2].hard_at, post);
    EXPECT_EQ(plan.items[2].start, post);

    // Planned again once the opener plays, the post is still there: what fills a gap leaves the
    // clock before its post.
    runner.started(plan.items[0].path, MONDAY);
    // The opener has left the requests and is now passed as playing, with the deck free at 300 s.
    // The filler is then item 0, and item 1 must still carry the post.
    const Plan& again = runner.replan(MONDAY + 1, MONDAY + 300, MONDAY + 900, {}, "/m/open.flac");
    ASSERT_GE(again.items.size(), 2u);
    EXPECT_EQ(again.items[1].hard_at, std::optional(post));
}

// ---- a simulated day ----

struct Aired {
    std::string path;
    double start = 0.0;
    PlanItem::Kind kind = PlanItem::Kind::song;
    // False when the runner returned no plan item for the start. The day test accepts that for a
    // request and for nothing else.
    bool planned = false;
    std::string relaxed;
    // The post this start had to meet; empty for a track that simply followed the one before.
    std::optional<double> hard_at;
    std::vector<std::string> carts;
    bool stop_after = false;
};

struct Station {
    AutomationSetup setup;
    std::shared_ptr<CategoryIndex> index;
    // Ids of the songs without the oldies; simulated requests are drawn from here.
    std::vector<std::uint32_t> songs;
};

// 5,000 tracks in 20 categories: 4,888 songs in 18 genres by 600 artists, 12 oldies by one
// artists (too few to keep the rules every time), 100 jingles in a folder.
Station station() {
    Station st;
    AutomationSetup& s = st.setup;
    for (int g = 0; g < 18; ++g)
        s.categories.push_back({"Genre " + std::to_string(g), AutomationCategory::Kind::genre,
                                "g" + std::to_string(g)});
    s.categories.push_back({"Oldies", AutomationCategory::Kind::genre, "oldies"});
    s.categories.push_back({"Jingles", AutomationCategory::Kind::folder, "/station/jingles"});
    // The seed fixes artists and lengths, so the simulated day is the same library each time.
    std::mt19937 rng(46);
    std::vector<StationTrack> tracks;
    for (int i = 0; i < 4900; ++i) {
        // Ids 4888 to 4899, the last twelve. The 4888 ids in `songs` below depend on this border.
        const bool oldie = i >= 4888;
        // A braced list is evaluated from left to right, so the artist is drawn before the length.
        // Parentheses would leave that order open and could give another library. Lengths run from
        // 150.0 to 329.9 s.
        tracks.push_back(
            {"/station/music/" + std::to_string(i) + ".mp3", "Song " + std::to_string(i),
             oldie ? std::string("The Oldies") : "Artist " + std::to_string(rng() % 600),
             "Song " + std::to_string(i), "", oldie ? "oldies" : "g" + std::to_string(i % 18),
             150.0 + static_cast<double>(rng() % 1800) / 10.0});
    }
    for (int j = 0; j < 100; ++j) {
        tracks.push_back({"/station/jingles/" + std::to_string(j) + ".wav", "Jingle", "",
                          "Jingle " + std::to_string(j), "", "",
                          4.0 + static_cast<double>(rng() % 110) / 10.0});
    }
    using K = ClockStep::Kind;
    const auto song = [](int g) { return ClockStep{K::song, "Genre " + std::to_string(g), {}, 0}; };
    // Drive must stay first: no hours row names it, so it plays as the default for weekdays from 6
    // to 20 and for the whole weekend. It has posts at 0 and 30 and a single stop point, numbers
    // the day and live assist tests count on.
    s.clocks = {
        {"Drive",
         {{K::post, "", {}, 0},
          song(0),
          song(1),
          {K::jingle, "Jingles", {}, 0},
          song(2),
          {K::cart, "", {"Q", "W", "E"}, 0},
          song(3),
          {K::stop, "", {}, 0},
          song(4),
          song(5),
          {K::post, "", {}, 30},
          song(6),
          song(7),
          song(8),
          {K::cart, "", {"Q", "W", "E"}, 0},
          song(9),
          song(10),
          song(11)}},
        {"Night",
         {song(12), song(13), {K::song, "Oldies", {}, 0}, song(14), song(15), song(16), song(17)}},
    };
    // The end hour is not part of a row: 0 to 6 covers 5:59 but not 6:00, where the day test
    // expects the first Drive post.
    s.hours = {{{0, 1, 2, 3, 4}, 0, 6, "Night"}, {{0, 1, 2, 3, 4}, 20, 24, "Night"}};
    s.rules = {3, "Jingles", 45, 8, 20};
    st.index = std::make_shared<CategoryIndex>(std::move(tracks), s, nullptr, nullptr);
    for (std::uint32_t id = 0; id < 4888; ++id) st.songs.push_back(id);
    return st;
}

struct DayResult {
    std::vector<Aired> aired;
    // The arrival is the tick at which the request was taken in, up to a tenth of a second after
    // its drawn time.
    std::vector<std::pair<double, double>> requests;  // (arrived, aired)
    std::vector<std::string> notes;
    double latest_post = 0.0;  // the most any hard start came after its post
    int stops = 0;             // the deck stopped at a stop point and waited
    double longest_gap = 0.0;  // silence between two tracks, outside a stop
};

// Runs `seconds` of a station from `start` on a scripted clock that ticks every 20 to 100 ms,
// as the program's tick does, with `requests` arriving at random. The deck plays what the runner
// says next, each track for its length; a hard post starts its track over whatever plays.
DayResult simulate(const Station& st, AutomationMode mode, double start, double seconds,
                   int request_count) {
    AutomationRunner runner(st.index, st.setup);
    runner.set_mode(mode);
    // One generator serves both the requests and the ticks, so a change in the number of requests
    // also changes every tick after them.
    std::mt19937 rng(7);
    std::vector<std::pair<double, std::string>> arrivals;
    for (int i = 0; i < request_count; ++i) {
        // Nothing arrives in the last hour, which leaves each request time to air before the run
        // ends. With requests, `seconds` therefore has to be above 3600.
        const double at = start + std::uniform_real_distribution<double>(0, seconds - 3600)(rng);
        arrivals.push_back({at, st.index->path(st.songs[rng() % st.songs.size()])});
    }
    // Sorted, so the loop below can walk the arrivals with one index that only moves forward.
    std::sort(arrivals.begin(), arrivals.end());
    std::map<std::string, double> waiting;  // request path -> arrival

    DayResult r;
    std::deque<std::string> next_queue;
    struct Playing {
        std::string path;
        double ends;
        bool stop_after;
    };
    std::optional<Playing> playing;
    std::optional<double> stopped_since;
    double silent_since = start;
    double t = start;
    const auto replan = [&] {
        // The plan starts when the current track would end by its length, or at once on an idle
        // deck.
        const double from = playing ? playing->ends : t;
        // The plan reaches an hour ahead: at 06:10 the next full hour is 07:00, and the later
        // 07:10 is taken.
        runner.replan(t, from, std::max(std::floor(t / 3600) * 3600 + 3600, t + 3600),
                      {next_queue.begin(), next_queue.end()}, playing ? playing->path : "");
        // A note can come back with each new plan, so it is kept once; the count printed at the
        // end is of different notes.
        for (const std::string& n : runner.plan().notes) {
            if (std::find(r.notes.begin(), r.notes.end(), n) == r.notes.end()) r.notes.push_back(n);
        }
    };
    const auto start_track = [&](std::string path) {  // a copy: the plan it came from changes
        // The runner is told first, while its plan still holds this item; it hands back what it
        // planned, and the replan at the end then counts the start for the rules.
        const auto item = runner.started(path, t);
        Aired a;
        a.path = path;
        a.start = t;
        a.planned = item.has_value();
        if (item) {
            a.kind = item->kind;
            a.relaxed = item->relaxed;
            a.hard_at = item->hard_at;
            a.carts = item->carts;
            a.stop_after = item->stop_after;
            if (a.hard_at) r.latest_post = std::max(r.latest_post, t - *a.hard_at);
        }
        if (!playing && !stopped_since) r.longest_gap = std::max(r.longest_gap, t - silent_since);
        // A requested track counts as a request whatever kind the plan gave it, and leaves
        // `waiting`, so the same path can be asked for again later.
        if (auto it = waiting.find(path); it != waiting.end()) {
            r.requests.push_back({it->second, t});
            waiting.erase(it);
            a.kind = PlanItem::Kind::request;
        }
        // The path must leave the queue before the replan below, or the new plan would offer the
        // request a second time.
        next_queue.erase(std::remove(next_queue.begin(), next_queue.end(), path), next_queue.end());
        const std::uint32_t id = st.index->find(path);
        // The end is the full length, even for an item planned to be cut. The cut happens because
        // the post's track starts over it.
        playing = Playing{path, t + st.index->length(id), a.stop_after};
        r.aired.push_back(std::move(a));
        // Last, because the new plan needs the new `playing` and the shortened queue.
        replan();
    };
    // The loop starts tracks from the plan, so there has to be one before the first tick.
    replan();
    std::size_t arrival = 0;
    while (t < start + seconds) {
        t += std::uniform_real_distribution<double>(0.02, 0.1)(rng);
        // A loop rather than a single check, since two requests may fall into the same tick.
        while (arrival < arrivals.size() && arrivals[arrival].first <= t) {
            const std::string& path = arrivals[arrival].second;
            // A path already queued, waiting or on the air is not queued twice. The index moves on
            // in either case, so a repeat is dropped and not tried again.
            if (std::find(next_queue.begin(), next_queue.end(), path) == next_queue.end() &&
                !waiting.count(path) && (!playing || playing->path != path)) {
                next_queue.push_back(path);
                waiting[path] = t;
                replan();
            }
            ++arrival;
        }
        const auto& items = runner.plan().items;
        // Looked at before the track's end and before the talk at a stop, so neither can hold up a
        // post. The start falls on the first tick at or after the post, at most about 100 ms late
        // when the plan already has it in front.
        if (!items.empty() && items.front().hard_at && *items.front().hard_at <= t) {
            start_track(items.front().path);  // over whatever plays
            continue;
        }
        if (playing && t >= playing->ends) {
            // Read before `playing` is reset, as the flag is lost with it.
            const bool stop = playing->stop_after;
            playing.reset();
            silent_since = t;
            if (stop) {
                stopped_since = t;
                ++r.stops;
                // The deck now stands still, so the plan is made again from this moment instead of
                // from the end of the last track.
                replan();
                continue;
            }
        }
        // The presenter talks for 20 seconds at a stop, then plays on.
        if (stopped_since && t - *stopped_since < 20.0) continue;
        stopped_since.reset();
        if (playing) continue;
        const auto& plan = runner.plan().items;
        // Nothing to play: a new plan is made, and the next tick tries it.
        if (plan.empty()) {
            replan();
            continue;
        }
        if (plan.front().hard_at && *plan.front().hard_at > t) continue;  // held for the post
        start_track(plan.front().path);
    }
    return r;
}

TEST(AutomationDay, EveryRuleHoldsOverASimulatedDayOrItsRelaxationIsSaid) {
    const Station st = station();
    const DayResult day = simulate(st, AutomationMode::automatic, MONDAY, 86400.0, 20);
    const CategoryIndex& ix = *st.index;
    const AutomationRules& rules = st.setup.rules;

    std::size_t songs = 0, jingles = 0, relaxed = 0, requests = 0;
    // Songs since the last jingle, and the most there ever were. The count goes up before it is
    // compared, so three songs and then a jingle give 3, and requests count as songs too.
    int since_jingle = 0, most_between = 0;
    std::map<std::uint32_t, double> artist_last, title_last;
    std::map<std::string, double> cart_last;
    for (const Aired& a : day.aired) {
        ASSERT_TRUE(a.planned || a.kind == PlanItem::Kind::request) << a.path;
        const std::uint32_t id = ix.find(a.path);
        if (a.kind == PlanItem::Kind::jingle) {
            ++jingles;
            since_jingle = 0;
        } else {
            ++songs;
            most_between = std::max(most_between, ++since_jingle);
            if (a.kind == PlanItem::Kind::request) ++requests;
            // An automatic choice keeps every rule, or says which it relaxed.
            if (a.kind == PlanItem::Kind::song) {
                // Measured from start to start, as the rules are. These maps hold the day's own
                // starts, so the first play of an artist or title has nothing to keep away from.
                const auto artist = artist_last.find(ix.artist(id));
                const auto title = title_last.find(ix.title(id));
                const bool kept =
                    (artist == artist_last.end() ||
                     a.start - artist->second >= rules.artist_separation_minutes * 60.0) &&
                    (title == title_last.end() ||
                     a.start - title->second >= rules.title_repeat_hours * 3600.0);
                // One direction only: a broken rule needs a reason, but a reason without a broken
                // rule is not an error here.
                if (!kept) {
                    EXPECT_FALSE(a.relaxed.empty()) << a.path << " at " << a.start;
                }
                if (!a.relaxed.empty()) {
                    ++relaxed;
                    std::cout << "  relaxed: " << a.relaxed << "\n";
                }
            }
            // Requests are not checked themselves but are recorded, so a song chosen after one has
            // to keep its distance from the request's artist and title.
            artist_last[ix.artist(id)] = a.start;
            title_last[ix.title(id)] = a.start;
        }
        for (const std::string& key : a.carts) {
            if (cart_last.count(key) != 0) {
                // Each cart key has its own interval, taken between the starts of the tracks that
                // carry it.
                EXPECT_GE(a.start - cart_last[key], rules.cart_repeat_minutes * 60.0) << key;
            }
            cart_last[key] = a.start;
        }
    }
    EXPECT_LE(most_between, rules.jingle_every) << "songs between two jingles";

    // Every post of the Drive hours (6:00 to 20:00) was met, within 250 ms.
    std::set<double> posts;
    for (const Aired& a : day.aired) {
        if (a.hard_at) posts.insert(*a.hard_at);
    }
    // Fourteen hours with two posts each, 28 in all. The set may hold more, so this asks that none
    // is missing and not that there are no others.
    for (int hour = 6; hour < 20; ++hour) {
        for (int minute : {0, 30}) {
            const double post = MONDAY + hour * 3600.0 + minute * 60.0;
            EXPECT_TRUE(posts.count(post)) << hour << ":" << minute;
        }
    }
    // Twice the longest tick of 100 ms and a little more.
    EXPECT_LT(day.latest_post, 0.25);

    // Every request played as the next song after it came.
    ASSERT_EQ(day.requests.size(), 20u);
    for (const auto& [arrived, aired] : day.requests) {
        int songs_between = 0;
        for (const Aired& a : day.aired) {
            // Strictly between arrival and airing, and chosen songs alone: the song already on the
            // air at the arrival started earlier, and jingles or other requests may come in
            // between.
            if (a.start > arrived && a.start < aired && a.kind == PlanItem::Kind::song)
                ++songs_between;
        }
        EXPECT_EQ(songs_between, 0) << "a request waited behind a song, arrived " << arrived;
    }
    // No dead air beyond a post's slack.
    EXPECT_LE(day.longest_gap, AutomationRunner::POST_SLACK + 0.2);

    // Without a relaxed choice in the run, the check that each one is explained would have tested
    // nothing. Seven night songs average about 28 minutes, and the one oldies artist comes round
    // with them.
    EXPECT_GT(relaxed, 0u) << "the oldies cannot keep every rule";
    std::cout << "simulated day: " << day.aired.size() << " items, " << songs << " songs ("
              << requests << " requests), " << jingles << " jingles, " << relaxed
              << " choices relaxed, most songs between jingles " << most_between << ", "
              << posts.size() << " hard posts, latest " << day.latest_post * 1000.0
              << " ms, longest gap " << day.longest_gap << " s, " << day.notes.size() << " notes\n";
    for (const std::string& n : day.notes) std::cout << "  note: " << n << "\n";
}

TEST(AutomationDay, APlanMadeAgainKeepsWhatTheQueueShowsWhileItKeepsTheRules) {
    const Station st = station();
    const auto paths = [](const Plan& plan, std::size_t from, std::size_t n) {
        std::vector<std::string> out;
        for (std::size_t i = from; i < std::min(plan.items.size(), from + n); ++i)
            out.push_back(plan.items[i].path);
        return out;
    };
    // The night clock (no posts) from 01:00. The artists of what a plan without history would
    // choose played 40 minutes before, on other tracks: they are kept apart at 01:00 and come
    // free at 01:20.
    const double t = MONDAY + 3600.0;
    const CategoryIndex& ix = *st.index;
    std::vector<std::string> played;
    {
        AutomationRunner blank(st.index, st.setup);
        // The blank runner's choices show which artists are wanted at 01:00. For each, the first
        // other track by that artist goes into the history, so the artist rule is touched without
        // the title rule.
        for (const PlanItem& item : blank.replan(t, t, t + 3600, {}).items) {
            if (item.kind != PlanItem::Kind::song) continue;
            for (std::uint32_t other : st.songs) {
                if (other != item.track && ix.artist(other) == ix.artist(item.track)) {
                    played.push_back(ix.path(other));
                    break;
                }
            }
        }
    }
    ASSERT_GE(played.size(), 5u);
    const auto runner_with_history = [&] {
        auto runner = std::make_unique<AutomationRunner>(st.index, st.setup);
        runner->set_mode(AutomationMode::automatic);
        // 2400 s before 01:00 is 00:20, inside the 45 minutes of artist separation. At 01:20 the
        // distance is an hour and the artists are allowed again.
        for (const std::string& path : played) runner->remember(path, t - 2400);
        return runner;
    };
    auto kept = runner_with_history();
    const std::vector<std::string> first = paths(kept->replan(t, t, t + 3600, {}), 0, 10);
    ASSERT_EQ(first.size(), 10u);
    // Twenty minutes on, nothing started: the same tracks in the same places.
    const double later = t + 1200;
    // The kept runner could now choose the freed artists, yet has to stay with what it showed, as
    // those tracks still keep the rules.
    EXPECT_EQ(paths(kept->replan(later, later, later + 3600, {}), 0, 10), first);
    // A plan made afresh then chooses otherwise: the artists that came free come first.
    auto fresh = runner_with_history();
    // The control: same history, same time, no earlier plan. If this gave the same list, the check
    // above could pass without anything having been kept.
    EXPECT_NE(paths(fresh->replan(later, later, later + 3600, {}), 0, 10), first);
    // The first one starts: the rest stay where they were.
    kept->started(first[0], later);
    const Plan& after = kept->replan(later + 1, later + 200, later + 3600, {}, first[0]);
    // Nine old places are left once the first track is on the air, so the new plan's first nine
    // must be the old second to tenth. What is added behind them is free.
    EXPECT_EQ(paths(after, 0, 9), std::vector<std::string>(first.begin() + 1, first.end()));
}

TEST(AutomationDay, LiveAssistStopsAtEachStopPointAndAutomaticNever) {
    const Station st = station();
    // 06:00 to 09:00 on a Monday: three Drive hours, one stop point each.
    const double from = MONDAY + 6 * 3600.0;
    const DayResult assist = simulate(st, AutomationMode::live_assist, from, 3 * 3600.0, 0);
    // simulate counts a stop when a track marked stop_after ends, so three hours of a clock with
    // one stop step give three. The automatic run uses the same clocks and hours, and the mode
    // alone makes the difference.
    EXPECT_EQ(assist.stops, 3);
    const DayResult automatic = simulate(st, AutomationMode::automatic, from, 3 * 3600.0, 0);
    EXPECT_EQ(automatic.stops, 0);
}

}  // namespace
}  // namespace quorvel
