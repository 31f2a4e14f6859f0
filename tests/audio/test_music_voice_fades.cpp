// Music voice envelopes and lifecycle: fade-in, fade-out, the automatic outro and near-end
// fades, pause, stop, and the reader thread ending when the voice ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "temp_dir.h"
#include "test_music_voice_support.h"

namespace quorvel::test {
namespace {

// Gain of an output frame of a marked file: its right channel against the file's level.
double gain_of(const std::vector<float>& bus, std::size_t frame) {
    return bus[2 * frame + 1] / MARK_LEVEL;
}

class MusicVoiceFades : public ::testing::Test {
  protected:
    TempDir dir;
    std::filesystem::path song = dir / "song.wav";
    void SetUp() override { write_marked_wav(song, 44100, 200000); }
};

TEST_F(MusicVoiceFades, FadeInRisesContinuouslyAndReachesFullGainIn345Blocks) {
    MusicVoice voice(song, 44100, MusicVoice::Options{.fade_in = 2.0});
    Deck deck(voice, 256, 44100);
    const double step = 256.0 / 88200.0;  // gain gained per block
    double previous_end = 0.0;
    for (int k = 0; k < 360; ++k) {
        ASSERT_TRUE(deck.cycle());
        const double first = gain_of(deck.master, 0);
        const double last = gain_of(deck.master, 255);
        EXPECT_NEAR(first, std::min(1.0, k * step), 1e-6) << "block " << k;
        EXPECT_NEAR(last, std::min(1.0, (k + 1) * step), 1e-6) << "block " << k;
        // The ramp carries on where the last block ended.
        EXPECT_FLOAT_EQ(static_cast<float>(first), static_cast<float>(previous_end));
        for (std::size_t f = 1; f < 256; ++f)
            ASSERT_GE(gain_of(deck.master, f), gain_of(deck.master, f - 1)) << k << ":" << f;
        if (k == 343) {
            EXPECT_LT(last, 1.0);
        }
        if (k == 344) {
            EXPECT_EQ(deck.master[2 * 255 + 1], MARK_LEVEL);  // the 345th block
        }
        previous_end = last;
    }
    EXPECT_EQ(deck.master[1], MARK_LEVEL);
}

TEST_F(MusicVoiceFades, FadeOutEndsInTheBlockThatUsesUpItsTime) {
    struct Case {
        const char* name;
        double seconds;
        int last_block;  // 1-based, counted from the start of the fade
    };
    const Case cases[] = {
        {"one second ends in the 173rd block", 1.0, 173},
        {"zero becomes the shortest fade", 0.0, 9},
        {"a negative length too", -2.0, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusicVoice voice(song, 44100);
        Deck deck(voice, 256, 44100);
        ASSERT_TRUE(deck.cycle());
        voice.start_fade_out(c.seconds);
        const double total = std::max(0.05, c.seconds);
        EXPECT_EQ(voice.fade_out_total(), total);
        for (int k = 1; k <= c.last_block; ++k) {
            ASSERT_FALSE(voice.finished()) << "block " << k;
            ASSERT_TRUE(deck.cycle());
            EXPECT_NEAR(gain_of(deck.master, 0), std::max(0.0, 1.0 - (k - 1) * deck.dt() / total),
                        1e-6);
            EXPECT_NEAR(gain_of(deck.master, 255), std::max(0.0, 1.0 - k * deck.dt() / total),
                        1e-6);
        }
        EXPECT_EQ(deck.master[2 * 255 + 1], 0.0f);
        EXPECT_TRUE(voice.finished());
        EXPECT_FALSE(voice.user_stopped());  // the caller's to set
        // Nothing more is added.
        ASSERT_TRUE(deck.cycle());
        for (float s : deck.master) ASSERT_EQ(s, 0.0f);
    }
}

TEST_F(MusicVoiceFades, ANewFadeOutGoesOnFromTheLevelReached) {
    MusicVoice voice(song, 44100);
    Deck deck(voice, 256, 44100);
    voice.start_fade_out(1.0);
    for (int k = 0; k < 86; ++k) ASSERT_TRUE(deck.cycle());
    const double reached = gain_of(deck.master, 255);
    EXPECT_NEAR(reached, 0.5, 0.01);
    voice.start_fade_out(0.5);
    ASSERT_TRUE(deck.cycle());
    // No swell back to full level: the new fade starts where the old one was.
    EXPECT_NEAR(gain_of(deck.master, 0), reached, 0.01);
    EXPECT_LT(gain_of(deck.master, 255), gain_of(deck.master, 0));
    int blocks = 1;
    while (!voice.finished() && blocks < 500) {
        ASSERT_TRUE(deck.cycle());
        ++blocks;
    }
    EXPECT_EQ(blocks, 87);  // 0.5 s of 256-frame blocks at 44100 Hz, rounded up
}

TEST_F(MusicVoiceFades, PauseFreezesQueueFadesAndPosition) {
    MusicVoice voice(song, 44100, MusicVoice::Options{.fade_in = 1.0});
    Deck deck(voice, 256, 44100);
    for (int k = 0; k < 20; ++k) ASSERT_TRUE(deck.cycle());
    voice.start_fade_out(2.0);
    for (int k = 0; k < 7; ++k) ASSERT_TRUE(deck.cycle());
    const std::vector<float> before = deck.master;
    ASSERT_TRUE(eventually([&] { return voice.queued_items() == READER_QUEUE_MAX; }));

    voice.set_paused(true);
    EXPECT_TRUE(voice.paused());
    const double heard = voice.played_seconds();
    const double remaining = voice.fade_out_remaining();
    for (int k = 0; k < 100; ++k) {
        std::vector<float> master(512, 0.25f), monitor(512, 0.25f);
        voice.render(master.data(), monitor.data(), 256, 1.0, deck.dt());
        voice.render_single(master.data(), 256, 1.0, deck.dt());
        for (std::size_t i = 0; i < 512; ++i)
            ASSERT_TRUE(master[i] == 0.25f && monitor[i] == 0.25f);
    }
    EXPECT_EQ(voice.queued_items(), READER_QUEUE_MAX);
    EXPECT_EQ(voice.played_seconds(), heard);
    EXPECT_EQ(voice.fade_out_remaining(), remaining);
    EXPECT_FALSE(voice.finished());

    voice.set_paused(false);
    ASSERT_TRUE(deck.cycle());
    // The frame after the last one heard, at the gain the last block ended on.
    const double last_pos = mark_position(&before[2 * 255]);
    EXPECT_NEAR(mark_position(&deck.master[0]), last_pos + 1, 1e-3);
    EXPECT_FLOAT_EQ(deck.master[1], before[2 * 255 + 1]);
    EXPECT_NE(gain_of(deck.master, 255), gain_of(deck.master, 0));  // both fades move on
}

TEST_F(MusicVoiceFades, StopDuringAFadeInSilencesAtOnce) {
    MusicVoice voice(song, 44100, MusicVoice::Options{.fade_in = 2.0});
    Deck deck(voice, 256, 44100);
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(deck.cycle());
    EXPECT_GT(gain_of(deck.master, 255), 0.0);
    EXPECT_TRUE(voice.is_active());
    voice.stop();
    EXPECT_TRUE(voice.finished());
    EXPECT_TRUE(voice.user_stopped());
    EXPECT_FALSE(voice.is_active());
    std::vector<float> master(512, 0.25f), monitor(512, 0.25f);
    voice.render(master.data(), monitor.data(), 256, 1.0, deck.dt());
    for (std::size_t i = 0; i < 512; ++i) ASSERT_TRUE(master[i] == 0.25f && monitor[i] == 0.25f);
    EXPECT_TRUE(eventually([&] { return voice.reader_done(); }));
    EXPECT_FALSE(voice.error_text().has_value());
}

// The reader waits for queue space in short slices; a stop wakes it at once, and a finish set by
// the audio thread (which signals nobody) ends the wait at the next slice.
TEST_F(MusicVoiceFades, AWaitingReaderEndsWhenTheVoiceEnds) {
    enum class End { Stop, FadeOut, Pause, Destroy };
    struct Case {
        const char* name;
        End end;
    };
    const Case cases[] = {
        {"stop", End::Stop},
        {"end of a fade-out", End::FadeOut},
        {"stop while paused", End::Pause},
        {"destruction", End::Destroy},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto voice = std::make_unique<MusicVoice>(song, 44100);
        ASSERT_TRUE(eventually([&] { return voice->queued_items() == READER_QUEUE_MAX; }));
        Deck deck(*voice, 256, 44100);
        if (c.end == End::Pause) voice->set_paused(true);
        if (c.end == End::FadeOut) {
            voice->start_fade_out(0.05);
            while (!voice->finished()) ASSERT_TRUE(deck.cycle());
        }
        const auto t0 = std::chrono::steady_clock::now();
        if (c.end == End::Stop || c.end == End::Pause) voice->stop();
        if (c.end == End::Destroy) {
            voice.reset();  // joins the reader, which was waiting for queue space
        } else {
            EXPECT_TRUE(eventually([&] { return voice->reader_done(); }));
        }
        const auto ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0);
        RecordProperty(std::string("reader_end_ms_") + std::to_string(static_cast<int>(c.end)),
                       std::to_string(ms.count()));
    }
}

// Automatic fades, on an 8 kHz engine: 256-frame blocks last 32 ms; the reader runs up to seven
// blocks (3.6 s) ahead of what is heard.
class MusicVoiceAutoFades : public ::testing::Test {
  protected:
    static constexpr int kRate = 8000;
    TempDir dir;
    std::filesystem::path song = dir / "long.wav";
    void SetUp() override { write_marked_wav(song, kRate, 30 * kRate); }
};

TEST_F(MusicVoiceAutoFades, PassingTheOutroFadesOutOncePerVoice) {
    // 20 s keeps the fade running through the seek below.
    MusicVoice voice(song, kRate, MusicVoice::Options{.outro = 1.0, .auto_fade_out = 20.0});
    ASSERT_TRUE(eventually([&] { return voice.auto_fade_started(); }));
    EXPECT_TRUE(voice.outro_reached());
    EXPECT_EQ(voice.fade_out_total(), 20.0);
    Deck deck(voice, 256, kRate);
    int cycles = 0;
    for (; cycles < 10; ++cycles) ASSERT_TRUE(deck.cycle());
    EXPECT_LT(gain_of(deck.master, 255), 1.0);

    ASSERT_TRUE(eventually([&] { return voice.queued_items() == READER_QUEUE_MAX; }));
    const double ahead = voice.position_seconds();
    ASSERT_GT(ahead, 3.0);
    voice.seek_to(0.0);
    // Play until the reader has gone back and made two blocks past the outro again.
    bool went_back = false;
    while (cycles < 600) {
        // Let the reader catch up each time, so that no block it makes goes unseen.
        ASSERT_TRUE(eventually([&] { return voice.queued_items() == READER_QUEUE_MAX; }));
        ASSERT_TRUE(deck.cycle());
        ++cycles;
        if (voice.position_seconds() < ahead) went_back = true;
        if (went_back && voice.position_seconds() > 1.5) break;
    }
    ASSERT_TRUE(went_back);
    ASSERT_GT(voice.position_seconds(), 1.5);
    EXPECT_EQ(voice.fade_out_total(), 20.0);
    EXPECT_NEAR(voice.fade_out_remaining(), 20.0 - cycles * deck.dt(), 1e-9);  // not restarted
    EXPECT_FALSE(voice.finished());
}

TEST_F(MusicVoiceAutoFades, OutroFadeLengths) {
    struct Case {
        const char* name;
        double auto_fade_out;
        double fade;
    };
    const Case cases[] = {
        {"no automatic fade-out set: 2 s", 0.0, 2.0},
        {"the automatic fade-out length", 0.5, 0.5},
        {"even below the 0.05 s floor of a requested fade", 0.02, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusicVoice voice(song, kRate,
                         MusicVoice::Options{.outro = 1.0, .auto_fade_out = c.auto_fade_out});
        ASSERT_TRUE(eventually([&] { return voice.auto_fade_started(); }));
        EXPECT_EQ(voice.fade_out_total(), c.fade);
        EXPECT_EQ(voice.fade_out_remaining(), c.fade);
        Deck deck(voice, 256, kRate);
        std::vector<float> out;
        const int cycles = deck.play_out(out, 1000);
        EXPECT_TRUE(voice.finished());
        EXPECT_EQ(cycles, static_cast<int>(std::ceil(c.fade / deck.dt() - 1e-9)));
        EXPECT_FALSE(voice.user_stopped());
    }
}

TEST_F(MusicVoiceAutoFades, StartingPastTheOutroFadesFromTheFirstBlock) {
    MusicVoice voice(song, kRate, MusicVoice::Options{.outro = 1.0, .start_at = 2.0});
    ASSERT_TRUE(eventually([&] { return voice.auto_fade_started(); }));
    Deck deck(voice, 256, kRate);
    ASSERT_TRUE(deck.cycle());
    EXPECT_EQ(mark_position(&deck.master[0]), 2.0 * kRate);
    EXPECT_EQ(gain_of(deck.master, 0), 1.0);
    EXPECT_NEAR(gain_of(deck.master, 255), 1.0 - deck.dt() / 2.0, 1e-6);
}

TEST_F(MusicVoiceAutoFades, LoopingPastTheOutroStartsNoFade) {
    struct Case {
        const char* name;
        std::optional<double> intro;
    };
    const Case cases[] = {
        {"marker loop", 0.5},
        {"whole-file loop with only an outro", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusicVoice voice(song, kRate,
                         MusicVoice::Options{.loop = true, .intro = c.intro, .outro = 1.5});
        Deck deck(voice, 256, kRate);
        ASSERT_TRUE(eventually([&] { return voice.outro_reached(); }));
        // Loop switched off after the outro counted as reached: playing on past it is silent
        // about it too.
        voice.set_loop(false);
        int cycles = 0;
        while (voice.position_seconds() < 4.0 && cycles < 2000) {
            ASSERT_TRUE(deck.cycle());
            ++cycles;
        }
        EXPECT_GE(voice.position_seconds(), 4.0);
        EXPECT_FALSE(voice.auto_fade_started());
        EXPECT_EQ(voice.fade_out_total(), 0.0);
        EXPECT_FALSE(voice.finished());
        EXPECT_EQ(gain_of(deck.master, 255), 1.0);
    }
}

TEST_F(MusicVoiceAutoFades, NearTheEndTheAutomaticFadeOutRunsOnce) {
    TempDir short_dir;
    write_marked_wav(short_dir / "three.wav", kRate, 3 * kRate);
    MusicVoice voice(short_dir / "three.wav", kRate, MusicVoice::Options{.auto_fade_out = 1.0});
    // The reader passes 2 s (the end less the fade) long before anything is heard.
    ASSERT_TRUE(eventually([&] { return voice.auto_fade_started(); }));
    EXPECT_EQ(voice.fade_out_total(), 1.0);
    EXPECT_FALSE(voice.outro_reached());
    Deck deck(voice, 256, kRate);
    std::vector<float> out;
    const int cycles = deck.play_out(out, 1000);
    EXPECT_TRUE(voice.finished());
    EXPECT_EQ(cycles, 32);  // 1 s of 32 ms blocks, rounded up
    EXPECT_EQ(out[2 * (32 * 256 - 1) + 1], 0.0f);
}

TEST_F(MusicVoiceAutoFades, NoNearEndFadeWithoutAnAutomaticLength) {
    TempDir short_dir;
    write_marked_wav(short_dir / "three.wav", kRate, 3 * kRate);
    MusicVoice voice(short_dir / "three.wav", kRate);
    // Six blocks hold the whole file.
    ASSERT_TRUE(eventually([&] { return voice.queued_items() == READER_QUEUE_MAX; }));
    EXPECT_FALSE(voice.auto_fade_started());
    Deck deck(voice, 256, kRate);
    std::vector<float> out;
    deck.play_out(out, 1000);
    EXPECT_TRUE(voice.finished());
    EXPECT_EQ(out[2 * (3 * kRate - 3) + 1], MARK_LEVEL);  // the last frame played, at full gain
}

}  // namespace
}  // namespace quorvel::test
