// Music voices streaming AAC and M4A files: the same samples as a straight decode at the same
// rate, loops that wrap without a seam, jumps that land on their frame, and a cut file.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>

#include "aac_test_support.h"
#include "temp_dir.h"
#include "test_music_voice_support.h"

namespace quorvel::test {
namespace {

// A straight decode of the whole file, brought to stereo as the voice brings it.
std::vector<float> straight_stereo(const std::filesystem::path& path) {
    OpenedAudioFile opened = open_audio_file(path);
    EXPECT_NE(opened.reader, nullptr) << opened.error;
    // EXPECT_NE lets the function run on, so this return keeps a failed open from reaching the
    // null reader. The caller then gets an empty vector.
    if (!opened.reader) return {};
    const int channels = opened.reader->channels();
    const auto raw = read_straight(*opened.reader);
    std::vector<float> stereo;
    // The result is interleaved left and right. A mono frame goes into both sides, so raw[5]
    // becomes samples 10 and 11; with more than two channels only the first two are kept.
    for (std::size_t f = 0; f < raw.size() / channels; ++f) {
        stereo.push_back(raw[f * channels]);
        stereo.push_back(raw[f * channels + (channels > 1 ? 1 : 0)]);
    }
    return stereo;
}

TEST(MusicVoiceAac, SameRateOutputIsAStraightDecodeBitForBit) {
    struct Case {
        const char* name;
        AacContainer container;
        const char* file;
        int channels;
        std::size_t block;
    };
    const Case cases[] = {
        {"M4A, 256-frame cycles", AacContainer::m4a, "song.m4a", 2, 256},
        {"M4A with the index in front, cycles longer than a block", AacContainer::m4a_fast,
         "fast.m4a", 2, 5000},
        {"mono ADTS, cycles that do not divide a block", AacContainer::adts, "mono.aac", 1, 441},
    };
    constexpr std::size_t kFrames = 3 * READER_CHUNK_OUT + 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / c.file;
        write_known_aac(path, c.container, 44100, c.channels, kFrames);
        // The reference comes from the encoded file, not the signal fed to the encoder: AAC is
        // lossy, so only another decode can match bit for bit.
        const auto reference = straight_stereo(path);
        const std::size_t frames = reference.size() / 2;
        ASSERT_GT(frames, 2 * READER_CHUNK_OUT);

        // File and voice both run at 44100 Hz, so no rate conversion stands between the two
        // decodes and exact equality can be asked for.
        MusicVoice voice(path, 44100);
        Deck deck(voice, c.block, 44100);
        std::vector<float> out;
        deck.play_out(out, 1000);
        ASSERT_TRUE(voice.finished());
        EXPECT_FALSE(voice.error_text().has_value());

        // The last two frames of a file only serve as lookahead.
        const std::size_t played = frames - 2;
        ASSERT_GE(out.size(), 2 * played);
        std::size_t mismatches = 0;
        std::size_t first = 0;
        // The counter is only touched on a differing sample and is zero only for the first, so
        // first keeps the earliest one. Halving turns a sample index into a frame: sample 7 lies
        // in frame 3.
        for (std::size_t i = 0; i < 2 * played; ++i)
            if (out[i] != reference[i] && mismatches++ == 0) first = i / 2;
        EXPECT_EQ(mismatches, 0u) << "first at frame " << first;
        // The last cycle may run past the end of the music, and whatever it holds beyond that must
        // be silence.
        for (std::size_t i = 2 * played; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
        // The position counts music frames only, not the silence that fills up the last cycle.
        EXPECT_DOUBLE_EQ(voice.played_seconds(), static_cast<double>(played) / 44100.0);
    }
}

TEST(MusicVoiceAac, AWholeFileLoopWrapsBitForBit) {
    TempDir dir;
    const auto path = dir / "loop.m4a";
    write_known_aac(path, AacContainer::m4a, 44100, 2, 20000);
    const auto reference = straight_stereo(path);
    const std::size_t frames = reference.size() / 2;
    MusicVoice voice(path, 44100, {.loop = true});
    Deck deck(voice, 256, 44100);
    std::vector<float> out;
    // 250 cycles of 256 frames give 64000 frames, enough for the output to cross the loop point at
    // least twice.
    for (int i = 0; i < 250; ++i) {
        ASSERT_TRUE(deck.cycle());
        out.insert(out.end(), deck.master.begin(), deck.master.end());
    }
    EXPECT_FALSE(voice.finished());
    ASSERT_GT(out.size() / 2, 2 * frames);
    std::size_t mismatches = 0;
    std::size_t first = 0;
    for (std::size_t f = 0; f < out.size() / 2; ++f) {
        // The modulus is the full frame count: unlike in a single play, the last two frames are
        // heard too before frame 0 follows.
        const std::size_t src = f % frames;
        if ((out[2 * f] != reference[2 * src] || out[2 * f + 1] != reference[2 * src + 1]) &&
            mismatches++ == 0)
            first = f;
    }
    EXPECT_EQ(mismatches, 0u) << "first at output frame " << first;
}

TEST(MusicVoiceAac, AStartAtTenSecondsPlaysWhatAStraightDecodeHasThere) {
    TempDir dir;
    constexpr int kRate = 44100;
    for (auto [container, file] :
         {std::pair{AacContainer::m4a, "cue.m4a"}, std::pair{AacContainer::adts, "cue.aac"}}) {
        SCOPED_TRACE(file);
        const auto path = dir / file;
        write_known_aac(path, container, kRate, 2, 12 * kRate);
        const auto reference = straight_stereo(path);
        MusicVoice voice(path, kRate, {.start_at = 10.0});
        Deck deck(voice, 4096, kRate);
        ASSERT_TRUE(deck.cycle());
        // The position is in file time, so one cycle after the start it reads 10 s plus 4096
        // frames, about 10.093 s.
        EXPECT_NEAR(voice.played_seconds(), 10.0 + 4096.0 / kRate, 1e-9);
        // Matches the straight decode best exactly at 10 s, and sounds the same there.
        EXPECT_EQ(best_lag(deck.master, reference, 2, 1, 10 * kRate, AAC_FRAME, 0, 2048),
                  10 * kRate);
        // AAC frames overlap their neighbours, so a decode begun mid-file is held to a tolerance,
        // not to equality. Ten seconds of stereo are 20 * kRate samples.
        float worst = 0.0f;
        for (std::size_t i = 0; i < deck.master.size(); ++i)
            worst = std::max(worst, std::fabs(deck.master[i] - reference[20 * kRate + i]));
        EXPECT_LT(worst, 5e-3f);
    }
}

TEST(MusicVoiceAac, ACutM4aFileEndsTheVoiceWithASentence) {
    TempDir dir;
    const auto path = dir / "cut.m4a";
    ASSERT_EQ(write_aac(path, AacContainer::m4a, 44100, 2, known_signal(44100, 2, 44100)), "");
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    SF_INFO info{};
    ASSERT_EQ(sf_open(path.c_str(), SFM_READ, &info), nullptr);
    // With no handle, libsndfile reports the last failed open. The text must be read before the
    // voice exists, since its reader opens files too.
    const std::string expected = sf_strerror(nullptr);

    MusicVoice voice(path, 44100);
    // Waiting for the reader means the failure is already recorded when the single cycle below
    // runs.
    ASSERT_TRUE(eventually([&] { return voice.reader_done(); }));
    Deck deck(voice, 256, 44100);
    ASSERT_TRUE(deck.cycle());
    EXPECT_TRUE(voice.finished());
    ASSERT_TRUE(voice.error_text().has_value());
    EXPECT_EQ(*voice.error_text(), expected);
    for (float s : deck.master) ASSERT_EQ(s, 0.0f);
}

}  // namespace
}  // namespace quorvel::test
