// Music voice streaming: what comes out of the queue against the file's own samples, loop windows
// and seeks, the heard position, routing, failures and the reader thread.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "test_music_voice_support.h"

namespace quorvel::test {
namespace {

// Deterministic noise in [-1, 1): every frame differs from its neighbours.
float noise(std::size_t frame, int channel) {
    // The products wrap modulo 2^32, which is well defined for unsigned numbers; the shifts and
    // the second multiplication then spread neighbouring frames far apart.
    std::uint32_t x = static_cast<std::uint32_t>(frame * 2654435761u + channel * 40503u + 12345u);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    // Keeps the low 16 bits: 0 maps to -1 and 65535 to just under 1. Each result is a multiple of
    // 1/32768, which a float holds exactly, so samples can be compared for equality.
    return static_cast<float>(x % 65536u) / 32768.0f - 1.0f;
}

// Plays each file at the engine's own rate without a pitch change, where each output frame falls
// exactly on a source frame, and compares it with a plain front-to-back decode of the same file.
TEST(MusicVoiceStream, SameRateOutputIsTheFileBitForBit) {
    struct Case {
        const char* name;
        int channels;
        std::size_t block;
        int format;
        const char* file;
    };
    constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const Case cases[] = {
        {"stereo, 256-frame cycles", 2, 256, kFloatWav, "song.wav"},
        {"mono copied to both sides", 1, 256, kFloatWav, "song.wav"},
        {"three channels keep the first two", 3, 256, kFloatWav, "song.wav"},
        {"cycles that do not divide the reader block", 2, 441, kFloatWav, "song.wav"},
        {"cycles longer than a reader block", 2, 5000, kFloatWav, "song.wav"},
        // Every block seeks back into the stream for its lookback frames.
        {"FLAC", 2, 256, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "song.flac"},
        {"Ogg Vorbis", 2, 256, SF_FORMAT_OGG | SF_FORMAT_VORBIS, "song.ogg"},
        {"MP3", 2, 256, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "song.mp3"},
    };
    // Three whole reader blocks and a short one, so the run crosses several block joints and ends
    // in a partly filled block.
    constexpr std::size_t kFrames = 3 * READER_CHUNK_OUT + 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / c.file;
        SF_INFO wanted{};
        wanted.samplerate = 44100;
        wanted.channels = c.channels;
        wanted.format = c.format;
        // Asks whether the installed libsndfile can write this format. A build without MP3 or
        // Vorbis skips the row and records that, rather than failing.
        if (!sf_format_check(&wanted)) {
            RecordProperty(std::string("not_built_in_") + c.file, "skipped");
            continue;
        }
        write_wav(path, 44100, c.channels, kFrames, noise, c.format);
        int channels = 0;
        // The reference is the decoded file and not noise() itself, because the lossy formats
        // change the samples and may change the frame count.
        const auto data = read_whole(path, channels);  // the file as decoded front to back
        ASSERT_EQ(channels, c.channels);
        const std::size_t frames = data.size() / c.channels;
        // Guarantees at least two whole blocks to compare, whatever length the encoder produced.
        ASSERT_GT(frames, 2 * READER_CHUNK_OUT);
        MusicVoice voice(path, 44100);
        Deck deck(voice, c.block, 44100);
        std::vector<float> out;
        deck.play_out(out, 1000);
        ASSERT_TRUE(voice.finished());
        EXPECT_FALSE(voice.error_text().has_value());
        EXPECT_FALSE(voice.user_stopped());

        // The last two frames of a file only serve as lookahead.
        const std::size_t played = frames - 2;
        // The output may be longer than the file, since the last cycle is filled up with silence;
        // that tail is checked after the comparison.
        ASSERT_GE(out.size(), 2 * played);
        std::size_t mismatches = 0;
        std::size_t first = 0;
        for (std::size_t f = 0; f < played; ++f) {
            const float* src = &data[f * c.channels];
            const float left = src[0];
            const float right = c.channels == 1 ? src[0] : src[1];
            // The counter is touched only when a frame differs, so `first` keeps the earliest
            // mismatch while the count goes on.
            if ((out[2 * f] != left || out[2 * f + 1] != right) && mismatches++ == 0) first = f;
        }
        EXPECT_EQ(mismatches, 0u) << "first at frame " << first;
        for (std::size_t i = 2 * played; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
        // The heard position stops at the last playable frame, two frames short of the file's
        // length.
        EXPECT_DOUBLE_EQ(voice.played_seconds(), static_cast<double>(played) / 44100.0);
    }
}

TEST(MusicVoiceStream, LoopJointsAreBitExactAtTheSameRate) {
    constexpr int kRate = 8000;
    constexpr std::int64_t kFrames = 20000;  // 2.5 s
    struct Case {
        const char* name;
        std::optional<double> intro;
        std::optional<double> outro;
        // The window is half open: window_end is the first frame that is not played.
        std::int64_t window_start;  // frames the loop should cover
        std::int64_t window_end;
    };
    // At 8000 Hz the markers 0.5 and 1.5 s are frames 4000 and 12000. An outro at 5 s would be
    // frame 40000 and is cut to the file's 20000, while an intro at 3 s lies past the end and
    // drops the window altogether. The close pair is 1000 frames apart.
    const Case cases[] = {
        {"whole file", std::nullopt, std::nullopt, 0, kFrames},
        {"between the markers", 0.5, 1.5, 4000, 12000},
        {"outro beyond the end loops from the end to the intro", 2.0, 5.0, 16000, kFrames},
        {"intro beyond the end loops the whole file", 3.0, 4.0, 0, kFrames},
        {"markers too close loop the whole file", 1.0, 1.0 + 1000.0 / kRate, 0, kFrames},
        {"only an intro loops the whole file", 1.0, std::nullopt, 0, kFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The left channel climbs by MARK_STEP a frame and the right one holds MARK_LEVEL, so any
        // output frame tells which source frame it came from.
        write_marked_wav(dir / "loop.wav", kRate, kFrames);
        MusicVoice voice(dir / "loop.wav", kRate,
                         MusicVoice::Options{.loop = true, .intro = c.intro, .outro = c.outro});
        Deck deck(voice, 256, kRate);
        std::vector<float> out;
        double max_heard = 0.0;
        // 250 cycles of 256 frames make 64000 output frames, which is three passes of the whole
        // file and more of the shorter windows.
        for (int i = 0; i < 250; ++i) {
            ASSERT_TRUE(deck.cycle());
            out.insert(out.end(), deck.master.begin(), deck.master.end());
            max_heard = std::max(max_heard, voice.played_seconds());
        }
        EXPECT_FALSE(voice.finished());
        // Expected source frame of each output frame: from the window's start (a marker loop
        // starts at its intro) straight on to its end, then back to its start, over and over.
        std::int64_t expect = c.window_start;
        std::size_t wrong = 0;
        std::size_t first_wrong = 0;
        int wraps = 0;
        for (std::size_t f = 0; f < out.size() / 2; ++f) {
            const bool exact = out[2 * f] == static_cast<float>(expect) * MARK_STEP &&
                               out[2 * f + 1] == MARK_LEVEL;
            if (!exact && wrong++ == 0) first_wrong = f;
            // In a whole-file loop the last two frames are expected too: the loop goes on from
            // frame 0, so there is material to look ahead to.
            if (++expect == c.window_end) {
                expect = c.window_start;
                ++wraps;
            }
        }
        EXPECT_EQ(wrong, 0u) << "first at output frame " << first_wrong;
        EXPECT_GE(wraps, 2);
        // The block that crosses the loop point ends beyond the window's end.
        if (c.window_end < kFrames) {
            // The heard position is not wrapped inside a block. From frame 4000, two blocks of
            // 4096 end at 12192, past the outro at 12000, and the position reports that for a
            // moment.
            EXPECT_GT(max_heard, static_cast<double>(c.window_end) / kRate);
        }
    }
}

TEST(MusicVoiceStream, BlocksContinueOneAnotherAtAnyRatio) {
    struct Case {
        const char* name;
        int file_rate;
        int engine_rate;
        double pitch;
    };
    const Case cases[] = {
        {"48 kHz file on a 44.1 kHz engine", 48000, 44100, 0.0},
        {"pitch +12 doubles the ratio", 44100, 44100, 12.0},
        {"pitch -5", 44100, 44100, -5.0},
        {"22.05 kHz file on a 44.1 kHz engine", 22050, 44100, 0.0},
        {"48 kHz file at pitch +3", 48000, 44100, 3.0},
    };
    constexpr std::size_t kFrames = 60000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_marked_wav(dir / "tone.wav", c.file_rate, kFrames);
        MusicVoice voice(dir / "tone.wav", c.engine_rate, MusicVoice::Options{.pitch = c.pitch});
        Deck deck(voice, 256, c.engine_rate);
        // Source frames consumed per output frame: 2 for pitch +12 at equal rates, 0.5 for a 22.05
        // kHz file on a 44.1 kHz engine, and about 1.088 for 48 kHz on 44.1 kHz.
        const double ratio = std::pow(2.0, c.pitch / 12.0) * c.file_rate / c.engine_rate;
        std::vector<float> out;
        int cycles = 0;
        // The cap ends the loop if the voice never finishes. The slowest row needs about 120000
        // output frames, or 469 cycles, well below it.
        while (!voice.finished() && cycles < 2000) {
            ASSERT_TRUE(deck.cycle());
            out.insert(out.end(), deck.master.begin(), deck.master.end());
            ++cycles;
            // After each whole reader block the heard position is that block's end: the file
            // time consumed, `ratio` times the clock.
            if (cycles % 16 == 0 && !voice.finished() && out.size() / 2 < kFrames / ratio - 4096) {
                const double blocks = cycles / 16;
                // Sixteen cycles of 256 frames make one block of 4096. With pitch +12, the first
                // check expects 8192 source frames, about 0.186 s of the file.
                EXPECT_NEAR(voice.played_seconds(), blocks * 4096 * ratio / c.file_rate, 1e-9)
                    << "after " << cycles << " cycles";
            }
        }
        ASSERT_TRUE(voice.finished());
        // Each output frame sits `ratio` source frames after the one before it, across every
        // block boundary; nothing is repeated or skipped, up to the file's last usable frame.
        std::size_t n = 0;
        while (n < out.size() / 2 && out[2 * n + 1] != 0.0f) ++n;
        // `n` is the number of frames before the silent tail. The checks below index out[2 * (n -
        // 1)], so it must not be 0.
        ASSERT_GT(n, 100u);
        EXPECT_NEAR(mark_position(&out[0]), 0.0, 1e-3);
        std::size_t bad = 0;
        for (std::size_t f = 1; f < n; ++f) {
            // Between the file's first two frames there is no lookback frame to interpolate with.
            if (mark_position(&out[2 * f - 2]) < 1.0) continue;
            const double step = mark_position(&out[2 * f]) - mark_position(&out[2 * f - 2]);
            // Prints the first five bad steps and keeps counting the rest, so one broken joint
            // does not flood the log.
            if (std::fabs(step - ratio) > 0.02 && bad++ < 5)
                ADD_FAILURE() << "frame " << f << " steps " << step;
        }
        EXPECT_EQ(bad, 0u);
        const double last = mark_position(&out[2 * (n - 1)]);
        // Together with the next line this pins the end from both sides: the last frame lies
        // before the limit and one more step would reach it. With a ratio of 2 the limit is 59998,
        // the last frame is 59996, and 59996 + 2 meets it.
        EXPECT_LT(last, kFrames - 2.0);
        EXPECT_GE(last + ratio, kFrames - 2.0 - 0.02);
    }
}

TEST(MusicVoiceStream, AMarkerLoopIsSeamlessAtAnyRatio) {
    // Between the markers the file holds whole periods of a sine, outside them loud noise. Looped,
    // the window is one unbroken sine, so every output frame (the first ones after the jump to
    // the intro, whose lookback lies just before the outro, and those around every joint) must
    // match that sine; a neighbour taken from outside the window would stand out at once.
    constexpr int kFileRate = 8000;
    constexpr std::size_t kFrames = 24000;
    constexpr std::size_t kIntro = 4000;   // 0.5 s
    // The window is 16000 frames and a period is 80, so the sine ends exactly where it starts
    // again. A window that held a broken period would jump at the joint even in a correct loop.
    constexpr std::size_t kOutro = 20000;  // 2.5 s: 200 periods of 100 Hz
    TempDir dir;
    write_wav(dir / "loop.wav", kFileRate, 2, kFrames, [&](std::size_t f, int c) {
        if (f < kIntro || f >= kOutro) return noise(f, c);
        // The phase counts from the intro, so the first frame heard is the sine's zero crossing.
        const double t = static_cast<double>(f - kIntro) / kFileRate;
        return static_cast<float>(0.8 * std::sin(2 * std::numbers::pi * 100.0 * t));
    });
    struct Case {
        const char* name;
        int engine_rate;
        double pitch;
    };
    const Case cases[] = {
        {"8 kHz file on a 7350 Hz engine", 7350, 0.0},
        {"pitch +5", kFileRate, 5.0},
        {"pitch -7", kFileRate, -7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusicVoice voice(
            dir / "loop.wav", c.engine_rate,
            MusicVoice::Options{.pitch = c.pitch, .loop = true, .intro = 0.5, .outro = 2.5});
        Deck deck(voice, 256, c.engine_rate);
        const double ratio = std::pow(2.0, c.pitch / 12.0) * kFileRate / c.engine_rate;
        // Three and a half passes of the window, which takes the output over three joints.
        const std::size_t total = static_cast<std::size_t>(3.5 * (kOutro - kIntro) / ratio);
        double worst = 0.0;
        std::size_t k = 0;
        while (k < total) {
            ASSERT_TRUE(deck.cycle());
            for (std::size_t f = 0; f < 256; ++f, ++k) {
                // `k` counts output frames and is not reset at a joint. Since the window holds
                // whole periods, the unwrapped time gives the same sine value as the wrapped one.
                const double t = static_cast<double>(k) * ratio / kFileRate;
                const double ideal = 0.8 * std::sin(2 * std::numbers::pi * 100.0 * t);
                worst = std::max(worst, std::fabs(deck.master[2 * f] - ideal));
            }
        }
        // Leaves room for interpolation error but not for the noise outside the window, which
        // reaches full scale.
        EXPECT_LT(worst, 1e-3);
        EXPECT_FALSE(voice.finished());
    }
}

TEST(MusicVoiceStream, APitchChangeAppliesFromTheNextBlockWithoutABreak) {
    TempDir dir;
    write_marked_wav(dir / "song.wav", 44100, 120000);
    MusicVoice voice(dir / "song.wav", 44100);
    // Waiting for a full queue fixes how many blocks are already made at the old pitch when it
    // changes; the last check of this test relies on that.
    ASSERT_TRUE(eventually([&] { return voice.queued_items() == READER_QUEUE_MAX; }));
    voice.set_pitch(7.0);
    EXPECT_EQ(voice.pitch(), 7.0);  // the field changes at once; the sound a few blocks later
    Deck deck(voice, 256, 44100);
    std::vector<float> out;
    deck.play_out(out, 2000);
    ASSERT_TRUE(voice.finished());
    // Seven semitones up is a ratio of about 1.498, far enough from 1 for the 0.02 tolerance to
    // tell the two apart.
    const double fast = std::pow(2.0, 7.0 / 12.0);
    std::size_t n = 0;
    while (n < out.size() / 2 && out[2 * n + 1] != 0.0f) ++n;
    std::optional<std::size_t> change;
    // Steps must be 1 until the first fast one, which sets `change`, and fast from there on. A
    // gap, a repeat or a return to the old ratio at a later joint fails the assertion.
    for (std::size_t f = 1; f < n; ++f) {
        const double step = mark_position(&out[2 * f]) - mark_position(&out[2 * f - 2]);
        const double expected = change ? fast : 1.0;
        if (!change && std::fabs(step - fast) < 0.02) {
            change = f;
            continue;
        }
        ASSERT_NEAR(step, expected, 0.02) << "frame " << f;
    }
    ASSERT_TRUE(change.has_value());
    // The new ratio starts with a block, after the blocks that were already made; the step into
    // that block's first frame still belongs to the old ratio.
    EXPECT_EQ((*change - 1) % READER_CHUNK_OUT, 0u);
    EXPECT_GE(*change, READER_QUEUE_MAX * READER_CHUNK_OUT);
}

TEST(MusicVoiceStream, HeardPositionStepsThroughABlockInSixteenths) {
    TempDir dir;
    write_marked_wav(dir / "song.wav", 44100, 50000);
    MusicVoice voice(dir / "song.wav", 44100);
    Deck deck(voice, 256, 44100);
    EXPECT_EQ(voice.played_seconds(), 0.0);
    const double span = 4096.0 / 44100.0;
    // 48 cycles are three blocks of 16, well short of the file's end, so each block here is a full
    // one.
    for (int i = 0; i < 48; ++i) {
        ASSERT_TRUE(deck.cycle());
        const int block = i / 16;
        // Cycle 17 is the second cycle of the second block, so it expects one span plus 2/16 of
        // another.
        const double expected = block * span + span * ((i % 16) + 1) / 16.0;
        EXPECT_NEAR(voice.played_seconds(), expected, 1e-12) << "cycle " << i;
    }
    // The reader runs ahead of what is heard.
    EXPECT_GT(voice.position_seconds(), voice.played_seconds());
}

TEST(MusicVoiceStream, StartPositionsLandInsideTheLoopWindow) {
    constexpr int kRate = 8000;
    struct Case {
        const char* name;
        bool loop;
        std::optional<double> intro;
        std::optional<double> outro;
        double start;
        double lands;  // seconds
    };
    // A start past the outro wraps by the length of the window: 25 s is 15 s after the intro, and
    // 15 modulo 10 leaves 5, so it lands at 15 s. Without a usable marker window the start is left
    // where it was asked for.
    const Case cases[] = {
        {"loop 10-20, 25 s wraps to 15 s", true, 10.0, 20.0, 25.0, 15.0},
        {"loop 10-20, 5 s jumps to the intro", true, 10.0, 20.0, 5.0, 10.0},
        {"loop 10-20, 12 s stays", true, 10.0, 20.0, 12.0, 12.0},
        {"no loop, 5 s stays before the intro", false, 10.0, 20.0, 5.0, 5.0},
        {"markers too close, 25 s stays", true, 10.0, 10.1, 25.0, 25.0},
        {"only an intro, 5 s stays", true, 10.0, std::nullopt, 5.0, 5.0},
        {"a negative start counts as 0", false, std::nullopt, std::nullopt, -3.0, 0.0},
    };
    TempDir dir;
    write_marked_wav(dir / "long.wav", kRate, 30 * kRate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusicVoice voice(
            dir / "long.wav", kRate,
            MusicVoice::Options{
                .loop = c.loop, .intro = c.intro, .outro = c.outro, .start_at = c.start});
        Deck deck(voice, 256, kRate);
        ASSERT_TRUE(deck.cycle());
        // Equality is exact because file and engine share a rate: 15 s must be frame 120000, not a
        // neighbour of it.
        EXPECT_EQ(mark_position(&deck.master[0]), c.lands * kRate);
        EXPECT_EQ(mark_position(&deck.master[2 * 255]), c.lands * kRate + 255);
        // One cycle has been heard, so the position is 256 frames, or 0.032 s, beyond the landing
        // point.
        EXPECT_NEAR(voice.played_seconds(), c.lands + 256.0 / kRate, 1e-9);
    }
}

TEST(MusicVoiceStream, SeekingPlaysOutTheQueueThenContinuesAtTheTarget) {
    constexpr int kRate = 8000;
    TempDir dir;
    write_marked_wav(dir / "long.wav", kRate, 30 * kRate);
    MusicVoice voice(dir / "long.wav", kRate);
    // With the queue full, blocks from the start of the file are certain to be waiting when the
    // seek arrives, and these must still be heard.
    ASSERT_TRUE(eventually([&] { return voice.queued_items() == READER_QUEUE_MAX; }));
    voice.seek_to(20.0);
    Deck deck(voice, 256, kRate);
    std::vector<float> out;
    // Ten blocks of output, which has to be more than the queued blocks so that the target is
    // reached.
    for (int i = 0; i < 16 * 10; ++i) {
        ASSERT_TRUE(deck.cycle());
        out.insert(out.end(), deck.master.begin(), deck.master.end());
    }
    // Straight from 0 up to a block boundary, then straight on from 20 s.
    std::size_t jump = 0;
    // `jump` stays 0 while frames still match their own number. The first that does not marks the
    // seek, and from there each frame must count on from 160000, which is 20 s at 8000 Hz.
    for (std::size_t f = 0; f < out.size() / 2; ++f) {
        const double pos = mark_position(&out[2 * f]);
        if (jump == 0 && pos != static_cast<double>(f)) jump = f;
        if (jump != 0) {
            ASSERT_EQ(pos, 20.0 * kRate + static_cast<double>(f - jump)) << f;
        }
    }
    ASSERT_NE(jump, 0u);
    // The seek takes effect between blocks, so a queued block is never cut in the middle.
    EXPECT_EQ(jump % READER_CHUNK_OUT, 0u);
}

// The file lasts 1.125 s and the start is at 100 s. After landing on the last frame nothing is
// left to play, because the final two frames only serve as lookahead, so one cycle ends the voice
// in silence and without an error.
TEST(MusicVoiceStream, SeekingPastTheEndLandsOnTheLastFrameAndFinishes) {
    TempDir dir;
    write_marked_wav(dir / "short.wav", 8000, 9000);
    MusicVoice voice(dir / "short.wav", 8000, MusicVoice::Options{.start_at = 100.0});
    Deck deck(voice, 256, 8000);
    ASSERT_TRUE(deck.cycle());
    EXPECT_TRUE(voice.finished());
    EXPECT_FALSE(voice.error_text().has_value());
    for (float s : deck.master) ASSERT_EQ(s, 0.0f);
}

TEST(MusicVoiceStream, FailuresEndTheVoiceWithLibsndfilesMessage) {
    TempDir dir;
    {
        // The enclosing braces close the stream, so the text is written out before a voice opens
        // the file.
        std::ofstream text(dir / "notes.wav");
        text << "these are not the samples you are looking for\n";
    }
    // A valid header with zero frames: it opens without trouble, so it has to end like a song that
    // has finished.
    write_wav(dir / "empty.wav", 44100, 2, 0, noise);
    struct Case {
        const char* name;
        std::filesystem::path path;
        bool error;
    };
    const Case cases[] = {
        {"not an audio file", dir / "notes.wav", true},
        {"missing file", dir / "gone.wav", true},
        {"empty file finishes without an error", dir / "empty.wav", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string expected;
        SF_INFO info{};
        // sf_strerror(nullptr) returns the library's global message about the last failed open. It
        // is read before the voice exists, so the voice's own attempt on another thread cannot
        // replace it.
        SNDFILE* probe = sf_open(c.path.c_str(), SFM_READ, &info);
        if (probe == nullptr)
            expected = sf_strerror(nullptr);
        else
            sf_close(probe);

        MusicVoice voice(c.path, 44100);
        EXPECT_EQ(voice.label(), c.path.stem().string());
        // Once the reader is done, everything it will queue is there, so a single cycle is enough
        // to reach the end.
        ASSERT_TRUE(eventually([&] { return voice.reader_done(); }));
        Deck deck(voice, 256, 44100);
        ASSERT_TRUE(deck.cycle());
        EXPECT_TRUE(voice.finished());
        // Ending on a failure or an empty file must not look like a stop that the user asked for.
        EXPECT_FALSE(voice.user_stopped());
        for (float s : deck.master) ASSERT_EQ(s, 0.0f);
        if (c.error) {
            ASSERT_TRUE(voice.error_text().has_value());
            EXPECT_FALSE(expected.empty());
            EXPECT_EQ(*voice.error_text(), expected);
        } else {
            EXPECT_FALSE(voice.error_text().has_value());
        }
    }
}

TEST(MusicVoiceStream, AReaderThatFallsBehindOnlyLeavesSilence) {
    // The render side runs flat out, never waiting: whenever the queue is empty the cycle is
    // (partly) silent, but every frame that is played is the next one of the file.
    TempDir dir;
    constexpr std::size_t kFrames = 100000;
    write_marked_wav(dir / "song.wav", 44100, kFrames);
    MusicVoice voice(dir / "song.wav", 44100);
    Deck deck(voice, 256, 44100);
    std::int64_t expect = 0;
    int silent_cycles = 0;
    // The cap keeps the test from running forever if the voice never finishes.
    for (int i = 0; i < 1'000'000 && !voice.finished(); ++i) {
        deck.cycle(false);
        bool any = false;
        for (std::size_t f = 0; f < 256; ++f) {
            const float* frame = &deck.master[2 * f];
            // The right channel tells silence from music, since the left one is also 0 at the
            // file's first frame. Silent frames do not advance `expect`, so a frame dropped during
            // a gap shows up as a wrong position.
            if (frame[1] == 0.0f) {
                ASSERT_EQ(frame[0], 0.0f);
                continue;
            }
            any = true;
            ASSERT_EQ(frame[1], MARK_LEVEL);
            ASSERT_EQ(mark_position(frame), static_cast<double>(expect)) << "cycle " << i;
            ++expect;
        }
        if (!any) ++silent_cycles;
    }
    EXPECT_TRUE(voice.finished());
    // All frames but the two used for lookahead were heard, so running dry cost time and no music.
    EXPECT_EQ(expect, static_cast<std::int64_t>(kFrames) - 2);
    // Recorded and not asserted, because the number depends on how fast the machine reads and
    // renders.
    RecordProperty("silent_cycles", silent_cycles);
}

TEST(MusicVoiceStream, RoutingGainsAndThePitchFadeGain) {
    struct Case {
        const char* name;
        bool single;
        double master, monitor, gain;
        float expect_master, expect_monitor;  // the 0.5 right channel after mixing
    };
    // Each expectation is 0.5 times the bus gain times the fade gain: the third row gives 0.5 *
    // 1.0 * 0.5 = 0.25 on the monitor. On a single output the larger of the two gains counts once,
    // so 0.5 and 0.25 give 0.25, not the 0.375 of their sum.
    const Case cases[] = {
        {"both buses at unity", false, 1.0, 1.0, 1.0, 0.5f, 0.5f},
        {"each bus at its own gain", false, 0.5, 0.25, 1.0, 0.25f, 0.125f},
        {"monitor only, pitch fade at half", false, 0.0, 1.0, 0.5, 0.0f, 0.25f},
        {"single output takes the stronger gain once", true, 0.5, 0.25, 1.0, 0.25f, 0.0f},
        {"single output of a monitor-only voice", true, 0.0, 1.0, 1.0, 0.5f, 0.0f},
    };
    TempDir dir;
    write_marked_wav(dir / "song.wav", 44100, 20000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MusicVoice voice(dir / "song.wav", 44100,
                         MusicVoice::Options{.route_master = c.master, .route_monitor = c.monitor});
        Deck deck(voice, 256, 44100);
        // Rendering below is done by hand, without the deck's cycle, so a block has to be queued
        // before the first call.
        ASSERT_TRUE(deck.wait_ready());
        // Buses already carry other sound; the voice adds to it.
        std::vector<float> master(512, 0.125f), monitor(512, 0.125f);
        if (c.single)
            voice.render_single(master.data(), 256, c.gain, deck.dt());
        else
            voice.render(master.data(), monitor.data(), 256, c.gain, deck.dt());
        for (std::size_t f = 0; f < 256; ++f) {
            // The values are sums of powers of two, which floats add exactly, so equality is a
            // fair test.
            ASSERT_EQ(master[2 * f + 1], 0.125f + c.expect_master) << f;
            ASSERT_EQ(monitor[2 * f + 1], 0.125f + c.expect_monitor) << f;
        }
        // The fade gain passed to render must not leak into the stored routing.
        EXPECT_EQ(voice.route_master(), c.master);
        EXPECT_EQ(voice.route_monitor(), c.monitor);
    }
}

TEST(MusicVoiceStream, AnUnroutedVoiceOnASingleOutputIsNeverRendered) {
    TempDir dir;
    // 1000 frames fit in one reader block, which makes the expected queue length exact.
    write_marked_wav(dir / "tiny.wav", 44100, 1000);
    MusicVoice voice(dir / "tiny.wav", 44100,
                     MusicVoice::Options{.route_master = 0.0, .route_monitor = 0.0});
    ASSERT_TRUE(eventually([&] { return voice.reader_done(); }));
    const std::size_t queued = voice.queued_items();
    EXPECT_EQ(queued, 2u);  // the file's only block and the end marker
    std::vector<float> bus(512, 0.0f);
    for (int i = 0; i < 100; ++i) voice.render_single(bus.data(), 256, 1.0, 256.0 / 44100);
    // An unrouted voice takes nothing from its queue, so it neither advances nor ends, however
    // many cycles pass.
    EXPECT_FALSE(voice.finished());
    EXPECT_EQ(voice.queued_items(), queued);
    for (float s : bus) ASSERT_EQ(s, 0.0f);
    // Routed again, it plays and ends.
    voice.set_routing(1.0, 0.0);
    voice.render_single(bus.data(), 256, 1.0, 256.0 / 44100);
    // The bus was still zero before this render, so the right sample of the first frame is exactly
    // the voice's own. Later renders add to what is there, which is why just this one is compared.
    EXPECT_EQ(bus[1], MARK_LEVEL);
    // The 998 playable frames need four cycles of 256, so ten are enough to reach the end marker.
    for (int i = 0; i < 10 && !voice.finished(); ++i)
        voice.render_single(bus.data(), 256, 1.0, 256.0 / 44100);
    EXPECT_TRUE(voice.finished());
}

TEST(MusicVoiceStream, TheReaderThreadIsNamedAfterTheLabel) {
#if defined(__linux__)
    TempDir dir;
    // Nothing plays this voice, and the file makes more blocks than the queue holds, so the reader
    // is still alive, waiting for room, while its name is looked up.
    write_marked_wav(dir / "Tune.wav", 44100, 50000);
    MusicVoice voice(dir / "Tune.wav", 44100);
    EXPECT_EQ(voice.label(), "Tune");
    bool found = false;
    ASSERT_TRUE(eventually([&] {
        // Linux lists each thread of the process as a directory here, with its name in comm. The
        // kernel keeps at most 15 characters, and music-Tune fits. The search is repeated because
        // a new thread may not have its name yet.
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            if (name == "music-Tune") found = true;
        }
        return found;
    }));
#else
    GTEST_SKIP() << "thread names are read from /proc";
#endif
}

}  // namespace
}  // namespace quorvel::test
