// The background analyser: queue order, the cache it keeps (stale entries measured again), its
// start delay, a caller that never waits for it, and a prompt stop in the middle of a file.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "audio/media/loudness_analyser.h"
#include "eventually.h"
#include "stalled_disk.h"
#include "temp_dir.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A stereo 997 Hz tone at `peak_dbfs`, which measures that many LUFS.
std::string tone(const TempDir& dir, const std::string& name, double peak_dbfs,
                 double seconds = 2.0) {
    const auto path = dir / name;
    const double amplitude = std::pow(10.0, peak_dbfs / 20.0);
    write_wav(
        path, 44100, 2, static_cast<std::size_t>(seconds * 44100),
        [=](std::size_t f, int) {
            return static_cast<float>(amplitude *
                                      std::sin(2.0 * std::numbers::pi * 997.0 * f / 44100.0));
        },
        SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    return path.string();
}

std::vector<LoudnessReport> all_reports(LoudnessAnalyser& analyser, std::size_t count) {
    std::vector<LoudnessReport> reports;
    EXPECT_TRUE(eventually([&] {
        for (auto& r : analyser.drain()) reports.push_back(std::move(r));
        return reports.size() >= count && analyser.pending() == 0;
    }));
    return reports;
}

TEST(LoudnessAnalyser, FilesAskedForFirstGoFirstAndTheCacheSparesAFileThatDidNotChange) {
    TempDir dir;
    const auto a = tone(dir, "a.wav", -20.0);
    const auto b = tone(dir, "b.wav", -30.0);
    const auto c = tone(dir, "c.wav", -10.0);
    const auto missing = (dir / "missing.wav").string();
    std::atomic<int> called{0};
    {
        auto cache = std::make_shared<LoudnessCache>(dir / "loudness.json");
        // The delay lets every request arrive before the first measurement; one worker reports
        // in queue order.
        LoudnessAnalyser analyser(
            cache, 300ms, [&](const LoudnessReport&) { ++called; }, 1);
        analyser.enqueue_all({a, b, missing});
        analyser.enqueue(c, LoudnessAnalyser::Priority::first);
        analyser.enqueue(a);  // already waiting: not measured twice
        EXPECT_EQ(analyser.pending(), 4u);
        const auto reports = all_reports(analyser, 4);
        ASSERT_EQ(reports.size(), 4u);
        struct Expect {
            std::string path;
            std::optional<double> lufs;
        };
        const Expect expected[] = {{c, -10.0}, {a, -20.0}, {b, -30.0}, {missing, std::nullopt}};
        for (std::size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(expected[i].path);
            EXPECT_EQ(reports[i].path, expected[i].path);
            ASSERT_EQ(reports[i].loudness.has_value(), expected[i].lufs.has_value());
            if (expected[i].lufs) {
                EXPECT_NEAR(reports[i].loudness->integrated_lufs, *expected[i].lufs, 0.1);
                EXPECT_TRUE(reports[i].measured);
                EXPECT_EQ(analyser.latest(reports[i].path), reports[i].loudness);
            } else {
                EXPECT_EQ(reports[i].error, "The audio file was not found.");
            }
        }
        EXPECT_EQ(called.load(), 4);
    }
    // A later run reads the cache file: unchanged files are not measured again, a file replaced
    // since is.
    tone(dir, "b.wav", -24.0, 3.0);
    auto cache = std::make_shared<LoudnessCache>(dir / "loudness.json");
    EXPECT_EQ(cache->size(), 3u);
    LoudnessAnalyser analyser(cache, 0ms, nullptr, 1);
    analyser.enqueue_all({a, b, c});
    const auto reports = all_reports(analyser, 3);
    ASSERT_EQ(reports.size(), 3u);
    // Nothing analysed again for the files that did not change: their cue points come from the
    // cache too.
    EXPECT_FALSE(reports[0].measured);
    EXPECT_NEAR(reports[0].loudness->integrated_lufs, -20.0, 0.1);
    EXPECT_EQ(reports[0].cues, (CuePoints{0.0, 2.0, 2.0}));
    EXPECT_TRUE(reports[1].measured);
    EXPECT_NEAR(reports[1].loudness->integrated_lufs, -24.0, 0.1);
    EXPECT_FALSE(reports[2].measured);
    EXPECT_NEAR(analyser.latest(b)->integrated_lufs, -24.0, 0.1);
}

TEST(LoudnessAnalyser, NothingIsMeasuredBeforeTheStartDelay) {
    TempDir dir;
    const auto a = tone(dir, "a.wav", -20.0, 0.5);
    auto cache = std::make_shared<LoudnessCache>(dir / "loudness.json");
    const auto made = Clock::now();
    Clock::time_point reported{};
    LoudnessAnalyser analyser(cache, 700ms,
                              [&](const LoudnessReport&) { reported = Clock::now(); });
    analyser.enqueue(a);
    ASSERT_EQ(all_reports(analyser, 1).size(), 1u);
    EXPECT_GE(reported - made, 700ms);
}

TEST(LoudnessAnalyser, CallersNeverWaitForAFileTheWorkerIsStuckOn) {
    TempDir dir;
    const auto stuck = tone(dir, "stalled.wav", -20.0, 0.5);
    const auto other = tone(dir, "other.wav", -20.0, 0.5);
    StalledDisk disk({FileAccess::read});
    auto cache = std::make_shared<LoudnessCache>(dir / "loudness.json");
    LoudnessAnalyser analyser(cache, 0ms, nullptr, 1);
    analyser.enqueue(stuck);
    ASSERT_TRUE(eventually([&] { return disk.stuck() == 1; }));
    // Everything the interface calls answers while the worker waits for the disk.
    const auto asked = Clock::now();
    analyser.enqueue(other, LoudnessAnalyser::Priority::first);
    EXPECT_EQ(analyser.pending(), 2u);
    EXPECT_TRUE(analyser.drain().empty());
    EXPECT_EQ(analyser.latest(stuck), std::nullopt);
    EXPECT_LT(Clock::now() - asked, 1s);
    EXPECT_EQ(disk.stuck(), 1);
    disk.release();
    EXPECT_EQ(all_reports(analyser, 2).size(), 2u);
}

TEST(LoudnessAnalyser, ABatchKeepsEveryWorkerBusyAndAStuckOneIsLeftBehindAtTheEnd) {
    TempDir dir;
    const auto one = tone(dir, "stalled-1.wav", -20.0, 0.5);
    const auto two = tone(dir, "stalled-2.wav", -20.0, 0.5);
    const auto three = tone(dir, "three.wav", -20.0, 0.5);
    auto cache = std::make_shared<LoudnessCache>(dir / "loudness.json");
    std::atomic<int> called{0};
    StalledDisk disk({FileAccess::read});
    auto analyser = std::make_unique<LoudnessAnalyser>(
        cache, 0ms, [&called](const LoudnessReport&) { ++called; }, 2);
    EXPECT_EQ(analyser->workers(), 2u);
    analyser->enqueue_all({one, two, three});
    // Two files are read at once: both workers wait on the disk.
    ASSERT_TRUE(eventually([&] { return disk.stuck() == 2; }));
    const auto asked = Clock::now();
    analyser.reset();
    const auto took = Clock::now() - asked;
    EXPECT_GE(took, Worker::DEFAULT_DEADLINE - 100ms);
    EXPECT_LT(took, Worker::DEFAULT_DEADLINE + 1s);
    // Let go, the workers left behind end on their own, report nothing and keep nothing.
    disk.release();
    EXPECT_TRUE(eventually([&] { return cache.use_count() == 1; }));
    EXPECT_EQ(called.load(), 0);
    EXPECT_EQ(cache->latest(one), std::nullopt);
}

// Reads of "slow" files take a little while each, so a measurement lasts many reads.
std::atomic<int> g_slow_reads{0};
void slow_reads(FileAccess access, const std::filesystem::path& path) {
    if (access != FileAccess::read || !path.filename().string().starts_with("slow")) return;
    ++g_slow_reads;
    std::this_thread::sleep_for(5ms);
}

TEST(LoudnessAnalyser, DestructionStopsWithinABlockOfTheFileBeingMeasured) {
    TempDir dir;
    // About 160 reads of 5 ms: close to a second of measuring.
    const auto slow = tone(dir, "slow.wav", -20.0, 30.0);
    auto cache = std::make_shared<LoudnessCache>(dir / "loudness.json");
    std::atomic<int> called{0};
    g_slow_reads = 0;
    set_file_access_hook(&slow_reads);
    int reads_at_stop = 0;
    {
        LoudnessAnalyser analyser(cache, 0ms, [&](const LoudnessReport&) { ++called; });
        analyser.enqueue(slow);
        ASSERT_TRUE(eventually([] { return g_slow_reads.load() >= 5; }));
        reads_at_stop = g_slow_reads.load();
    }
    set_file_access_hook(nullptr);
    EXPECT_LE(g_slow_reads.load(), reads_at_stop + 1);
    // A measurement cut short is neither reported nor kept.
    EXPECT_EQ(called.load(), 0);
    EXPECT_EQ(cache->latest(slow), std::nullopt);

    // An analyser still inside its start delay ends at once too.
    const auto made = Clock::now();
    { LoudnessAnalyser waiting(cache, std::chrono::hours(1)); }
    EXPECT_LT(Clock::now() - made, 1s);
}

}  // namespace
}  // namespace quorvel::test
