// Tags read in the background: each kind of file with what TagLib wrote into it, a file with no
// tags and one TagLib cannot read, and the cache: a restart opens nothing, a changed file is read
// again, a damaged cache counts as empty.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "aac_encoder.h"
#include "audio/media/tag_reader.h"
#include "eventually.h"
#include "temp_dir.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

// Writes a stereo 44.1 kHz sine of the given length and hands the path back, so a call can stand
// inside another, as in read_tags(tone(...)). The frame count is rounded, not cut off: 2.0 seconds
// give 88200 frames, which the duration checks below depend on.
std::filesystem::path tone(const std::filesystem::path& path, double seconds, int format) {
    write_wav(
        path, 44100, 2, static_cast<std::size_t>(std::lround(seconds * 44100)),
        [](std::size_t f, int) { return 0.2f * static_cast<float>(std::sin(0.03 * double(f))); },
        format);
    return path;
}

// Fills the five plain fields and leaves the duration and the ReplayGain values unset, so a test
// that wants a gain has to set it on the result.
TrackTags tags_of(std::string artist, std::string title, std::string album, std::string genre,
                  int year) {
    TrackTags t;
    t.artist = std::move(artist);
    t.title = std::move(title);
    t.album = std::move(album);
    t.genre = std::move(genre);
    t.year = year;
    return t;
}

// Writes the tags with TagLib itself, so read_tags is checked against what another writer stored.
// The asserts need a void function and leave only this helper: after a failure here the calling
// test runs on.
void tag(const std::filesystem::path& path, const TrackTags& t) {
    TagLib::FileRef file(path.c_str());
    ASSERT_FALSE(file.isNull()) << path;
    TagLib::Tag* tag = file.tag();
    // The encoding has to be named: TagLib takes a std::string as Latin-1 by default, and the
    // accented names would be stored garbled.
    tag->setArtist(TagLib::String(t.artist, TagLib::String::UTF8));
    tag->setTitle(TagLib::String(t.title, TagLib::String::UTF8));
    tag->setAlbum(TagLib::String(t.album, TagLib::String::UTF8));
    tag->setGenre(TagLib::String(t.genre, TagLib::String::UTF8));
    tag->setYear(static_cast<unsigned>(t.year));
    // The gain serves only as a switch. The texts written are fixed, so a test that sets
    // track_gain must expect -6.52, 0.987654 and +1.50. No album peak is written, which lets the
    // test see that a missing value stays unset.
    if (t.track_gain) {
        // Starts from the properties already there, with the artist and title set above, because
        // setProperties takes the map as the complete set.
        TagLib::PropertyMap map = file.file()->properties();
        map.replace("REPLAYGAIN_TRACK_GAIN", TagLib::String("-6.52 dB"));
        map.replace("REPLAYGAIN_TRACK_PEAK", TagLib::String("0.987654"));
        map.replace("REPLAYGAIN_ALBUM_GAIN", TagLib::String("+1.50 dB"));
        file.file()->setProperties(map);
    }
    // The setters change only the object in memory; the file on disk changes here.
    ASSERT_TRUE(file.save()) << path;
}

