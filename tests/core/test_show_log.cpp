// The show log: the day's log, the recording's plain log and CUE sheet, and the time texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "core/local_time.h"
#include "core/show_log.h"
#include "temp_dir.h"
#include "text_file.h"

namespace quorvel::test {
namespace {

// CUE times are minutes, seconds and frames of 1/75 second, rounded to the nearest frame: 61.5 has
// 37.5 frames and gives 38, and 7199.999 has 74.925, which carries up to 120:00:00. Minutes run
// past 59, as there is no hours field. Offsets are hours, minutes and seconds with the fraction
// dropped, so the same 7199.999 stays 01:59:59. Negative times become zero in both.
TEST(ShowLog, TimeTexts) {
    const struct {
        double seconds;
        const char* cue;
        const char* offset;
    } cases[] = {
        {0.0, "00:00:00", "00:00:00"},
        {-3.0, "00:00:00", "00:00:00"},
        {1.0 / 75.0, "00:00:01", "00:00:00"},
        {59.99, "00:59:74", "00:00:59"},
        {61.5, "01:01:38", "00:01:01"},
        {3725.2, "62:05:15", "01:02:05"},
        {7200.0 - 0.001, "120:00:00", "01:59:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(ShowLog::cue_time(c.seconds), c.cue);
        EXPECT_EQ(ShowLog::offset_text(c.seconds), c.offset);
    }
}

TEST(ShowLog, TheDayLogAlwaysAndTheRecordingFilesWhileOneRuns) {
    TempDir dir;
    ShowLog log(dir / "show_logs");
    const std::time_t noon = 1700000000;  // one fixed moment
    const ShowEntry song{ShowEntry::Kind::track, "Opening \"Theme\"", "/music/theme.flac", ""};
    const ShowEntry cart{ShowEntry::Kind::cart, "Applause", "/sfx/applause.wav", "Q"};

    log.note(song, noon, 12.0);  // no recording yet: only the day's log
    const auto show = dir / "rec" / "2026-12-15 21-00-00.flac";
    std::filesystem::create_directories(show.parent_path());
    // The recording itself is never created: the log needs only its path, from which it takes the
    // folder and stem for the .txt and .cue files.
    log.begin_recording(show);
    log.note(song, noon + 5, 5.2);
    log.note(cart, noon + 70, 70.0);
    log.end_recording();
    log.note(cart, noon + 80, 80.0);  // after it: the day's log again only

    // The expected prefix is formatted in local time like the log's own, so the test holds in any
    // time zone.
    const std::string hms = format_local_time(noon, "%H:%M:%S");
    const auto day = read_text(log.day_path(noon));
    EXPECT_EQ(day.substr(0, hms.size() + 2), hms + "  ");
    EXPECT_EQ(std::count(day.begin(), day.end(), '\n'), 4);
    EXPECT_NE(day.find("Cart Q: Applause (/sfx/applause.wav)\n"), std::string::npos);

    EXPECT_EQ(read_text(dir / "rec" / "2026-12-15 21-00-00.txt"),
              "00:00:05  Track: Opening \"Theme\" (/music/theme.flac)\n"
              "00:01:10  Cart Q: Applause (/sfx/applause.wav)\n");
    // The sheet names the recording without its folder. Double quotes delimit CUE strings, so
    // those in a title become single ones, while the plain log keeps them. The start at 5.2
    // seconds becomes 00:05:15, since 0.2 of 75 frames is 15.
    EXPECT_EQ(read_text(dir / "rec" / "2026-12-15 21-00-00.cue"),
              "FILE \"2026-12-15 21-00-00.flac\" WAVE\n"
              "  TRACK 01 AUDIO\n"
              "    TITLE \"Opening 'Theme'\"\n"
              "    REM FILE \"/music/theme.flac\"\n"
              "    INDEX 01 00:05:15\n"
              "  TRACK 02 AUDIO\n"
              "    TITLE \"Cart Q: Applause\"\n"
              "    REM FILE \"/sfx/applause.wav\"\n"
              "    INDEX 01 01:10:00\n");
}

TEST(ShowLog, ABurstIsOneLineAndItsRepeatsAnotherAndNamesCannotForgeLines) {
    TempDir dir;
    ShowLog log(dir / "show_logs");
    const std::time_t t = 1700000000;
    const ShowEntry pad{ShowEntry::Kind::cart, "Air\nHorn", "/sfx/horn\r.wav", "Q"};
    const ShowEntry other{ShowEntry::Kind::cart, "Drop", "/sfx/drop.wav", "W"};
    // The integer division puts presses 0 to 399 at t and 400 to 499 at t + 1. The first press
    // gets its own line and the other 499 are only counted.
    for (int i = 0; i < 500; ++i) log.note(pad, t + i / 400);  // 500 presses in two seconds
    log.flush(t + 2);                                          // still the burst: nothing yet
    // A different entry closes the burst, so the repeat count is written before the line for Drop.
    log.note(other, t + 3);                                    // ends it
    log.note(pad, t + 10);                                     // a new burst of one
    // This burst has no repeats, so flushing adds nothing. The four lines are the first press, its
    // 499 repeats, Drop and the later press.
    log.flush(t + 20);
    const auto day = read_text(log.day_path(t));
    EXPECT_EQ(std::count(day.begin(), day.end(), '\n'), 4) << day;
    // The doubled backslash matches a literal backslash in the log: control characters in names
    // and paths are written as visible hex codes, which keeps one entry on one line.
    EXPECT_NE(day.find("Cart Q: Air\\x0aHorn (/sfx/horn\\x0d.wav)\n"), std::string::npos) << day;
    EXPECT_NE(day.find("Cart Q: Air\\x0aHorn (/sfx/horn\\x0d.wav) (499 more times)\n"),
              std::string::npos)
        << day;
}

// A CUE sheet holds at most 99 tracks. Carts may fill 90 of them, so 5 of the 95 stay out, and the
// first 9 of the 15 songs take the rest. The plain log still gets all 110 entries, plus a single
// notice that the sheet is full.
TEST(ShowLog, TheCueSheetKeepsToNinetyNineTracksAndKeepsRoomForTracks) {
    TempDir dir;
    ShowLog log(dir / "show_logs");
    const std::time_t t = 1700000000;
    const auto show = dir / "show.flac";
    log.begin_recording(show);
    for (int i = 0; i < 95; ++i) {
        const std::string key(1, static_cast<char>('A' + i % 2));  // never a burst
        log.note({ShowEntry::Kind::cart, "Cart", "/sfx/c.wav", key}, t + 3 * i, 3.0 * i);
    }
    // The same song a second apart still gives 15 separate lines; only carts are gathered into
    // bursts here.
    for (int i = 0; i < 15; ++i)
        log.note({ShowEntry::Kind::track, "Song", "/m/s.wav", ""}, t + 300 + i, 300.0 + i);
    log.end_recording();
    const auto cue = read_text(dir / "show.cue");
    EXPECT_NE(cue.find("TRACK 99 AUDIO"), std::string::npos);
    EXPECT_EQ(cue.find("TRACK 100"), std::string::npos);
    std::size_t carts = 0;
    // Searching for the TITLE prefix counts each cart once, although the word also appears as the
    // cart's name.
    for (auto at = cue.find("TITLE \"Cart"); at != std::string::npos;
         at = cue.find("TITLE \"Cart", at + 1))
        ++carts;
    EXPECT_EQ(carts, 90u);
    const auto text = read_text(dir / "show.txt");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 95 + 15 + 1);  // and the note
    EXPECT_NE(text.find("The CUE sheet is full: what follows is only here."), std::string::npos);
}

TEST(ShowLog, AFailedWriteIsReportedOnceAndAFullDayLogStartsAgain) {
    TempDir dir;
    std::filesystem::create_directories(dir / "show_logs");
    ShowLog log(dir / "show_logs");
    const std::time_t t = 1700000000;
    const ShowEntry song{ShowEntry::Kind::track, "Song", "/m/s.wav", ""};
    // A folder where the day's file should be: every write fails.
    std::filesystem::create_directories(log.day_path(t));
    log.note(song, t);
    log.note(song, t + 5);
    // Taking the failure also clears it, so two failed notes give one report.
    EXPECT_TRUE(log.take_write_failure());
    EXPECT_FALSE(log.take_write_failure());  // said once, not once per line
    std::filesystem::remove(log.day_path(t));
    log.note(song, t + 6);
    EXPECT_FALSE(log.take_write_failure());

    // Grows the file to exactly the limit without writing real entries. The next note must move it
    // aside whole, under .1.txt, and put its line in a new file; the unchanged size of the older
    // file shows that nothing was appended first.
    std::filesystem::resize_file(log.day_path(t), ShowLog::MAX_DAY_BYTES);
    log.note(song, t + 7);
    auto older = log.day_path(t);
    older.replace_extension(".1.txt");
    EXPECT_EQ(std::filesystem::file_size(older), ShowLog::MAX_DAY_BYTES);
    const auto fresh = read_text(log.day_path(t));
    EXPECT_EQ(std::count(fresh.begin(), fresh.end(), '\n'), 1);
}

}  // namespace
}  // namespace quorvel::test
