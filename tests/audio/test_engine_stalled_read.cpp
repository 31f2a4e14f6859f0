// A music voice whose file read hangs (a sleeping disk, a stalled network share) is stopped and
// released while the UI thread's 100 ms poll keeps its rhythm: nothing on that thread waits for
// the stuck reader.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "audio/audio_file_reader.h"
#include "engine_transport_support.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads of files named "stalled*" hang until released. The wait ends by itself after a while so
// that a regression fails the timing checks instead of hanging the test.
struct StalledDisk {
    static inline std::mutex lock;
    static inline std::condition_variable wake;
    static inline bool released = false;
    static inline std::atomic<int> stuck{0};

    static void hook(const std::filesystem::path& path) {
        if (!path.filename().string().starts_with("stalled")) return;
        std::unique_lock guard(lock);
        ++stuck;
        wake.wait_for(guard, 3s, [] { return released; });
        --stuck;
    }
    static void release() {
        {
            std::lock_guard guard(lock);
            released = true;
        }
        wake.notify_all();
    }
};

struct StopCase {
    const char* name;
    // Starts a voice on the file; false when it could not start.
    std::function<bool(AudioEngine&, const std::filesystem::path&)> start;
    std::function<void(Console&)> stop;
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class StalledRead : public ::testing::TestWithParam<StopCase> {
  protected:
    void SetUp() override {
        StalledDisk::released = false;
        set_file_read_hook(&StalledDisk::hook);
    }
    void TearDown() override {
        StalledDisk::release();
        set_file_read_hook(nullptr);
    }
};

TEST_P(StalledRead, TheUiPollNeverWaitsForTheStuckReader) {
    Console c;
    ASSERT_TRUE(c.started);
    const auto file = c.tone_file("stalled", 0.5f, 0.5f, 2.0);
    ASSERT_TRUE(GetParam().start(*c.engine, file));
    ASSERT_TRUE(eventually([] { return StalledDisk::stuck.load() == 1; }));

    GetParam().stop(c);
    // Ten ticks of the interface's poll: a block from the audio side, then the drain.
    constexpr auto period = 100ms;
    auto next = Clock::now();
    for (int tick = 0; tick < 10; ++tick) {
        std::this_thread::sleep_until(next);
        const auto began = Clock::now();
        c.pump_master();
        c.engine->drain_events();
        const auto took = Clock::now() - began;
        EXPECT_LT(took, period) << "tick " << tick << " took "
                                << std::chrono::duration<double, std::milli>(took).count() << " ms";
        next += period;
    }
    // The reader is still stuck, and its voice waits with the reaper rather than with us.
    EXPECT_EQ(StalledDisk::stuck.load(), 1);
    EXPECT_FALSE(internals(*c.engine)._reaper_idle());

    StalledDisk::release();
    EXPECT_TRUE(eventually([&] { return internals(*c.engine)._reaper_idle(); }));
    EXPECT_EQ(StalledDisk::stuck.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, StalledRead,
    ::testing::Values(
        StopCase{"StopMusic",
                 [](AudioEngine& e, const std::filesystem::path& f) { return !e.start_music(f); },
                 [](Console& c) { c.engine->stop_music(); }},
        StopCase{"NextTrackReplacesIt",
                 [](AudioEngine& e, const std::filesystem::path& f) { return !e.start_music(f); },
                 [](Console& c) {
                     EXPECT_FALSE(c.engine->start_music(c.tone_file("next", 0.1f, 0.1f, 1.0)));
                 }},
        StopCase{
            "StopCue",
            [](AudioEngine& e, const std::filesystem::path& f) { return !e.start_cue(f, "both"); },
            [](Console& c) { c.engine->stop_cue(); }},
        StopCase{"StopAllMonitor",
                 [](AudioEngine& e, const std::filesystem::path& f) { return !e.start_monitor(f); },
                 [](Console& c) { c.engine->stop_all_monitor(); }},
        StopCase{"EmergencyStop",
                 [](AudioEngine& e, const std::filesystem::path& f) { return !e.start_music(f); },
                 [](Console& c) { c.engine->emergency_stop(); }}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::test
