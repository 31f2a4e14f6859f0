// The music deck of the real main window (offscreen platform) with the engine on a private JACK
// server, driven by the keys a performer presses in the track list. Each track is a constant
// level on one channel only, so the capture client tells at its two ports which track sounds.
#include <gtest/gtest.h>

#include <cstdio>

#include "jack_window_fixture.h"
#include "ui/panels/music_panel.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

constexpr int LEFT = 0;
constexpr int RIGHT = 1;
constexpr double CYCLES_PER_SECOND = 44100.0 / 256.0;
// A music level of 0.5 at the default music volume of 80.
constexpr float HEARD_LEVEL = 0.4f;

class JackMusicDeck : public JackWindowTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(JackWindowTest::SetUp());
        use_jack_system();
        config.set(keys::music::crossfade_duration, 1.0);
        // Library order is row order: Left Side, Right Side, Short Left, Encore Right.
        library.add(write_level_wav(dir / "Left Side.wav", 8.0, 0.5f, 0.0f).string());
        library.add(write_level_wav(dir / "Right Side.wav", 8.0, 0.0f, 0.5f).string());
        library.add(write_level_wav(dir / "Short Left.wav", 0.5, 0.5f, 0.0f).string());
        library.add(write_level_wav(dir / "Encore Right.wav", 3.0, 0.0f, 0.5f).string());

        ASSERT_NO_FATAL_FAILURE(open_window());
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(eventually_processing([&] { return window->isActiveWindow(); }, 5000ms));
        ASSERT_TRUE(
            eventually_processing([&] { return said_count_containing(" ready. ") == 1; }, 10000ms))
            << said.join('\n').toStdString();

        ASSERT_NO_FATAL_FAILURE(listen("capture-deck"));
    }

    int said_count(const QString& sentence) const { return int(said.count(sentence)); }
    int said_count_containing(const QString& part) const {
        int n = 0;
        for (const QString& s : said) n += s.contains(part) ? 1 : 0;
        return n;
    }
    bool wait_said(const QString& sentence, std::chrono::milliseconds timeout = 10000ms) {
        return eventually_processing([&] { return said.contains(sentence); }, timeout);
    }

    // Waits until `channel` has been silent for `cycles` server cycles in a row.
    bool wait_silent(int channel, std::uint64_t cycles = 20) {
        return eventually_processing(
            [&] { return capture->cycles() > capture->last_sounding_cycle(channel) + cycles; },
            15000ms);
    }
    bool wait_sounding(int channel) {
        const auto before = capture->channel_sounding_cycles(channel);
        return eventually_processing(
            [&] { return capture->channel_sounding_cycles(channel) > before + 4; }, 10000ms);
    }
    // Peaks of both channels over the next `cycles` server cycles.
    std::pair<float, float> peaks_over(std::uint64_t cycles) {
        capture->reset_peak();
        const auto start = capture->cycles();
        EXPECT_TRUE(
            eventually_processing([&] { return capture->cycles() > start + cycles; }, 5000ms));
        return {capture->channel_peak(LEFT), capture->channel_peak(RIGHT)};
    }

    QString now_playing() const { return window->music_panel().now_playing_label()->text(); }
    QString queue_status() const { return window->music_panel().queue_label()->text(); }
    int current_row() const { return window->music_panel().track_list()->currentRow(); }
};

