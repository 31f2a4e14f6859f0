// The presenter's clock on the program's JACK ports against the wall clock: the hard post's
// first sound lands on the post, and dead air is said once, soon after the quiet has lasted.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "jack_window_fixture.h"
#include "ui/capabilities/clock/studio_clock.h"
#include "ui/controllers/music_deck.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double POST_LIMIT = 0.25;     // seconds off the post, either way
constexpr double DEAD_AIR_LIMIT = 1.0;  // seconds after the quiet reached its length

// A tone on one channel for `sounding` seconds of `seconds`.
std::filesystem::path tone(const std::filesystem::path& path, double seconds, int channel,
                           double sounding) {
    write_wav(path, 44100, 2, static_cast<std::size_t>(seconds * 44100), [=](std::size_t f, int c) {
        const double t = double(f) / 44100;
        if (c != channel || t >= sounding) return 0.0f;
        return 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * t));
    });
    return path;
}

class JackClock : public JackWindowTest {
  protected:
    StudioClock& clock() { return window->capability<StudioClock>(); }
    // The wall clock runs in real time from `at` (seconds since midnight) from now on.
    Clock::time_point run_clock_from(double at) {
        const auto from = Clock::now();
        clock().set_wall_clock(
            [from, at] { return at + std::chrono::duration<double>(Clock::now() - from).count(); });
        return from;
    }
};

TEST_F(JackClock, TheHardPostSoundsOnThePost) {
    use_jack_system();
    const auto news = tone(dir / "News.wav", 4.0, 1, 4.0);
    library.add(news.string());
    config.set(keys::clock::hard_post, true);
    config.set(keys::clock::post_item, news.string());
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_NO_FATAL_FAILURE(listen("capture-post"));
    // Four seconds before the top of the hour.
    const auto from = run_clock_from(14 * 3600.0 + 59 * 60.0 + 56.0);
    capture->arm();
    const auto armed = Clock::now();
    ASSERT_TRUE(eventually_processing([&] { return capture->cycles_to_first_sound().has_value(); },
                                      15000ms))
        << said.join('\n').toStdString();
    const auto post = from + 4s;
    // The frame clock where it holds; the cycles (which a late server keeps) where it does not.
    const auto frames = capture->frames_to_first_sound();
    const double after_arm = frames ? double(*frames) / 44100.0
                                    : double(*capture->cycles_to_first_sound()) * 256.0 / 44100.0;
    const double off =
        std::chrono::duration<double>(armed - post).count() + after_arm;  // + late, - early
    std::printf("hard post: first sound %+.1f ms from the post (by the %s), xruns %llu\n",
                off * 1000.0, frames ? "frame clock" : "server cycles",
                static_cast<unsigned long long>(capture->xruns()));
    RecordProperty("hard_post_onset_ms", std::to_string(off * 1000.0));
    EXPECT_LT(std::fabs(off), POST_LIMIT);
    EXPECT_EQ(window->deck().playing_entry()->name, "News");
}

TEST_F(JackClock, DeadAirIsSaidOnceSoonAfterTheQuietHasLasted) {
    use_jack_system();
    const auto blip = tone(dir / "Blip.wav", 12.0, 0, 0.5);
    library.add(blip.string());
    config.set(keys::clock::dead_air_seconds, 2);
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_NO_FATAL_FAILURE(listen("capture-dead-air"));
    capture->log_peaks(static_cast<std::size_t>(15 * 44100 / 256));
    const auto logged_from = Clock::now();
    window->deck().play_path(blip.string());
    ASSERT_TRUE(eventually_processing([&] { return said.contains("Dead air."); }, 15000ms))
        << said.join('\n').toStdString();
    const auto said_at = Clock::now();
    const auto log = capture->peak_log();
    const auto last =
        std::find_if(log.rbegin(), log.rend(), [](const auto& p) { return p.left > 1e-3f; });
    ASSERT_NE(last, log.rend());
    const double last_sound = double(log.rend() - last) * 256.0 / 44100.0;  // from the log start
    const double quiet_long_enough = last_sound + 2.0;
    const double delay =
        std::chrono::duration<double>(said_at - logged_from).count() - quiet_long_enough;
    std::printf("dead air: said %.3f s after the quiet reached 2 s (last sound %.3f s in)\n", delay,
                last_sound);
    RecordProperty("dead_air_delay_seconds", std::to_string(delay));
    EXPECT_GT(delay, -0.05);
    EXPECT_LT(delay, DEAD_AIR_LIMIT);
    // Still quiet three seconds on: said no more.
    const auto until = Clock::now() + 3s;
    eventually_processing([&] { return Clock::now() >= until; }, 5000ms);
    EXPECT_EQ(said.count("Dead air."), 1);
}

}  // namespace
}  // namespace quorvel::test
