// Time calls heard at the program's JACK ports: the real window plays a 40 second track with the
// calls on, a separate monitor output on the ALSA "jack" device. The track is silent but for short
// clicks, one a second before each mark; on the monitor ports each spoken call must begin one
// second after its click (so a block the busy server lost earlier does not count against the
// call), and the main ports must carry the clicks and nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "jack_window_fixture.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

constexpr int RATE = 44100;
constexpr double TRACK_SECONDS = 40.0;
constexpr double CLICK_SECONDS = 0.01;
// The marks: 30, 10 and 5 seconds before the end, each with its click a second before.
constexpr double MARKS[] = {10.0, 30.0, 35.0};
constexpr double CLICK_LEAD = 1.0;
// Kept from the first click on (9 s into the track): up to past the "5" call at 35 s.
constexpr double KEPT_SECONDS = 28.0;
constexpr double ONSET_LIMIT = 0.05;

// The first sample louder than `level` from `from_seconds` on, in seconds; nothing if none.
std::optional<double> onset(const std::vector<float>& samples, double from_seconds,
                            float level = 0.01f) {
    for (auto i = static_cast<std::size_t>(std::max(0.0, from_seconds) * RATE); i < samples.size();
         ++i) {
        if (std::fabs(samples[i]) > level) return static_cast<double>(i) / RATE;
    }
    return std::nullopt;
}

// The longest run of sounding samples, in frames (gaps shorter than a millisecond inside).
std::size_t longest_sound(const std::vector<float>& samples) {
    std::size_t longest = 0;
    std::size_t start = 0;
    std::size_t last = 0;
    bool in_run = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0.0f) continue;
        if (!in_run || i - last > RATE / 1000) start = i;
        in_run = true;
        last = i;
        longest = std::max(longest, last - start + 1);
    }
    return longest;
}

class JackTimeCalls : public JackWindowTest {};

TEST_F(JackTimeCalls, CountdownIsHeardOnTheMonitorOnTimeAndNeverOnTheMainOutput) {
    use_jack_system();
    config.set(keys::audio::monitor.name, "jack");
    config.set(keys::time_calls::enabled, true);
    // The clicks stand alone in silence: with segues the track would end at its last click, and
    // the countdown would count to there. The calls against the file's own end are checked here.
    config.set(keys::segues::enabled, false);
    const auto frames = static_cast<std::size_t>(TRACK_SECONDS * RATE);
    const auto click = static_cast<std::size_t>(CLICK_SECONDS * RATE);
    write_wav(dir / "Forty.wav", RATE, 2, frames, [&](std::size_t i, int) {
        for (double mark : MARKS) {
            const auto at = static_cast<std::size_t>((mark - CLICK_LEAD) * RATE);
            if (i >= at && i < at + click) return 0.5f;
        }
        return 0.0f;
    });
    library.add((dir / "Forty.wav").string());

    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(engine->monitor_stream_active());
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(eventually_processing([&] { return window->isActiveWindow(); }, 5000ms));
    // The start-up sentence has been said, so the track list is ready for the keys.
    ASSERT_TRUE(eventually_processing([&] { return !said.filter(" ready. ").isEmpty(); }, 10000ms))
        << said.join('\n').toStdString();
    JackCapture main_out("capture-main");
    JackCapture monitor("capture-monitor");
    ASSERT_TRUE(main_out.ok() && monitor.ok());
    ASSERT_TRUE(main_out.connect_from(PORTAUDIO_CLIENT, 10s)) << main_out.output_ports();
    ASSERT_TRUE(monitor.connect_from(ALSA_JACK_CLIENT, 10s)) << monitor.output_ports();
    const auto kept = static_cast<std::size_t>(KEPT_SECONDS * RATE);
    main_out.record(kept);
    monitor.record(kept);

    press(Qt::Key_Tab);
    ASSERT_TRUE(eventually_processing(
        [&] { return said.contains("Music and Background Music window. Track list."); }, 10000ms));
    press(Qt::Key_Home);
    press(Qt::Key_Return);
    ASSERT_TRUE(eventually_processing([&] { return said.contains("Playing: Forty."); }, 10000ms));
    ASSERT_TRUE(eventually_processing(
        [&] { return main_out.recording().has_value() && monitor.recording().has_value(); },
        60000ms));

    const std::vector<float> heard = *monitor.recording();
    const std::vector<float> audience = *main_out.recording();
    // The recording starts at the first click, CLICK_LEAD before the first mark. Each click is
    // looked for well before where it should be, in the silence after the previous call.
    const char* calls[] = {"30 seconds. Nothing queued.", "10", "5"};
    std::optional<double> errors[3];
    for (int i = 0; i < 3; ++i) {
        const double click_due = MARKS[i] - MARKS[0];
        const auto click_at = onset(heard, click_due - 1.5, 0.3f);
        const auto call_at = click_at ? onset(heard, *click_at + 0.2) : std::nullopt;
        if (call_at) errors[i] = *call_at - *click_at - CLICK_LEAD;
        std::printf(
            "time call \"%s\": onset %s%.1f ms from its mark (click heard at %.3f s of "
            "the capture, due at %.3f s)\n",
            calls[i], errors[i] ? "" : "(none) ", errors[i] ? 1000.0 * *errors[i] : 0.0,
            click_at ? *click_at : -1.0, click_due);
    }
    std::printf("capture xruns: main %llu, monitor %llu\n",
                static_cast<unsigned long long>(main_out.xruns()),
                static_cast<unsigned long long>(monitor.xruns()));
    RecordProperty("onset_error_10_ms", errors[1] ? std::to_string(1000.0 * *errors[1]) : "none");
    ASSERT_TRUE(errors[1]) << "no \"10\" on the monitor";
    EXPECT_LT(std::fabs(*errors[1]), ONSET_LIMIT);
    ASSERT_TRUE(errors[0] && errors[2]);
    EXPECT_LT(std::fabs(*errors[0]), ONSET_LIMIT);
    EXPECT_LT(std::fabs(*errors[2]), ONSET_LIMIT);
    // The main output carried the clicks and nothing longer: no call reached the audience.
    EXPECT_GE(longest_sound(audience), click / 2);
    EXPECT_LE(longest_sound(audience), click);
    // Nothing was said through the screen reader, since the headphones had it.
    EXPECT_FALSE(said.contains("30 seconds. Nothing queued."));
}

}  // namespace
}  // namespace quorvel::test
