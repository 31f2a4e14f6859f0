// The playback gain as a table, the loudness settings with their defaults, and the loudness
// cache file: stale entries, replaced files, damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "core/config.h"
#include "core/loudness.h"
#include "core/loudness_cache.h"
#include "temp_dir.h"
#include "text_file.h"

namespace quorvel::test {
namespace {

// Negated, this is the decibel level of pure silence, which the tables below use as a measured
// value.
constexpr double INF = std::numeric_limits<double>::infinity();

// The expected gain is the smaller of target minus loudness and ceiling minus true peak, with a
// boost capped at 12 dB. A measurement that is absent or cannot be used gives 0 dB.
TEST(LoudnessGain, Table) {
    struct Case {
        const char* name;
        // Written as integrated loudness, range, true peak; the range differs between rows but has
        // no part in the expected gain.
        std::optional<Loudness> measured;
        double target;
        double ceiling;
        double gain;
    };
    // For the limited boost, the target asks for -18 - (-26) = 8 dB, but the ceiling leaves only
    // -1 - (-6) = 5 dB. For the cut, +1 dB is asked and -1 - 0.4 = -1.4 dB is left, so the track
    // goes down.
    const Case cases[] = {
        {"unmeasured plays at unity", std::nullopt, -18.0, -1.0, 0.0},
        {"loud track comes down", Loudness{-8.0, 4.0, 0.5}, -18.0, -1.0, -10.0},
        {"quiet track goes up to the target", Loudness{-26.0, 6.0, -12.0}, -18.0, -1.0, 8.0},
        {"the ceiling limits the boost", Loudness{-26.0, 6.0, -6.0}, -18.0, -1.0, 5.0},
        {"the ceiling can turn a boost into a cut", Loudness{-17.0, 2.0, 0.4}, -16.0, -1.0, -1.4},
        {"at the target already", Loudness{-18.0, 3.0, -3.0}, -18.0, -1.0, 0.0},
        {"another target", Loudness{-14.0, 3.0, -1.0}, -23.0, -1.0, -9.0},
        {"silence has no loudness", Loudness{-INF, 0.0, -INF}, -18.0, -1.0, 0.0},
        {"no true peak is no measurement", Loudness{-30.0, 0.0, -INF}, -18.0, -1.0, 0.0},
        {"a level no sound has", Loudness{-200.0, 0.0, -40.0}, -18.0, -1.0, 0.0},
        {"a level above full scale", Loudness{40.0, 0.0, -1.0}, -18.0, -1.0, 0.0},
        {"a not-a-number peak", Loudness{-20.0, 0.0, NAN}, -18.0, -1.0, 0.0},
        {"the boost stops at 12 dB", Loudness{-40.0, 5.0, -30.0}, -18.0, -1.0, 12.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(gain_db(c.measured, c.target, c.ceiling), c.gain, 1e-9);
        // A not-a-number peak would fail the comparison below whatever the gain, so that row is
        // checked for its gain alone.
        if (c.measured && std::isfinite(c.measured->true_peak_dbtp)) {
            // Whatever the row expects, the peak after the gain must not pass the ceiling; the
            // small slack absorbs rounding.
            EXPECT_LE(c.measured->true_peak_dbtp + gain_db(c.measured, c.target, c.ceiling),
                      c.ceiling + 1e-9);
        }
    }
}

// Covers the step from decibels to the linear factor, and which of the two targets is used. The
// factor is 10^(dB/20): -12 brought to -18 is -6 dB, or 0.5011872336.
TEST(LoudnessGain, PlaybackGainFollowsTheSettings) {
    const Loudness loud{-12.0, 5.0, -2.0};
    struct Case {
        const char* name;
        LoudnessSettings settings;
        std::optional<Loudness> measured;
        LoudnessTarget target;
        double linear;
    };
    // The effect row changes only the effect target, so reading the track target by mistake would
    // give 0.501 instead of the factor for -12 dB, 0.251.
    const Case cases[] = {
        {"off by default", {}, loud, LoudnessTarget::track, 1.0},
        {"track target", {.enabled = true}, loud, LoudnessTarget::track, 0.5011872336},
        {"effect target",
         {.enabled = true, .effect_target = -24.0},
         loud,
         LoudnessTarget::effect,
         0.2511886432},
        {"unmeasured", {.enabled = true}, std::nullopt, LoudnessTarget::track, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(playback_gain(c.settings, c.measured, c.target), c.linear, 1e-9);
    }
}

// The expected texts use the true minus sign U+2212, not the ASCII hyphen, so a plain number
// format would not match.
TEST(LoudnessInformation, Lines) {
    struct Case {
        const char* name;
        std::optional<Loudness> measured;
        const char* line;
    };
    // Silence and a sound too short to measure both have a loudness of minus infinity; the true
    // peak tells them apart. A peak of -6 gives the second text, a peak of minus infinity the
    // first.
    const Case cases[] = {
        {"measured", Loudness{-14.2, 5.0, -0.3},
         "Loudness: \u221214.2 LUFS. True peak: \u22120.3 dBTP."},
        {"rounded to tenths", Loudness{-9.96, 1.0, 0.04},
         "Loudness: \u221210.0 LUFS. True peak: 0.0 dBTP."},
        {"above full scale", Loudness{-6.0, 1.0, 1.26},
         "Loudness: \u22126.0 LUFS. True peak: 1.3 dBTP."},
        {"not measured", std::nullopt, "Loudness: not measured yet."},
        {"silence", Loudness{-INF, 0.0, -INF}, "Loudness: silent."},
        {"shorter than a block", Loudness{-INF, 0.0, -6.0},
         "Loudness: too short to measure. True peak: \u22126.0 dBTP."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loudness_information(c.measured), c.line);
    }
}

// Reading falls back to defaults for keys that are not set, and must not put those defaults into
// the config.
TEST(LoudnessSettings, DefaultsAreReadWithoutWritingAndChangesAreRead) {
    TempDir dir;
    Config config(dir / "config.json");
    const LoudnessSettings d = LoudnessSettings::read(config);
    EXPECT_FALSE(d.enabled);
    EXPECT_EQ(d.track_target, -18.0);
    EXPECT_EQ(d.effect_target, -18.0);
    EXPECT_EQ(d.ceiling, -1.0);
    // Saving after the read would bring to light a default that the read had stored.
    config.save();
    EXPECT_EQ(read_text(dir / "config.json").find("loudness"), std::string::npos);

    // The three levels differ from each other and from the defaults, so a mixed-up or ignored key
    // shows.
    config.set(keys::loudness::enabled, true);
    config.set(keys::loudness::track_target, -16.0);
    config.set(keys::loudness::effect_target, -20.0);
    config.set(keys::loudness::ceiling, -2.0);
    const LoudnessSettings s = LoudnessSettings::read(config);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.track_target, -16.0);
    EXPECT_EQ(s.effect_target, -20.0);
    EXPECT_EQ(s.ceiling, -2.0);
}

// Binary mode keeps the byte count the same on every platform. The stream closes on return, so a
// stamp taken afterwards sees the finished file.
void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// An entry is found only when both size and modification time match, while the latest known values
// are given without asking for a stamp.
TEST(LoudnessCache, EntriesSurviveASaveAndMatchOnlyTheSameVersionOfTheFile) {
    TempDir dir;
    const auto song = dir / "song.wav";
    write_bytes(song, "first version");
    const auto stamp = file_stamp(song);
    ASSERT_TRUE(stamp);
    // Loudness first, then the cue points in the order in, segue, out.
    const FileAnalysis measured{{-14.2, 5.1, -0.3}, CuePoints{1.52, 178.3, 181.02}};
    // JSON has no infinity, so this entry checks that silence still comes back equal after a save
    // and a load.
    const FileAnalysis silent{{-INF, 0.0, -INF}, std::nullopt};
    {
        // This cache ends with the block, so the lookups below are answered from the file and not
        // from its memory.
        LoudnessCache cache(dir / "loudness.json");
        EXPECT_EQ(cache.size(), 0u);
        cache.store(song.string(), *stamp, measured);
        // No such file is ever created: the cache goes by the stamp it is handed and does not look
        // at the disk.
        cache.store((dir / "silence.wav").string(), FileStamp{10, 20}, silent);
        ASSERT_TRUE(cache.save());
    }
    LoudnessCache cache(dir / "loudness.json");
    EXPECT_EQ(cache.find(song.string(), *stamp), measured);
    EXPECT_EQ(cache.find((dir / "silence.wav").string(), FileStamp{10, 20}), silent);

    struct Case {
        const char* name;
        FileStamp stamp;
    };
    // One field is off by one in each row, so a match on only size or only time would be caught.
    const Case stale[] = {
        {"other size", FileStamp{stamp->size + 1, stamp->modified_ns}},
        {"other time", FileStamp{stamp->size, stamp->modified_ns + 1}},
    };
    for (const Case& c : stale) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cache.find(song.string(), c.stamp), std::nullopt);
        // What is known still answers at once, for a start that must not wait for the disk.
        EXPECT_EQ(cache.latest(song.string()), measured.loudness);
        EXPECT_EQ(cache.latest_cues(song.string()), measured.cues);
    }
    EXPECT_EQ(cache.find((dir / "other.wav").string(), *stamp), std::nullopt);

