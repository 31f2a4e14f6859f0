/*
 * Runs the playlist reader and writer against real files on disk and compares paths, titles,
 * durations, skip counts and user-facing sentences. Most tests walk a table of cases, each with
 * its own temporary folder: the playlist text is written there, read back, and matched with
 * expected names resolved inside that folder. Two outcomes are kept apart throughout: a bad entry
 * is left out and counted in skipped, while a bad file sets failure. Both read and write report
 * trouble as an optional sentence, so nullopt means success, and items are looked at after that
 * check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/atomic_file.h"
#include "core/playlist_files.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using quorvel::PathRule;
using quorvel::PlaylistFormat;
using quorvel::PlaylistItem;
using quorvel::PlaylistLimits;
using quorvel::PlaylistPaths;
using quorvel::PlaylistRead;
using quorvel::read_playlist;
using quorvel::write_playlist;
using quorvel::test::TempDir;

namespace {

// Binary mode keeps the line ends exactly as given, which the CRLF cases rely on. The stream is a
// temporary, so the file is flushed and closed by the end of the statement and can be read
// straight away.
void write_text(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// A failed read is recorded with EXPECT, so the test goes on with whatever text holds.
std::string read_text(const fs::path& p) {
    std::string text;
    EXPECT_TRUE(quorvel::read_whole_file(p, text)) << p;
    return text;
}

// u8string() yields char8_t units, so they are copied one by one into the plain std::string that
// items use for their UTF-8 paths.
std::string utf8(const fs::path& p) {
    auto text = p.u8string();
    return std::string(text.begin(), text.end());
}

// Going through std::u8string makes the path constructor take the bytes as UTF-8. A plain
// std::string would be read in the native narrow encoding, which on Windows need not be UTF-8.
fs::path from_utf8(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// The absolute, normalised path of `relative` (with '/' between names) inside `dir`.
std::string in_dir(const fs::path& dir, const std::string& relative) {
    // Normalising is purely lexical, so the named file need not exist, and a leading ".." may
    // climb out of dir.
    return utf8((dir / from_utf8(relative)).lexically_normal());
}

// `dir` as the start of a file URI ("file:///tmp/x", "file:///C:/Temp/x").
std::string uri_of(const fs::path& dir) {
    std::string text = utf8(dir.lexically_normal());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text.starts_with('/') ? "file://" + text : "file:///" + text;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text cannot loop for ever.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<std::string> paths_of(const PlaylistRead& read) {
    std::vector<std::string> paths;
    for (const auto& item : read.items) paths.push_back(item.path);
    return paths;
}

}  // namespace

// ---- round trips ------------------------------------------------------------------------

TEST(PlaylistFiles, WrittenPlaylistsReadBackTheSame) {
    // The format decides how much of a duration survives, so each case brings the rounding its
    // result is compared with. Lambdas without captures convert to this function pointer.
    struct Case {
        PlaylistFormat format;
        const char* name;
        PlaylistPaths paths;
        double (*carried)(double);  // the precision the format keeps
    };
    // Whole seconds turn 183.4 into 183, 0.6 into 1 and 61.25 into 61, while milliseconds leave
    // all three as they are.
    auto seconds = [](double d) { return std::round(d); };
    auto millis = [](double d) { return std::round(d * 1000.0) / 1000.0; };
    const Case cases[] = {
        {PlaylistFormat::m3u8, "out.m3u8", PlaylistPaths::absolute, seconds},
        {PlaylistFormat::m3u8, "out.m3u8", PlaylistPaths::relative, seconds},
        {PlaylistFormat::pls, "out.pls", PlaylistPaths::absolute, seconds},
        {PlaylistFormat::pls, "out.pls", PlaylistPaths::relative, seconds},
        {PlaylistFormat::xspf, "out.xspf", PlaylistPaths::absolute, millis},
        {PlaylistFormat::xspf, "out.xspf", PlaylistPaths::relative, millis},
    };
    struct Track {
        std::string file;  // inside the test folder
        std::string title;
        std::optional<double> duration;
        std::string title_read;  // control characters become spaces
    };
    // Each track has something that could break a format: a '#' at the start of a relative name
    // looks like an M3U comment, '#' and '%' have a meaning in URIs, '&' and '<' in XML, a comma
    // ends the length in #EXTINF, and a line break in a title would split the entry. An empty
    // title and a missing duration must come back as such, not as a made-up value.
    const std::vector<Track> tracks = {
        {"lists/Café – Ünïcode 日本.flac", "Café, the night mix", 183.4, "Café, the night mix"},
        {"music/Track #1 at 100% volume.mp3", "", std::nullopt, ""},
        {"lists/#first is a hash.ogg", "Hash & <tags>", 0.6, "Hash & <tags>"},
        {"music/deep er/a b.wav", "Two\nlines\tand tab", 61.25, "Two lines and tab"},
        {"outside.flac", "Title, with, commas", 3600.0, "Title, with, commas"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) +
                     (c.paths == PlaylistPaths::relative ? " relative" : " absolute"));
        TempDir dir;
        fs::create_directories(dir / "lists");
        // The list lies one folder down, so a relative entry is a bare name for "lists/...", but
        // needs ".." for "music/..." and "outside.flac".
        const fs::path list = dir / "lists" / c.name;
        std::vector<PlaylistItem> items;
        for (const Track& t : tracks)
            items.push_back({in_dir(dir.path(), t.file), t.title, t.duration});

        // Only the lists folder has been created, none of the tracks, so this also shows that
        // writing does not depend on the tracks being there.
        ASSERT_EQ(write_playlist(list, c.format, items, c.paths), std::nullopt);
        // Relative files must not name the folder they lie in.
        const std::string folder_name = utf8(dir.path().filename());
        // One comparison covers both modes: the folder name must be found in an absolute list and
        // must be absent from a relative one.
        EXPECT_EQ(read_text(list).find(folder_name) != std::string::npos,
                  c.paths == PlaylistPaths::absolute);

        PlaylistRead read = read_playlist(list);
        ASSERT_EQ(read.failure, std::nullopt);
        EXPECT_EQ(read.skipped, 0u);
        EXPECT_TRUE(read.notes.empty());
        ASSERT_EQ(read.items.size(), tracks.size());
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            SCOPED_TRACE(tracks[i].file);
            // Compared with the absolute path even for relative lists, since the reader resolves
            // entries against the folder of the playlist.
            EXPECT_EQ(read.items[i].path, items[i].path);
            EXPECT_EQ(read.items[i].title, tracks[i].title_read);
            // ASSERT, because the next step dereferences both optionals once the expected one is
            // set.
            ASSERT_EQ(read.items[i].duration.has_value(), tracks[i].duration.has_value());
            if (tracks[i].duration) {
                EXPECT_NEAR(*read.items[i].duration, c.carried(*tracks[i].duration), 1e-9);
            }
        }
    }
}

// ---- files as other programs write them -------------------------------------------------

TEST(PlaylistFiles, ReadsFilesOfOtherPrograms) {
    struct Expected {
        std::string file;  // inside the test folder
        std::string title;
        std::optional<double> duration;
    };
    struct Case {
        const char* name;
        std::string content;  // {uri} stands for the test folder as a file URI
        std::vector<Expected> expected;
        std::size_t skipped;
    };
    // In the M3U, the title of the skipped stream must not pass to the plain name after it, and
    // attributes after the 12 are not part of the title. In the PLS, keys match in any case and
    // with spaces around '=', entries follow their numbers and not their lines (1, 3, 10), and a
    // length of -1 means none. In the XSPF, durations are milliseconds, so 183456 gives 183.456,
    // and percent escapes are decoded in relative locations as well as in full URIs.
    const Case cases[] = {
        {"winamp.m3u",
         "\xEF\xBB\xBF#EXTM3U\r\n"
         "# written by hand\r\n"
         "#EXTINF:215.5,Artist - Song, live\r\n"
         "music/Song.mp3\r\n"
         "#EXTINF:-1,Radio stream\r\n"
         "http://radio.example/stream\r\n"
         "#EXTGRP:Evening\r\n"
         "\r\n"
         "other/Plain Name.flac\r\n"
         "#EXTINF:12 tvg-id=\"x\",Last\r\n"
         "{uri}/music/Caf%C3%A9.flac\r\n",
         {{"music/Song.mp3", "Artist - Song, live", 215.5},
          {"other/Plain Name.flac", "", std::nullopt},
          {"music/Café.flac", "Last", 12.0}},
         1},
        {"mixed.pls",
         "[playlist]\n"
         "Version=2\n"
         "numberofentries=4\n"
         "Title3=Third\n"
         "file3=c.ogg\n"
         "Length1=-1\n"
         "FILE1=a.ogg\n"
         "title1=First\n"
         "Length3 = 42\n"
         "File10=j.ogg\n"
         "File2=https://example.com/b.mp3\n",
         {{"a.ogg", "First", std::nullopt}, {"c.ogg", "Third", 42.0}, {"j.ogg", "", std::nullopt}},
         1},
        {"player.xspf",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">\n"
         "  <title>Mix</title>\n"
         "  <trackList>\n"
         "    <track><location>{uri}/music/Caf%C3%A9%20%231%20100%25.flac</location>\n"
         "      <title>Caf&#233; &amp; more</title><duration>183456</duration>\n"
         "      <creator>Someone</creator></track>\n"
         "    <track><location>sub%20dir/%E6%97%A5%E6%9C%AC.ogg</location></track>\n"
         "    <track><location>https://example.com/a.mp3</location><title>Web</title></track>\n"
         "  </trackList>\n"
         "</playlist>\n",
         {{"music/Café #1 100%.flac", "Café & more", 183.456},
          {"sub dir/日本.ogg", "", std::nullopt}},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The URI of the folder is known only at run time, so it is filled in here; text without
        // the marker passes unchanged.
        write_text(dir / c.name, replaced(c.content, "{uri}", uri_of(dir.path())));
        PlaylistRead read = read_playlist(dir / c.name);
        ASSERT_EQ(read.failure, std::nullopt);
        std::vector<PlaylistItem> expected;
        for (const Expected& e : c.expected)
            expected.push_back({in_dir(dir.path(), e.file), e.title, e.duration});
        // Comparing whole vectors also checks the number and the order of the entries.
        EXPECT_EQ(read.items, expected);
        EXPECT_EQ(read.skipped, c.skipped);
        // Each case holds exactly one web address, so the note has the same singular wording in
        // all of them.
        EXPECT_EQ(read.notes, std::vector<std::string>{"1 entry was not a local file."});
    }
}

TEST(PlaylistFiles, BackslashesSeparateNamesOnlyUnderTheWindowsRule) {
    TempDir dir;
    write_text(dir / "win.m3u", "C:\\Music\\Sub\\..\\a.mp3\r\nD:/Other/b.mp3\r\n");
    // The rule is passed in, so drive paths are understood on any host. Both kinds of slash come
    // back as backslashes, and "Sub\.." is folded away.
    EXPECT_EQ(paths_of(read_playlist(dir / "win.m3u", {}, PathRule::windows)),
              (std::vector<std::string>{"C:\\Music\\a.mp3", "D:\\Other\\b.mp3"}));

    const std::string here = utf8(dir.path().lexically_normal());
    // Holds only where the host's own paths start with a slash. There a backslash is an ordinary
    // character and "C:" is no root, so each line is one relative name below the playlist's folder
    // and its ".." stays untouched.
    if (here.starts_with('/')) {
        EXPECT_EQ(paths_of(read_playlist(dir / "win.m3u", {}, PathRule::posix)),
                  (std::vector<std::string>{here + "/C:\\Music\\Sub\\..\\a.mp3",
                                            here + "/D:/Other/b.mp3"}));
    }

    // Paths on a drive or share the playlist does not lie on cannot be relative.
    const std::vector<PlaylistItem> items = {{"C:\\Music\\a.mp3", "", std::nullopt},
                                             {"\\\\server\\share\\b.mp3", "", std::nullopt}};
    for (PlaylistFormat format : {PlaylistFormat::m3u8, PlaylistFormat::xspf}) {
        const fs::path list = dir / (format == PlaylistFormat::m3u8 ? "out.m3u8" : "out.xspf");
        // Relative paths are asked for, yet the write must succeed with these entries kept
        // absolute, as the read below proves.
        ASSERT_EQ(write_playlist(list, format, items, PlaylistPaths::relative, PathRule::windows),
                  std::nullopt);
        EXPECT_EQ(read_playlist(list, {}, PathRule::windows).items, items) << list;
    }
}

// ---- hostile and broken files -----------------------------------------------------------

TEST(PlaylistFiles, LeavesOutBadEntriesAndCountsThem) {
    struct Case {
        const char* name;
        std::string content;                // {uri} as above
        std::vector<std::string> expected;  // inside the "lists" folder of the test folder
        std::size_t skipped;
    };
    // The long line is 1048576 + 5 bytes; it is dropped and reading picks up at the next line.
    // Dots resolve from "lists", so "sub/../../b.flac" ends at "b.flac", and an entry may even
    // leave the test folder, as "../c.flac" does. "%0A" becomes a line break only once decoded, so
    // the check for control characters must also cover decoded names. The literal is split after
    // "\x01" because the 'b' would otherwise be read as another hex digit.
    const Case cases[] = {
        {"long line",
         "a.flac\n" + std::string(1 << 20, 'x') + ".flac\nb.flac\n",
         {"lists/a.flac", "lists/b.flac"},
         1},
        {"dot dot",
         "../music/./x/../a.flac\nsub/../../b.flac\n../../c.flac\n",
         {"music/a.flac", "b.flac", "../c.flac"},
         0},
        {"control characters",
         std::string("a\x01"
                     "b.flac\nok.flac\n{uri}/lists/c%0Ad.flac\nx\x7Fy.flac\n"),
         {"lists/ok.flac"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir / "lists");
        write_text(dir / "lists" / "list.m3u8", replaced(c.content, "{uri}", uri_of(dir.path())));
        PlaylistRead read = read_playlist(dir / "lists" / "list.m3u8");
        ASSERT_EQ(read.failure, std::nullopt);
        std::vector<std::string> expected;
        for (const auto& e : c.expected) expected.push_back(in_dir(dir.path(), e));
        EXPECT_EQ(paths_of(read), expected);
        EXPECT_EQ(read.skipped, c.skipped);
        // Skipped entries share one note: three bad names still give a single sentence.
        EXPECT_EQ(read.notes.size(), c.skipped ? 1u : 0u);
    }
}

TEST(PlaylistFiles, IncludesExpandInPlaceWithinBounds) {
    const std::string xspf_with_c =
        "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>"
        "<track><location>c.flac</location></track></trackList></playlist>";
    // The files are a vector of pairs and not a map because their order matters.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // the first one is read
        PlaylistLimits limits;
        std::vector<std::string> expected;
        std::size_t skipped;
    };
    // In the loop, a.m3u8 gives "one" and opens b.m3u8, which gives "two", skips the reference
    // back to a.m3u8 and gives "three"; then a.m3u8 goes on with "four". With a depth of 1, d1.pls
    // may still be opened from d0.m3u8, but d2.xspf may not. A missing playlist counts as skipped,
    // a missing track does not. The item bound applies after sorting by number, so File3 is the
    // one left out although it comes first in the text.
    const std::vector<Case> cases = {
        {"loop through another",
         {{"a.m3u8", "one.flac\nb.m3u8\nfour.flac\n"},
          {"b.m3u8", "two.flac\na.m3u8\nthree.flac\n"}},
         {},
         {"one.flac", "two.flac", "three.flac", "four.flac"},
         1},
        {"includes itself",
         {{"self.m3u8", "x.flac\nself.m3u8\ny.flac\n"}},
         {},
         {"x.flac", "y.flac"},
         1},
        {"across formats",
         {{"d0.m3u8", "a.flac\nd1.pls\n"},
          {"d1.pls", "[playlist]\nFile1=b.flac\nFile2=d2.xspf\n"},
          {"d2.xspf", xspf_with_c}},
         {},
         {"a.flac", "b.flac", "c.flac"},
         0},
        {"too deep",
         {{"d0.m3u8", "a.flac\nd1.pls\n"},
          {"d1.pls", "[playlist]\nFile1=b.flac\nFile2=d2.xspf\n"},
          {"d2.xspf", xspf_with_c}},
         {.max_include_depth = 1},
         {"a.flac", "b.flac"},
         1},
        {"missing include, missing tracks kept",
         {{"list.m3u8", "gone.flac\nnot-there.m3u8\nalso-gone.flac\n"}},
         {},
         {"gone.flac", "also-gone.flac"},
         1},
        {"past the item bound",
         {{"list.pls", "[playlist]\nFile3=c.flac\nFile1=a.flac\nFile2=b.flac\n"}},
         {.max_items = 2},
         {"a.flac", "b.flac"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // All files must be in place before the read, which follows the includes from the first
        // one.
        for (const auto& [name, content] : c.files) write_text(dir / name, content);
        PlaylistRead read = read_playlist(dir / c.files.front().first, c.limits);
        ASSERT_EQ(read.failure, std::nullopt);
        std::vector<std::string> expected;
        for (const auto& e : c.expected) expected.push_back(in_dir(dir.path(), e));
        EXPECT_EQ(paths_of(read), expected);
        EXPECT_EQ(read.skipped, c.skipped);
        EXPECT_EQ(read.notes.size(), c.skipped ? 1u : 0u);
    }
}

TEST(PlaylistFiles, XmlEntitiesAreNeverExpanded) {
    // Each level refers ten times to the one below, so l9 would unfold to 10^9 copies of "lol",
    // about 3 GB from a few hundred bytes of text.
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE playlist [\n<!ENTITY l0 \"lol\">\n";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY l" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
        laughs += "\">\n";
    }
    laughs +=
        "]>\n<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>"
        "<track><location>a&l9;.flac</location><title>&l9;</title></track>"
        "</trackList></playlist>\n";
    // An external entity that names a file next to the playlist; its content must not turn up in a
    // title.
    const std::string outside =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE playlist [<!ENTITY secret SYSTEM \"secret.txt\">]>\n"
        "<playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\"><trackList>"
        "<track><location>b.flac</location><title>&secret;</title></track>"
        "</trackList></playlist>\n";
    std::string nested = "<!DOCTYPE playlist [";
    // 200000 openings that are never closed: a parser that recursed for each one could run out of
    // stack.
    for (int i = 0; i < 200000; ++i) nested += "<![";
    nested += "]>\n<playlist><trackList/></playlist>";

    for (const std::string& content : {laughs, outside, nested}) {
        TempDir dir;
        write_text(dir / "secret.txt", "SECRET-TEXT");
        write_text(dir / "evil.xspf", content);
        const auto start = std::chrono::steady_clock::now();
        PlaylistRead read = read_playlist(dir / "evil.xspf");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        // Either outcome passes: the file is refused with this very sentence, or it is read with
        // the references left unexpanded.
        if (read.failure) {
            EXPECT_EQ(*read.failure, "The playlist is damaged.");
            continue;
        }
        for (const auto& item : read.items) {
            EXPECT_LT(item.title.size() + item.path.size(), 1000u);
            // Looks for two copies in a row, since even l1, the smallest step of expansion, would
            // produce them.
            EXPECT_EQ(item.title.find("lollol"), std::string::npos);
            EXPECT_EQ(item.title.find("SECRET"), std::string::npos);
        }
    }
}

TEST(PlaylistFiles, RefusesWholeFilesWithASentence) {
    struct Case {
        const char* name;
        // An absent value differs from an empty string, which would create an empty file.
        std::optional<std::string> content;  // nothing: the file does not exist
        PlaylistLimits limits;
        const char* failure;
    };
    // The bound of 1024 bytes is shown as 1 KB. The HTML page is well-formed XML, so it is the
    // wrong root element that gets it refused. The PLS lacks its [playlist] line. The text in
    // notes.txt would be a valid M3U entry, so there the file name decides.
    const Case cases[] = {
        {"missing.m3u8", std::nullopt, {}, "The playlist cannot be read."},
        {"big.m3u8",
         std::string(2000, 'a'),
         {.max_file_bytes = 1024},
         "The playlist is larger than 1 KB."},
        {"cut.xspf", "<playlist version=\"1\"><trackList><track>", {}, "The playlist is damaged."},
        {"page.xspf", "<html><body/></html>", {}, "The playlist is damaged."},
        {"headless.pls", "File1=a.flac\n", {}, "The playlist is damaged."},
        {"notes.txt", "a.flac\n", {}, "The file is not a known kind of playlist."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.content) write_text(dir / c.name, *c.content);
        PlaylistRead read = read_playlist(dir / c.name, c.limits);
        EXPECT_EQ(read.failure, c.failure);
        // A failure leaves no partial result behind, even if some entries came before the damage.
        EXPECT_TRUE(read.items.empty());
    }

    TempDir dir;
    // The parent folder is missing on purpose: the writer must report that and not create it.
    const fs::path nowhere = dir / "no-such-folder" / "out.m3u8";
    EXPECT_EQ(write_playlist(nowhere, PlaylistFormat::m3u8,
                             {{in_dir(dir.path(), "a.flac"), "", {}}}, PlaylistPaths::absolute),
              "The playlist cannot be written.");
    EXPECT_FALSE(fs::exists(nowhere));
}
