/*
 * Runs ActivityLog against real files in a temporary folder. Lines go in through write, which
 * stamps them and rotates an oversized file, and come back through tail, which splits and repairs
 * what it reads. Several tests put bytes into the file directly, to reach sizes and damage that
 * write would not easily produce.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "core/activity_log.h"
#include "core/atomic_file.h"
#include "temp_dir.h"

using quorvel::ActivityLog;
using quorvel::test::TempDir;

TEST(ActivityLog, CreatesTheFolderAndWritesTimestampedLines) {
    TempDir dir;
    ActivityLog log(dir / "logs" / "activity.log");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "logs"));
    // The constructor makes only the folder; the file appears with the first write.
    EXPECT_FALSE(std::filesystem::exists(dir / "logs" / "activity.log"));
    log.write("Playing: Song");
    auto lines = log.tail();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] Playing: Song)")))
        << lines[0];
    std::string raw;
    ASSERT_TRUE(quorvel::read_whole_file(log.path(), raw));
    EXPECT_EQ(raw.back(), '\n');
}

// A file of exactly MAX_LOG_BYTES stays, one byte more is rotated. The old file moves whole to
// activity.log.1, replacing the one there, before the new line is written, so tail then sees one
// line.
TEST(ActivityLog, RotatesOnlyAboveTheLimit) {
    for (std::uintmax_t size : {ActivityLog::MAX_LOG_BYTES, ActivityLog::MAX_LOG_BYTES + 1}) {
        SCOPED_TRACE(size);
        TempDir dir;
        ActivityLog log(dir / "activity.log");
        std::ofstream(dir / "activity.log.1") << "old rotation\n";
        // The newline is the last of the size bytes, which puts the file exactly on or one above
        // the limit.
        std::ofstream(log.path(), std::ios::binary) << std::string(size - 1, 'x') << '\n';
        log.write("next");
        const bool rotated = size > ActivityLog::MAX_LOG_BYTES;
        // 13 is the length of "old rotation\n", so the earlier rotation is untouched.
        EXPECT_EQ(std::filesystem::file_size(dir / "activity.log.1"), rotated ? size : 13u);
        auto lines = log.tail();
        ASSERT_EQ(lines.size(), rotated ? 1u : 2u);
        EXPECT_NE(lines.back().find("] next"), std::string::npos);
        if (!rotated) {
            EXPECT_EQ(lines.front(), std::string(size - 1, 'x'));
        }
    }
}

TEST(ActivityLog, TailReturnsTheLastLinesOldestFirst) {
    TempDir dir;
    ActivityLog log(dir / "activity.log");
    EXPECT_TRUE(log.tail().empty());  // nothing logged yet
    for (int i = 0; i < 700; ++i) log.write("line " + std::to_string(i));
    auto lines = log.tail();
    // The default is 500 lines, so of 0 to 699 the first one kept is 700 - 500 = 200.
    ASSERT_EQ(lines.size(), 500u);
    EXPECT_NE(lines.front().find("] line 200"), std::string::npos);
    EXPECT_NE(lines.back().find("] line 699"), std::string::npos);
    EXPECT_EQ(log.tail(20).size(), 20u);
}

TEST(ActivityLog, TailSplitsEveryLineBreakAndRepairsBadUtf8) {
    TempDir dir;
    ActivityLog log(dir / "activity.log");
    // The literal is split after \x85 and \xA8 because a following e or f would be read as part of
    // the hex escape. Each of the three invalid bytes in the last line becomes one U+FFFD.
    std::ofstream(log.path(), std::ios::binary) << "a\r\nb\nc\rd\xE2\x80\xA8"
                                                   "e\xC2\x85"
                                                   "f\x0Bg\n\xFF\xFEh\xC3\n";
    auto lines = log.tail();
    std::vector<std::string> expected = {"a", "b", "c", "d",
                                         "e", "f", "g", "\xEF\xBF\xBD\xEF\xBF\xBDh\xEF\xBF\xBD"};
    EXPECT_EQ(lines, expected);
}

TEST(ActivityLog, MultiLineMessagesAndConcurrentWritersNeverInterleave) {
    TempDir dir;
    ActivityLog log(dir / "activity.log");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&log, t] {
            for (int i = 0; i < 100; ++i)
                log.write("writer " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (auto& w : writers) w.join();
    auto lines = log.tail(1000);
    ASSERT_EQ(lines.size(), 400u);
    for (const auto& line : lines)
        EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[[^\]]+\] writer \d line \d+)"))) << line;
    // A message with a line break is stored as it is, so its second line has no timestamp.
    log.write("first\nsecond");
    lines = log.tail(2);
    EXPECT_EQ(lines[1], "second");
}

TEST(ActivityLog, AMissingFolderLosesLinesSilently) {
    TempDir dir;
    // A plain file in the path makes it impossible to create the folder, even for a privileged
    // user.
    std::ofstream(dir / "file") << "x";
    ActivityLog log(dir / "file" / "logs" / "activity.log");
    log.write("lost");
    EXPECT_TRUE(log.tail().empty());
}