    // The file replaced by another of another size: its stamp no longer matches.
    write_bytes(song, "second, longer version");
    // The size goes from 13 to 22 bytes, so the mismatch does not depend on how finely the disk
    // records time.
    const auto replaced = file_stamp(song);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(cache.find(song.string(), *replaced), std::nullopt);
    // Neither a missing file nor a folder has a stamp.
    EXPECT_EQ(file_stamp(dir / "missing.wav"), std::nullopt);
    EXPECT_EQ(file_stamp(dir.path()), std::nullopt);
}

// A "cues" member of null means analysed with none found, and counts as complete. A member that is
// absent or unusable makes find fail, so the file is analysed again, but its levels stay readable.
TEST(LoudnessCache, AnEntryWithoutSoundCuePointsLevelsButIsAnalysedAgain) {
    // Left without braces so that each row can append its own "cues" member before the entry is
    // closed.
    const std::string level =
        R"("size": 4, "modified_ns": 5, "integrated": -20.0, "range": 1.0, "true_peak": -3.0)";
    struct Case {
        const char* name;
        std::string cues;  // the entry's "cues" member, if any
        // Whether find accepts the entry under its own stamp.
        bool found;
        std::optional<CuePoints> latest;
    };
    const Case cases[] = {
        {"written before cue points were found", "", false, std::nullopt},
        {"none found (silence)", R"(, "cues": null)", true, std::nullopt},
        {"found", R"(, "cues": {"in": 0.5, "segue": 8.0, "out": 9.5})", true,
         CuePoints{0.5, 8.0, 9.5}},
        {"out of order", R"(, "cues": {"in": 5.0, "segue": 8.0, "out": 2.0})", false, std::nullopt},
        {"not numbers", R"(, "cues": {"in": "soon", "segue": 8.0, "out": 9.0})", false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_bytes(dir / "loudness.json", R"({"files": {"/a.wav": {)" + level + c.cues + "}}}");
        LoudnessCache cache(dir / "loudness.json");
        EXPECT_EQ(cache.latest("/a.wav"), (Loudness{-20.0, 1.0, -3.0}));
        // The stamp is the entry's own 4 and 5, so a refusal here can only come from the cue
        // points.
        EXPECT_EQ(cache.find("/a.wav", FileStamp{4, 5}).has_value(), c.found);
        EXPECT_EQ(cache.latest_cues("/a.wav"), c.latest);
    }
}

// Damage to the whole text empties the cache, while damage to one entry drops only that entry; in
// both cases the cache can be filled and saved again.
TEST(LoudnessCache, DamagedFileCountsAsEmptyAndIsReplacedOnTheNextSave) {
    const std::string good_entry =
        R"({"size": 4, "modified_ns": 5, "integrated": -20.0, "range": 1.0, "true_peak": -3.0})";
    struct Case {
        const char* name;
        std::string text;
        // Number of entries that survive loading.
        std::size_t entries;
    };
    const Case cases[] = {
        {"not JSON", "{\"files\": {", 0},
        {"empty file", "", 0},
        {"a list", "[1, 2]", 0},
        {"files not a map", R"({"files": 3})", 0},
        {"nested past the limit", std::string(1000, '[') + std::string(1000, ']'), 0},
        {"one entry damaged, one good",
         R"({"files": {"/a.wav": {"size": "big"}, "/b.wav": )" + good_entry + "}}", 1},
        {"a level that is text", R"({"files": {"/a.wav": {"size": 4, "modified_ns": 5,
             "integrated": "loud", "range": 1.0, "true_peak": -3.0}}})",
         0},
        {"a level missing", R"({"files": {"/a.wav": {"size": 4, "modified_ns": 5,
             "range": 1.0, "true_peak": -3.0}}})",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_bytes(dir / "loudness.json", c.text);
        LoudnessCache cache(dir / "loudness.json");
        EXPECT_EQ(cache.size(), c.entries);
        const FileAnalysis c_wav{{-10.0, 2.0, -1.0}, CuePoints{0.5, 9.0, 10.0}};
        // No row contains this path, so the count must grow by exactly one.
        cache.store("/c.wav", FileStamp{1, 2}, c_wav);
        ASSERT_TRUE(cache.save());
        // A second cache shows that the saved file is readable again and still holds the good
        // entry of the mixed row.
        LoudnessCache again(dir / "loudness.json");
        EXPECT_EQ(again.size(), c.entries + 1);
        EXPECT_EQ(again.find("/c.wav", FileStamp{1, 2}), c_wav);
        EXPECT_FALSE(std::filesystem::exists(dir / "loudness.tmp"));
    }
}

}  // namespace
}  // namespace quorvel::test
