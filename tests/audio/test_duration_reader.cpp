// Lengths read from headers in the background: each kind of file, one that cannot tell its
// length, the cache across a restart (nothing opened again), a file replaced since, and a caller
// that never waits for a stalled disk.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>

#include "aac_encoder.h"
#include "audio/media/duration_reader.h"
#include "eventually.h"
#include "stalled_disk.h"
#include "temp_dir.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Rounds seconds * rate to whole frames, so 2.5 s at 44100 Hz is exactly 110250 frames and the
// tests can compare lengths to within 1e-9.
std::filesystem::path tone(const std::filesystem::path& path, double seconds, int rate = 44100,
                           int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) {
    write_wav(
        path, rate, 2, static_cast<std::size_t>(std::lround(seconds * rate)),
        [](std::size_t f, int) { return 0.2f * static_cast<float>(std::sin(0.03 * double(f))); },
        format);
    return path;
}

TEST(DurationReader, EachKindOfFileTellsItsLengthAndOneThatCannotHasNone) {
    TempDir dir;
    const auto wav = tone(dir / "a.wav", 2.5);
    const auto flac = tone(dir / "b.flac", 1.25, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const auto m4a = dir / "c.m4a";
    ASSERT_EQ(write_aac_tone(m4a, AacContainer::m4a, 44100, 3.0), "");
    const auto whole = tone(dir / "whole.ogg", 3.0, 44100, SF_FORMAT_OGG | SF_FORMAT_VORBIS);
    const auto cut = dir / "cut.ogg";
    std::filesystem::copy_file(whole, cut);
    // Half the bytes keep the Ogg headers but lose the last page, whose position tells the total
    // length.
    std::filesystem::resize_file(cut, std::filesystem::file_size(whole) / 2);
    std::ofstream(dir / "junk.wav") << "not audio";

    // A missing length becomes -1 here, so it fails the comparison instead of throwing.
    EXPECT_NEAR(read_duration(wav).value_or(-1), 2.5, 1e-9);
    EXPECT_NEAR(read_duration(flac).value_or(-1), 1.25, 1e-9);
    // An AAC packet holds 1024 frames, about 0.023 s at 44100 Hz, so the tolerance leaves room for
    // a length counted in whole packets.
    EXPECT_NEAR(read_duration(m4a).value_or(-1), 3.0, 0.03);
    EXPECT_NEAR(read_duration(whole).value_or(-1), 3.0, 1e-9);
    // Cut short, it claims the most frames there can be: no length rather than a wrong one.
    EXPECT_EQ(read_duration(cut), std::nullopt);
    EXPECT_EQ(read_duration(dir / "junk.wav"), std::nullopt);
    EXPECT_EQ(read_duration(dir / "missing.wav"), std::nullopt);
}

TEST(DurationReader, ARestartOpensNothingAgainButAFileReplacedSince) {
    TempDir dir;
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i)
        paths.push_back(tone(dir / (std::to_string(i) + ".wav"), 1.0 + i).string());
    {
        // The scope ends this reader and cache before a second cache loads the same JSON file,
        // which is all that carries over.
        auto cache = std::make_shared<DurationCache>(dir / "durations.json");
        DurationReader reader(cache);
        reader.enqueue(paths);
        ASSERT_TRUE(eventually([&] { return reader.pending() == 0; }));
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(reader.length(paths[i]).value_or(-1), 1.0 + i, 1e-9);
        EXPECT_EQ(reader.files_opened(), 5u);
    }
    tone(paths[2], 9.0);  // replaced: another size
    auto cache = std::make_shared<DurationCache>(dir / "durations.json");
    // The replaced file's old entry still counts, because its stamp is compared only when that
    // path is looked up.
    EXPECT_EQ(cache->size(), 5u);
    DurationReader reader(cache);
    // Known at once from the file, before the worker looked.
    EXPECT_NEAR(reader.length(paths[0]).value_or(-1), 1.0, 1e-9);
    reader.enqueue(paths);
    ASSERT_TRUE(eventually([&] { return reader.pending() == 0; }));
    // Four stamps still match, so only paths[2], now 9 s instead of 3 s, is opened by this reader.
    EXPECT_EQ(reader.files_opened(), 1u);
    EXPECT_NEAR(reader.length(paths[2]).value_or(-1), 9.0, 1e-9);
}

TEST(DurationReader, CallersNeverWaitForAStalledDiskNorDoesTheEnd) {
    TempDir dir;
    const auto stuck = tone(dir / "stalled.wav", 1.0).string();
    StalledDisk disk({FileAccess::open});
    auto cache = std::make_shared<DurationCache>(dir / "durations.json");
    auto reader = std::make_unique<DurationReader>(cache);
    reader->enqueue({stuck});
    // Without this wait the checks below could run before the worker is held in its open call.
    ASSERT_TRUE(eventually([&] { return disk.stuck() == 1; }));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(reader->length(stuck), std::nullopt);
    // The file being read still counts as pending.
    EXPECT_EQ(reader->pending(), 1u);
    // Destroys the reader while its worker is stuck, so the time measured below covers the lookup
    // and the shutdown together.
    reader.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, Worker::DEFAULT_DEADLINE + 1s);
    disk.release();
    // The stuck worker may outlive the reader and keep its share of the cache. A count of 1 means
    // only this test still holds it, so the directory is not removed under a running worker.
    EXPECT_TRUE(eventually([&] { return cache.use_count() == 1; }));
}

TEST(DurationCache, ADamagedFileCountsAsEmptyAndADamagedEntryAsUnread) {
    TempDir dir;
    // The first text breaks off mid-object and yields nothing. In the second, /a.wav is kept,
    // while a negative length and a bare number are dropped, leaving 1.
    const std::pair<const char*, std::size_t> cases[] = {
        {"{\"files\": {", 0},
        {R"({"files": {"/a.wav": {"size": 4, "modified_ns": 5, "seconds": 12.5}, )"
         R"("/b.wav": {"size": 4, "modified_ns": 5, "seconds": -1}, "/c.wav": 7}})",
         1},
    };
    for (const auto& [text, entries] : cases) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the cache loads it.
        std::ofstream(dir / "durations.json", std::ios::trunc) << text;
        DurationCache cache(dir / "durations.json");
        EXPECT_EQ(cache.size(), entries) << text;
        cache.store("/d.wav", FileStamp{1, 2}, 3.0);
        ASSERT_TRUE(cache.save());
        // A new cache for each lookup proves that the value came from the saved file, not from
        // memory.
        EXPECT_EQ(DurationCache(dir / "durations.json").find("/d.wav", FileStamp{1, 2}), 3.0);
        EXPECT_EQ(DurationCache(dir / "durations.json").find("/d.wav", FileStamp{1, 3}),
                  std::nullopt);
    }
}

}  // namespace
}  // namespace quorvel::test
