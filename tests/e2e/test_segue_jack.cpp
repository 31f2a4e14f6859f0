// Segues heard at the program's JACK ports: a track that fades out and a queued track that opens
// with silence, started by the keys a performer presses in the real window and analysed by the
// program itself. The next track must start at the first one's segue point, at its own cue-in
// (its silent head skipped), under the crossfade, with no dead air between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "audio/media/loudness_meter.h"
#include "jack_window_fixture.h"
#include "ui/panels/music_panel.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

constexpr double CYCLES_PER_SECOND = 44100.0 / 256.0;
constexpr double CROSSFADE = 2.0;
// Below this a cycle carries no sound a listener hears (-60 dBFS).
constexpr float AUDIBLE = 1e-3f;
// How late the next track may start after the segue point: the interface's 40 ms tick, the
// reader's first block and a server cycle, with room for a busy machine.
constexpr double LATE_TOLERANCE = 0.15;
// Silence the transition may hold at most.
constexpr double GAP_TOLERANCE = 0.05;

// A tone on one channel: `head` seconds of silence, `body` seconds at full level, then a fade of
// 10 dB a second for `fade` seconds and `tail` seconds of silence.
std::filesystem::path tone(const std::filesystem::path& path, int channel, double frequency,
                           double head, double body, double fade, double tail) {
    const int rate = 44100;
    const auto frames = static_cast<std::size_t>((head + body + fade + tail) * rate);
    write_wav(path, rate, 2, frames, [=](std::size_t f, int c) {
        if (c != channel) return 0.0f;
        const double t = double(f) / rate - head;
        if (t < 0.0 || t >= body + fade) return 0.0f;
        const double level = t < body ? 1.0 : std::pow(10.0, -10.0 * (t - body) / 20.0);
        return static_cast<float>(0.5 * level * std::sin(2.0 * std::numbers::pi * frequency * t));
    });
    return path;
}

class JackSegue : public JackWindowTest {};

TEST_F(JackSegue, TheQueuedTrackStartsAtTheSegueUnderTheCrossfadeWithNoDeadAir) {
    use_jack_system();
    config.set(keys::music::crossfade_duration, CROSSFADE);
    const auto first = tone(dir / "Fading Left.wav", 0, 440.0, 0.5, 5.0, 6.0, 2.0);
    const auto second = tone(dir / "Late Right.wav", 1, 660.0, 1.5, 6.0, 0.0, 0.0);
    library.add(first.string());
    library.add(second.string());
    // Where the analysis puts the points, read the same way the program reads them.
    const LoudnessMeasurement a = measure_loudness(first);
    const LoudnessMeasurement b = measure_loudness(second);
    ASSERT_TRUE(a.cues && b.cues);
    std::printf("first: cue-in %.3f segue %.3f cue-out %.3f; second: cue-in %.3f\n", a.cues->cue_in,
                a.cues->segue, a.cues->cue_out, b.cues->cue_in);
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(eventually_processing([&] { return engine->status().audio_ok; }, 10000ms));
    ASSERT_NO_FATAL_FAILURE(listen("capture-segue"));
    window->focus_workspace(Region::music_list);
    auto* list = window->music_panel().track_list();

    // The second track queued (and so analysed at once), the first one started by Enter: it is
    // analysed as it starts and takes its segue point while it plays.
    list->setCurrentRow(1);
    press(Qt::Key_Q);
    ASSERT_TRUE(eventually_processing([&] { return said.contains("Late Right queued as next."); }));
    capture->log_peaks(static_cast<std::size_t>(20 * CYCLES_PER_SECOND));
    list->setCurrentRow(0);
    press(Qt::Key_Return);
    ASSERT_TRUE(eventually_processing([&] { return said.contains("Playing: Fading Left."); }));
    ASSERT_TRUE(
        eventually_processing([&] { return said.contains("Now playing: Late Right."); }, 20000ms))
        << said.join('\n').toStdString();
    // Until the first track has gone quiet and the second has played a while alone.
    ASSERT_TRUE(eventually_processing(
        [&] {
            const auto log = capture->peak_log();
            if (log.size() < 2) return false;
            const auto last_left = std::find_if(log.rbegin(), log.rend(),
                                                [](const auto& p) { return p.left > AUDIBLE; });
            return last_left != log.rend() && last_left - log.rbegin() > 100 &&
                   log.back().right > AUDIBLE;
        },
        20000ms));

    const auto log = capture->peak_log();
    const auto first_of = [&](auto audible) {
        return std::find_if(log.begin(), log.end(), audible) - log.begin();
    };
    const auto a_first = first_of([](const auto& p) { return p.left > AUDIBLE; });
    const auto b_first = first_of([](const auto& p) { return p.right > AUDIBLE; });
    const auto a_last =
        static_cast<std::ptrdiff_t>(log.size()) - 1 -
        (std::find_if(log.rbegin(), log.rend(), [](const auto& p) { return p.left > AUDIBLE; }) -
         log.rbegin());
    ASSERT_LT(a_first, b_first);
    // The longest run of silent cycles from the first sound to the second one's steady level.
    std::ptrdiff_t gap = 0;
    for (std::ptrdiff_t at = a_first, run = 0; at <= b_first + 10; ++at) {
        const auto& p = log[static_cast<std::size_t>(at)];
        run = p.left > AUDIBLE || p.right > AUDIBLE ? 0 : run + 1;
        gap = std::max(gap, run);
    }
    // The first track started at its top (it was not analysed yet), so its first sound at the
    // port is its cue-in and the segue lies (segue - cue-in) after it.
    const double expected_b =
        double(a_first) + (a.cues->segue - a.cues->cue_in) * CYCLES_PER_SECOND;
    const double late = (double(b_first) - expected_b) / CYCLES_PER_SECOND;
    const double overlap = double(a_last - b_first + 1) / CYCLES_PER_SECOND;
    // Under the crossfade the first track is heard until its own fade times the crossfade's
    // falls below the audible level at the port (music volume 80 %).
    double expected_overlap = 0.0;
    for (double x = 0.0; x < CROSSFADE; x += 0.001) {
        const double t = a.cues->segue + late + x - 0.5 - 5.0;  // seconds into its fade
        const double level = 0.8 * 0.5 * std::pow(10.0, -10.0 * std::max(t, 0.0) / 20.0);
        if (level * (1.0 - x / CROSSFADE) > AUDIBLE) expected_overlap = x;
    }
    const double gap_seconds = double(gap) / CYCLES_PER_SECOND;
    std::printf(
        "segue: the second track %+.3f s from the segue point, overlap %.3f s (crossfade %.1f s "
        "over the track's own fade: %.3f s expected), longest silence %.3f s, xruns %llu\n",
        late, overlap, CROSSFADE, expected_overlap, gap_seconds,
        static_cast<unsigned long long>(capture->xruns()));
    RecordProperty("segue_expected_overlap_seconds", std::to_string(expected_overlap));
    RecordProperty("segue_late_seconds", std::to_string(late));
    RecordProperty("segue_overlap_seconds", std::to_string(overlap));
    RecordProperty("segue_gap_seconds", std::to_string(gap_seconds));
    // Its 1.5 s of silence skipped: it sounds as it starts.
    EXPECT_GT(late, -0.05);
    EXPECT_LT(late, LATE_TOLERANCE);
    EXPECT_NEAR(overlap, expected_overlap, 0.05);
    EXPECT_LE(gap_seconds, GAP_TOLERANCE);
    EXPECT_EQ(said.count("Music finished."), 0);
}

}  // namespace
}  // namespace quorvel::test
