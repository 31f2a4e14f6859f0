// The file readers on their own: AAC in ADTS and MP4 against the signal it was made from (length,
// alignment, seeking), damaged and foreign files, and readers on several threads at once.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <thread>

#include "aac_test_support.h"
#include "audio/media/ffmpeg_reader.h"
#include "temp_dir.h"

namespace quorvel::test {
namespace {

struct Layout {
    const char* name;
    AacContainer container;
    const char* file;
};
const Layout kLayouts[] = {
    {"ADTS", AacContainer::adts, "song.aac"},
    {"M4A", AacContainer::m4a, "song.m4a"},
    {"M4A, index in front", AacContainer::m4a_fast, "fast.m4a"},
};

TEST(AacReader, DecodesTheWholeRecordingAlignedWithItsSource) {
    struct Shape {
        int rate;
        int channels;
        std::size_t frames;
    };
    // Lengths that end inside a codec frame, so that the padding has to go.
    const Shape shapes[] = {{44100, 2, 3 * 44100 + 123}, {48000, 1, 2 * 48000 + 1000}};
    TempDir dir;
    for (const Layout& layout : kLayouts) {
        for (const Shape& shape : shapes) {
            SCOPED_TRACE(testing::Message() << layout.name << ", " << shape.rate << " Hz, "
                                            << shape.channels << " channel(s)");
            const auto path = dir / (std::to_string(shape.rate) + layout.file);
            const auto source =
                write_known_aac(path, layout.container, shape.rate, shape.channels, shape.frames);
            OpenedAudioFile opened = open_audio_file(path);
            ASSERT_NE(opened.reader, nullptr) << opened.error;
            AudioFileReader& reader = *opened.reader;
            EXPECT_EQ(reader.sample_rate(), shape.rate);
            ASSERT_EQ(reader.channels(), shape.channels);
            const auto length = static_cast<double>(shape.frames);
            EXPECT_NEAR(static_cast<double>(reader.frames()), length, double(AAC_FRAME));

            const auto decoded = read_straight(reader);
            EXPECT_FALSE(reader.error().has_value());
            const auto ch = static_cast<std::size_t>(shape.channels);
            EXPECT_EQ(static_cast<std::int64_t>(decoded.size() / ch), reader.frames());

            // No priming in front: the tone lines up sample for sample.
            EXPECT_GT(correlation(source, decoded, ch, 0, 0, 0, shape.frames), 0.99);
            if (ch == 2) {
                EXPECT_GT(correlation(source, decoded, ch, 1, 0, 0, shape.frames), 0.99);
                // The chord matches best unshifted, within more than the usual priming.
                EXPECT_EQ(best_lag(source, decoded, ch, 1, 0, 2200, shape.frames / 2, 8192), 0);
            }
        }
    }
}

TEST(AacReader, SeeksLandOnTheFrameAStraightDecodeHasThere) {
    constexpr int kRate = 44100;
    constexpr std::size_t kFrames = 12 * kRate;
    TempDir dir;
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(layout.name);
        const auto path = dir / layout.file;
        write_known_aac(path, layout.container, kRate, 2, kFrames);
        OpenedAudioFile straight = open_audio_file(path);
        ASSERT_NE(straight.reader, nullptr) << straight.error;
        const auto reference = read_straight(*straight.reader);
        const auto total = static_cast<std::int64_t>(reference.size() / 2);

        OpenedAudioFile opened = open_audio_file(path);
        ASSERT_NE(opened.reader, nullptr);
        AudioFileReader& reader = *opened.reader;
        // Jumps far and near, forwards and backwards, as hot cues, loops and lookback make them.
        const std::int64_t targets[] = {10 * kRate,    10 * kRate - 4, 3 * kRate, 0,         777,
                                        6 * kRate + 5, total - 100,    5,         10 * kRate};
        std::vector<float> got(2 * 4096);
        for (std::int64_t target : targets) {
            SCOPED_TRACE(testing::Message() << "seek to frame " << target);
            ASSERT_TRUE(reader.seek(target)) << reader.error().value_or("");
            const std::int64_t n = reader.read(got.data(), 4096);
            ASSERT_EQ(n, std::min<std::int64_t>(4096, total - target));
            const std::vector<float> piece(got.begin(), got.begin() + 2 * n);
            // Where the piece matches the straight decode best: exactly at the target.
            const auto span = static_cast<std::size_t>(std::min<std::int64_t>(n, 2048));
            EXPECT_EQ(best_lag(piece, reference, 2, 1, target, AAC_FRAME, 0, span), target);
            // The same sound, up to the noise a restarted decoder puts into noise-coded bands.
            float worst = 0.0f;
            for (std::int64_t i = 0; i < 2 * n; ++i)
                worst = std::max(worst, std::fabs(piece[i] - reference[2 * target + i]));
            EXPECT_LT(worst, 5e-3f);
        }
    }
}

TEST(AacReader, DamagedAndForeignFilesGiveASentenceNotACrash) {
    TempDir dir;
    const auto source = known_signal(2 * 44100, 2, 44100);
    for (const Layout& layout : kLayouts) {
        ASSERT_EQ(write_aac(dir / layout.file, layout.container, 44100, 2, source), "");
        std::filesystem::copy_file(dir / layout.file, dir / (std::string("cut-") + layout.file));
        std::filesystem::resize_file(dir / (std::string("cut-") + layout.file),
                                     std::filesystem::file_size(dir / layout.file) / 2);
    }
    { std::ofstream(dir / "notes.m4a") << "not audio at all\n"; }
    {
        std::ofstream out(dir / "noise.aac", std::ios::binary);
        std::mt19937 gen(7);
        for (int i = 0; i < 8192; ++i) out.put(static_cast<char>(gen()));
    }
    { std::ofstream out(dir / "empty.m4a"); }
    struct Case {
        const char* file;
        bool may_open;  // what is there may play, never more than the whole
    };
    const Case cases[] = {
        // FFmpeg writes an MP4's index after the sound: half a file has none.
        {"cut-song.m4a", false}, {"cut-fast.m4a", true}, {"cut-song.aac", true},
        {"notes.m4a", false},    {"noise.aac", false},   {"empty.m4a", false},
        {"missing.m4a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = dir / c.file;
        OpenedAudioFile opened = open_audio_file(path);
        if (!opened.reader) {
            // The sentence libsndfile gives for a file it cannot open.
            SF_INFO info{};
            ASSERT_EQ(sf_open(path.c_str(), SFM_READ, &info), nullptr);
            EXPECT_EQ(opened.error, sf_strerror(nullptr));
            EXPECT_FALSE(c.may_open);
            continue;
        }
        ASSERT_TRUE(c.may_open);
        const auto decoded = read_straight(*opened.reader);
        if (auto error = opened.reader->error()) {
            EXPECT_EQ(error->back(), '.') << *error;
        } else {
            EXPECT_GT(decoded.size(), 0u);
            EXPECT_LE(decoded.size(), source.size() + 2 * AAC_FRAME);
        }
    }
}

TEST(AacReader, ReadersOnSeveralThreadsAtOnceGetWhatOneAloneGets) {
    TempDir dir;
    const auto path = dir / "shared.m4a";
    write_known_aac(path, AacContainer::m4a, 48000, 2, 3 * 48000);
    { std::ofstream(dir / "notes.m4a") << "not audio at all\n"; }
    OpenedAudioFile alone = open_audio_file(path);
    ASSERT_NE(alone.reader, nullptr) << alone.error;
    const auto expected = read_straight(*alone.reader);
    // Files nobody can open, each with its own message, opened at the same time as the others.
    const std::filesystem::path refused[] = {dir / "notes.m4a", dir / "missing.m4a"};
    std::string refusals[2];
    for (int i = 0; i < 2; ++i) refusals[i] = open_audio_file(refused[i]).error;
    ASSERT_NE(refusals[0], refusals[1]);

    std::vector<std::vector<float>> results(4);
    std::vector<std::string> messages(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) {
                std::string error = open_audio_file(refused[(i + round) % 2]).error;
                if (error != refusals[(i + round) % 2]) messages[i] = error;
            }
            OpenedAudioFile opened = open_audio_file(path);
            if (!opened.reader) return;
            // Each thread jumps around first, as a music reader does, then reads from the top.
            opened.reader->seek(static_cast<std::int64_t>(48000 * (i + 1) / 2));
            std::vector<float> scratch(2 * 1000);
            opened.reader->read(scratch.data(), 1000);
            opened.reader->seek(0);
            results[i] = read_straight(*opened.reader);
        });
    }
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected);
    for (const auto& m : messages) EXPECT_EQ(m, "") << "a thread was told another file's message";
}

}  // namespace
}  // namespace quorvel::test