TEST_F(JackMusicDeck, EnterOnASecondTrackCrossfadesThenOnlyItIsHeard) {
    press(Qt::Key_Tab);
    ASSERT_TRUE(wait_said("Music and Background Music window. Track list."));
    press(Qt::Key_Home);
    ASSERT_EQ(current_row(), 0);
    press(Qt::Key_Return);
    ASSERT_TRUE(wait_said("Playing: Left Side."));
    ASSERT_TRUE(wait_sounding(LEFT));
    auto [left, right] = peaks_over(20);
    EXPECT_NEAR(left, HEARD_LEVEL, 1e-4f);
    EXPECT_EQ(right, 0.0f);
    EXPECT_EQ(capture->both_sounding_cycles(), 0u);

    press(Qt::Key_Down);
    ASSERT_EQ(current_row(), 1);
    const auto both_before = capture->both_sounding_cycles();
    press(Qt::Key_Return);
    ASSERT_TRUE(wait_said("Playing: Right Side."));
    EXPECT_EQ(now_playing(), "Now playing: Right Side");
    ASSERT_TRUE(wait_silent(LEFT));
    // Both were heard for the crossfade of 1.0 s (not the forced 0.25 s, not a default of 2.0 s).
    const auto overlap = capture->both_sounding_cycles() - both_before;
    const double overlap_seconds = double(overlap) / CYCLES_PER_SECOND;
    RecordProperty("crossfade_overlap_seconds", std::to_string(overlap_seconds));
    std::printf("crossfade heard on both channels for %llu server cycles (%.3f s); xruns %llu\n",
                static_cast<unsigned long long>(overlap), overlap_seconds,
                static_cast<unsigned long long>(capture->xruns()));
    EXPECT_GT(overlap_seconds, 0.6);
    EXPECT_LT(overlap_seconds, 1.6);
    std::tie(left, right) = peaks_over(40);
    EXPECT_EQ(left, 0.0f);
    EXPECT_NEAR(right, HEARD_LEVEL, 1e-4f);
    // The replaced track ended as stopped by the user: nothing was said for it.
    EXPECT_EQ(said_count("Music finished."), 0);
    EXPECT_EQ(said_count_containing("Now playing: "), 0);
    EXPECT_EQ(now_playing(), "Now playing: Right Side");

    press(Qt::Key_S);
    ASSERT_TRUE(wait_said("Music stopped."));
    ASSERT_TRUE(wait_silent(RIGHT));
}

TEST_F(JackMusicDeck, QueuedTrackStartsByItselfWhenAShortTrackEnds) {
    press(Qt::Key_Tab);
    ASSERT_TRUE(wait_said("Music and Background Music window. Track list."));
    press(Qt::Key_End);
    ASSERT_EQ(current_row(), 3);
    press(Qt::Key_Q);
    ASSERT_TRUE(wait_said("Encore Right queued as next."));
    EXPECT_EQ(queue_status(), QString::fromUtf8("Queue: 1 track \u2014 next: Encore Right"));

    press(Qt::Key_Up);
    ASSERT_EQ(current_row(), 2);
    press(Qt::Key_Return);
    ASSERT_TRUE(wait_said("Playing: Short Left."));
    ASSERT_TRUE(wait_sounding(LEFT));
    EXPECT_EQ(capture->channel_sounding_cycles(RIGHT), 0u);

    // No key from here on: the end of the half-second track starts the queued one.
    const auto right_before = capture->channel_sounding_cycles(RIGHT);
    ASSERT_TRUE(eventually_processing(
        [&] { return capture->channel_sounding_cycles(RIGHT) > right_before + 4; }, 15000ms))
        << said.join('\n').toStdString();
    ASSERT_TRUE(wait_said("Now playing: Encore Right."));
    EXPECT_EQ(said_count("Now playing: Encore Right."), 1);
    // The short track's end handed over: the queued one did not start while it still sounded.
    const auto right_count = capture->channel_sounding_cycles(RIGHT) - right_before;
    const auto first_right = capture->last_sounding_cycle(RIGHT) - right_count + 1;
    const auto last_left = capture->last_sounding_cycle(LEFT);
    EXPECT_GT(first_right, last_left);
    const double gap_seconds = double(first_right - last_left - 1) / CYCLES_PER_SECOND;
    RecordProperty("advance_gap_seconds", std::to_string(gap_seconds));
    std::printf("queued track first heard %.3f s after the short track's last sound\n",
                gap_seconds);
    EXPECT_LT(gap_seconds, 2.0);
    auto [left, right] = peaks_over(20);
    EXPECT_EQ(left, 0.0f);
    EXPECT_NEAR(right, HEARD_LEVEL, 1e-4f);
    EXPECT_EQ(now_playing(), "Now playing: Encore Right");
    EXPECT_EQ(queue_status(), "Queue: empty");
    EXPECT_TRUE(library.queue().empty());
    EXPECT_NE(read_text(log.path()).find("Now playing (auto): Encore Right"), std::string::npos);

    // With the queue empty, the end of the queued track is the end of the music.
    ASSERT_TRUE(wait_said("Music finished.", 15000ms));
    EXPECT_EQ(now_playing(), "Now playing: None");
    EXPECT_EQ(said_count("Music finished."), 1);
    EXPECT_EQ(said_count_containing("Now playing: "), 1);
}

}  // namespace
}  // namespace quorvel::test
