// A music voice whose file read hangs (a sleeping disk, a stalled network share) is stopped and
// released while the UI thread's 100 ms poll keeps its rhythm: nothing on that thread waits for
// the stuck reader.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "audio/media/audio_file_reader.h"
#include "engine_transport_support.h"
#include "stalled_disk.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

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
    // Reads of files named "stalled*" hang until released.
    StalledDisk disk{{FileAccess::read}, std::chrono::seconds(3)};
};

TEST_P(StalledRead, TheUiPollNeverWaitsForTheStuckReader) {
    Console c;
    ASSERT_TRUE(c.started);
    const auto file = c.tone_file("stalled", 0.5f, 0.5f, 2.0);
    ASSERT_TRUE(GetParam().start(*c.engine, file));
    ASSERT_TRUE(eventually([&] { return disk.stuck() == 1; }));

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
    EXPECT_EQ(disk.stuck(), 1);
    EXPECT_FALSE(internals(*c.engine)._reaper_idle());

    disk.release();
    EXPECT_TRUE(eventually([&] { return internals(*c.engine)._reaper_idle(); }));
    EXPECT_EQ(disk.stuck(), 0);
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
        StopCase{"StopCue",
                 [](AudioEngine& e, const std::filesystem::path& f) {
                     return !e.start_cue(f, RoutingMode::monitor_only);
                 },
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