TEST(TagReader, EachKindOfFileGivesWhatWasWrittenAndOthersGiveNone) {
    TempDir dir;
    TrackTags full = tags_of("Sigur Rós", "Hoppípolla", "Takk…", "Post-rock", 2005);
    full.track_gain = -6.52;
    const struct {
        const char* file;
        int format;
        bool replay_gain;  // RIFF INFO has no place for it
    } cases[] = {
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"b.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
        {"c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, false},
    };
    for (const auto& c : cases) {
        const auto path = tone(dir / c.file, 2.0, c.format);
        TrackTags written = full;
        // Without a gain, tag() skips the ReplayGain block for the WAV case.
        if (!c.replay_gain) written.track_gain.reset();
        tag(path, written);
        const auto read = read_tags(path);
        ASSERT_TRUE(read) << c.file;
        EXPECT_EQ(read->artist, full.artist) << c.file;
        EXPECT_EQ(read->title, full.title) << c.file;
        EXPECT_EQ(read->album, full.album) << c.file;
        EXPECT_EQ(read->genre, full.genre) << c.file;
        EXPECT_EQ(read->year, 2005) << c.file;
        // The fallback of -1 lies outside the tolerance, so a missing duration fails the check
        // instead of reading an empty optional. The zeros in the gain checks do the same.
        EXPECT_NEAR(read->duration.value_or(-1), 2.0, 0.01) << c.file;
        if (c.replay_gain) {
            EXPECT_NEAR(read->track_gain.value_or(0), -6.52, 1e-9) << c.file;
            EXPECT_NEAR(read->track_peak.value_or(0), 0.987654, 1e-9) << c.file;
            EXPECT_NEAR(read->album_gain.value_or(0), 1.5, 1e-9) << c.file;
            EXPECT_EQ(read->album_peak, std::nullopt) << c.file;
        }
    }
    const auto m4a = dir / "d.m4a";
    ASSERT_EQ(write_aac_tone(m4a, AacContainer::m4a, 44100, 3.0), "");
    tag(m4a, full);
    EXPECT_EQ(read_tags(m4a).value_or(TrackTags{}).title, full.title);

    // Untagged, not audio at all, and gone.
    const auto plain = read_tags(tone(dir / "plain.wav", 1.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // An audio file without tags still gives a result, with its duration. A file that is not audio
    // gives a default TrackTags, and only a missing file gives nullopt.
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->artist.empty() && plain->title.empty());
    EXPECT_NEAR(plain->duration.value_or(-1), 1.0, 0.01);
    std::ofstream(dir / "junk.mp3") << "not audio at all";
    EXPECT_EQ(read_tags(dir / "junk.mp3"), TrackTags{});
    EXPECT_EQ(read_tags(dir / "missing.flac"), std::nullopt);
}

TEST(TagReader, TheCacheIsHitAfterARestartMissedForAChangedFileAndEmptyWhenDamaged) {
    TempDir dir;
    std::vector<std::string> paths;
    // A different artist in each file shows up any mix-up between paths.
    for (int i = 0; i < 4; ++i) {
        const auto path =
            tone(dir / (std::to_string(i) + ".flac"), 1.0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
        tag(path, tags_of("Artist " + std::to_string(i), "Title", "", "", 0));
        paths.push_back(path.string());
    }
    const auto cache_file = dir / "tags.json";
    // Stands for one run of the program: cache and reader are made anew and die at the end, so
    // only the files on disk carry over to the next call. Waiting for both conditions comes first,
    // since the count of opened files means nothing while work is pending.
    const auto read_all = [&](std::size_t expect_opened) {
        // Loaded by the worker, as the program does, not by the caller.
        auto cache = std::make_shared<TagCache>(cache_file, false);
        TagReader reader(cache);
        reader.enqueue(paths);
        ASSERT_TRUE(eventually([&] { return reader.pending() == 0 && cache->loaded(); }));
        EXPECT_EQ(reader.files_opened(), expect_opened);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(reader.tags(paths[i]).value_or(TrackTags{}).artist,
                      "Artist " + std::to_string(i));
    };
    read_all(4);
    read_all(0);                                                  // a restart opens nothing
    // The artist stays the same, so the check in read_all still holds; just this one of the four
    // files has to be opened again.
    tag(paths[1], tags_of("Artist 1", "Title", "Album", "", 0));  // changed: read again
    read_all(1);
    for (const char* damage : {"{\"files\": {\"", "[1, 2, 3]", ""}) {
        // The temporary stream closes at the end of the statement, so the damage is on disk before
        // the next run loads it. Four files opened each time also shows that the previous run's
        // good cache was really replaced.
        std::ofstream(cache_file, std::ios::trunc) << damage;
        read_all(4);
    }
    // The cache file is whole again after the damaged one.
    EXPECT_EQ(TagCache(cache_file).size(), 4u);
}

}  // namespace
}  // namespace quorvel::test
