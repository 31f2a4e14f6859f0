// The show log: the day's log, the recording's plain log and CUE sheet, and the time texts.
#include <gtest/gtest.h>

#include <ctime>

#include "core/local_time.h"
#include "core/show_log.h"
#include "temp_dir.h"
#include "text_file.h"

namespace quorvel::test {
namespace {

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
    log.begin_recording(show);
    log.note(song, noon + 5, 5.2);
    log.note(cart, noon + 70, 70.0);
    log.end_recording();
    log.note(cart, noon + 80, 80.0);  // after it: the day's log again only

    const std::string hms = format_local_time(noon, "%H:%M:%S");
    const auto day = read_text(log.day_path(noon));
    EXPECT_EQ(day.substr(0, hms.size() + 2), hms + "  ");
    EXPECT_EQ(std::count(day.begin(), day.end(), '\n'), 4);
    EXPECT_NE(day.find("Cart Q: Applause (/sfx/applause.wav)\n"), std::string::npos);

    EXPECT_EQ(read_text(dir / "rec" / "2026-12-15 21-00-00.txt"),
              "00:00:05  Track: Opening \"Theme\" (/music/theme.flac)\n"
              "00:01:10  Cart Q: Applause (/sfx/applause.wav)\n");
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

}  // namespace
}  // namespace quorvel::test
