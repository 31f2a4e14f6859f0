/*
 * Checks when two path texts mean the same file, how a track gets its name, and how the library
 * keeps tracks, two queues and a play history in one JSON file. Fixture tests work on a file in a
 * temporary folder and check it as raw text or through a second library that loads it. Several
 * delete the file just before an operation, so that its presence afterwards proves a save. Tests
 * that depend on path rules pass one in, which lets Windows rules run on any platform. The closing
 * tests cover threads, background saves and long lists.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <regex>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/atomic_file.h"
#include "core/media_library.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
using quorvel::Json;
using quorvel::MediaLibrary;
using quorvel::NO_MARKER;
using quorvel::PathRule;
using quorvel::TrackEntry;
using quorvel::TrackFields;
using quorvel::test::TempDir;

namespace {

// Binary mode keeps the text byte for byte, which the damaged-file checks rely on. The temporary
// stream closes at the end of the statement, so the file is complete when this returns.
void write_text(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// A failed read marks the test as failed but does not stop it.
std::string read_text(const fs::path& p) {
    std::string text;
    EXPECT_TRUE(quorvel::read_whole_file(p, text)) << p;
    return text;
}

// The folder that relative paths are resolved against in the expected values.
std::string cwd_text() {
    return fs::current_path().string();
}

const char* rule_name(PathRule rule) {
    return rule == PathRule::windows ? "windows" : "posix";
}

// Keeps list order, so one comparison checks both content and order.
std::vector<std::string> track_paths(const MediaLibrary& lib) {
    std::vector<std::string> paths;
    for (const auto& t : lib.tracks()) paths.push_back(t.path);
    return paths;
}

std::vector<std::string> history_paths(const MediaLibrary& lib) {
    std::vector<std::string> paths;
    for (const auto& r : lib.recently_played()) paths.push_back(r.value("path", "<none>"));
    return paths;
}

using Paths = std::vector<std::string>;

// Pins local time to UTC for one test so that "when" texts are predictable.
class UtcZone {
  public:
    // The old value is copied, because the pointer from getenv may not survive the change of the
    // variable. UTC0 names a zone with no offset.
    UtcZone() {
        if (const char* tz = std::getenv("TZ")) _old = tz;
        set("UTC0");
    }
    // Puts back the former zone, or removes the variable if there was none, so later tests see the
    // environment unchanged.
    ~UtcZone() { set(_old ? _old->c_str() : nullptr); }

  private:
    // Null removes the variable. The environment belongs to the whole process, so this must not
    // run while other threads read it.
    static void set(const char* value) {
#ifdef _WIN32
        // On Windows an empty value removes the variable.
        _putenv_s("TZ", value ? value : "");
        _tzset();
#else
        if (value)
            setenv("TZ", value, 1);
        else
            unsetenv("TZ");
        // Makes the C library take up the changed variable.
        tzset();
#endif
    }
    // Empty when TZ was not set, which is not the same as set to an empty text.
    std::optional<std::string> _old;
};

}  // namespace

// ---- same-file test and track names -------------------------------------------------------

TEST(SameFile, WindowsAndPosixRules) {
    // The current folder is read at run time, since the relative rows must hold wherever the tests
    // are started.
    const std::string cwd = cwd_text();
    const std::string parent = fs::current_path().parent_path().string();
    // The length is given because a plain literal would end at the NUL and leave just "a".
    const std::string nul_path("a\0b", 3);
    struct Case {
        std::string a, b;
        PathRule rule;
        bool same;
    };
    // Going up from a root stays at the root: C:\..\..\a.mp3 is C:\a.mp3. For a network path the
    // root is server and share together, so \\server\share\..\a.mp3 stays inside the share. Case
    // folding covers accented, Cyrillic and Greek letters but does not remove accents.
    const Case cases[] = {
        // Windows: letter case and slash kind do not matter, dots and doubled separators resolve.
        {R"(C:\Music\a.mp3)", "c:/music/A.MP3", PathRule::windows, true},
        {R"(C:\Music\.\Live\..\a.mp3)", R"(C:\Music\a.mp3)", PathRule::windows, true},
        {R"(C:\Music\\a.mp3)", "C:/Music//a.mp3/", PathRule::windows, true},
        {R"(C:\..\..\a.mp3)", R"(C:\a.mp3)", PathRule::windows, true},
        {R"(C:\Music\a.mp3)", R"(D:\Music\a.mp3)", PathRule::windows, false},
        {R"(C:\Music\a.mp3)", R"(C:\Music\a.mp4)", PathRule::windows, false},
        {R"(C:\Music\a.mp3)", R"(C:\Music\a.mp3\x)", PathRule::windows, false},
        {R"(\\Server\Share\Set\a.mp3)", "//server/SHARE/set/A.mp3", PathRule::windows, true},
        {R"(\\server\share\..\a.mp3)", R"(\\server\share\a.mp3)", PathRule::windows, true},
        {R"(\\server\one\a.mp3)", R"(\\server\two\a.mp3)", PathRule::windows, false},
        {"C:\\Música\\ÉTÉ.mp3", "c:/MÚSICA/été.mp3", PathRule::windows, true},
        {"C:\\Музыка\\Песня.mp3", "c:/музыка/песня.MP3", PathRule::windows, true},
        {"C:\\Ωδή.mp3", "c:\\ωδή.mp3", PathRule::windows, true},
        {"C:\\é.mp3", "C:\\e.mp3", PathRule::windows, false},
        // Bytes that are not UTF-8 are kept; the letters around them still fold.
        {"C:\\Music\\\xFF"
         "A.mp3",
         "c:/music/\xFF"
         "a.mp3",
         PathRule::windows, true},
        {"C:\\Music\\\xFF"
         "A.mp3",
         "c:/music/\xFE"
         "a.mp3",
         PathRule::windows, false},
        // Relative paths are taken from the current folder.
        {"a.mp3", cwd + "/A.mp3", PathRule::windows, true},
        {"sub/../a.mp3", cwd + "\\a.mp3", PathRule::windows, true},
        {"\\x.mp3", "/X.mp3", PathRule::windows, true},
        // POSIX: exact after normalising; a backslash is part of the name.
        {"/music/A.mp3", "/music/a.mp3", PathRule::posix, false},
        {R"(/music/a\b.mp3)", "/music/a/b.mp3", PathRule::posix, false},
        {R"(C:\Music\a.mp3)", "c:/music/A.MP3", PathRule::posix, false},
        {"/music//live/./../a.mp3", "/music/a.mp3", PathRule::posix, true},
        {"/../music/a.mp3/", "//music/a.mp3", PathRule::posix, true},
        {"a.mp3", cwd + "/a.mp3", PathRule::posix, true},
        {"../a.mp3", parent + "/a.mp3", PathRule::posix, true},
        {"./a.mp3", cwd + "/b.mp3", PathRule::posix, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rule_name(c.rule)) + ": " + c.a + " | " + c.b);
        EXPECT_EQ(quorvel::same_file(c.a, c.b, c.rule), c.same);
        // Swapping the arguments must not change the answer.
        EXPECT_EQ(quorvel::same_file(c.b, c.a, c.rule), c.same);
    }
    // Texts that cannot be normalised (empty, NUL inside) are compared exactly.
    for (PathRule rule : {PathRule::windows, PathRule::posix}) {
        SCOPED_TRACE(rule_name(rule));
        EXPECT_TRUE(quorvel::same_file("", "", rule));
        // An empty text does not stand for the current folder, although "." does.
        EXPECT_FALSE(quorvel::same_file("", ".", rule));
        EXPECT_FALSE(quorvel::same_file("", cwd, rule));
        EXPECT_TRUE(quorvel::same_file(nul_path, nul_path, rule));
        // No case folding happens on this path, even under the Windows rule.
        EXPECT_FALSE(quorvel::same_file(nul_path, std::string("A\0B", 3), rule));
        // The comparison must go past the NUL; stopping there would make the two equal.
        EXPECT_FALSE(quorvel::same_file(nul_path, "a", rule));
    }
}

// Without a third argument the rule is that of the platform the test is built for.
TEST(SameFile, NativeRuleIsTheDefault) {
#ifdef _WIN32
    EXPECT_TRUE(quorvel::same_file(R"(C:\Music\a.mp3)", "c:/music/A.MP3"));
    // Letters beyond the basic European blocks fold as Windows folds them in file names:
    // Romanian S with comma below, Cyrillic beyond the basic block (GHE with upturn, barred O),
    // Armenian. Written as UTF-8 bytes so that no compiler code page changes them.
    EXPECT_TRUE(
        quorvel::same_file("C:\\M\\\xC8\x98"
                           "ah.mp3",
                           "c:\\m\\\xC8\x99"
                           "ah.mp3"));
    EXPECT_TRUE(quorvel::same_file("C:\\M\\\xD2\x90\xD3\xA8.mp3", "c:\\m\\\xD2\x91\xD3\xA9.mp3"));
    EXPECT_TRUE(quorvel::same_file("C:\\M\\\xD4\xB1.mp3", "c:\\m\\\xD5\xA1.mp3"));
    // Folding changes only case: S with comma below does not become a plain s.
    EXPECT_FALSE(
        quorvel::same_file("C:\\M\\\xC8\x98"
                           "ah.mp3",
                           "c:\\m\\sah.mp3"));
#else
    // Case counts here, while dots in the path are still resolved.
    EXPECT_FALSE(quorvel::same_file("/music/A.mp3", "/music/a.mp3"));
    EXPECT_TRUE(quorvel::same_file("/music/./a.mp3", "/music/a.mp3"));
#endif
}

// Only the last extension goes, and which characters separate folders depends on the rule.
TEST(TrackName, FileNameWithoutFolderAndLastExtension) {
    struct Case {
        std::string path;
        PathRule rule;
        std::string name;
    };
    // Leading dots do not start an extension, so .hidden and ..mp3 stay whole while .x.mp3 becomes
    // .x. A closing dot counts as an empty extension: a. gives a. Under the Windows rule a drive
    // prefix without a slash is cut off too, so C:Intro.wav gives Intro.
    const Case cases[] = {
        {"Song.Name.mp3", PathRule::posix, "Song.Name"},
        {"/music/Live Set/Song.Name.mp3", PathRule::posix, "Song.Name"},
        {R"(C:\Music\Intro.wav)", PathRule::windows, "Intro"},
        {"C:/Music/Intro.wav", PathRule::windows, "Intro"},
        {"C:Intro.wav", PathRule::windows, "Intro"},
        {R"(/music/a\b.mp3)", PathRule::posix, R"(a\b)"},
        {"/music.d/noext", PathRule::posix, "noext"},
        {"/music/.hidden", PathRule::posix, ".hidden"},
        {"/music/..mp3", PathRule::posix, "..mp3"},
        {"/music/.x.mp3", PathRule::posix, ".x"},
        {"/music/a.", PathRule::posix, "a"},
        {"/music/Ünïcödé.flac", PathRule::posix, "Ünïcödé"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(quorvel::track_name_for(c.path, c.rule), c.name);
    }
}

// ---- library operations -------------------------------------------------------------------

class MediaLibraryTest : public ::testing::Test {
  protected:
    // Libraries built on this path within one test share the file, which is how a reload is
    // checked.
    fs::path file() const { return dir / "library.json"; }
    // Googletest builds the fixture anew for each test, so no library file carries over from one
    // test to the next.
    TempDir dir;
};

// Adding a file that is already listed returns the stored entry with its own spelling and fields,
// whatever spelling was asked for.
TEST_F(MediaLibraryTest, AddGivesNewEntryOrTheListedOneWithoutSaving) {
    MediaLibrary lib(file(), PathRule::windows);
    TrackEntry added = lib.add("c:/music/A.MP3");
    EXPECT_EQ(added.path, "c:/music/A.MP3");
    EXPECT_EQ(added.name, "A");
    EXPECT_EQ(added.fade_in, 0.0);
    EXPECT_FALSE(added.intro.has_value());
    EXPECT_EQ(added.hot_cues, Json::object());
    ASSERT_TRUE(fs::exists(file()));
    TrackFields fields;
    // A value that differs from the default, so the second add can be seen to return the stored
    // entry and not a fresh one.
    fields.fade_in = 2.5;
    lib.set_entry_fields(0, fields);

    // With the file gone, its return would prove that the duplicate add had saved.
    fs::remove(file());
    TrackEntry again = lib.add(R"(C:\Music\a.mp3)");
    // The first spelling wins over the one just passed in.
    EXPECT_EQ(again.path, "c:/music/A.MP3");
    EXPECT_EQ(again.fade_in, 2.5);
    EXPECT_EQ(lib.tracks().size(), 1u);
    EXPECT_FALSE(fs::exists(file())) << "a duplicate add must not save";

    EXPECT_EQ(lib.find("C:/MUSIC/a.mp3"), 0);
    EXPECT_EQ(lib.find_entry("c:\\music\\.\\a.mp3"), again);
    EXPECT_FALSE(lib.find("C:/Music/b.mp3").has_value());
}

// Paths are compared after normalising: /m/./a style spellings fall together, while a difference
// in case makes a separate track.
TEST_F(MediaLibraryTest, PosixRuleKeepsTracksThatDifferOnlyInCase) {
    MediaLibrary lib(file(), PathRule::posix);
    lib.add("/music/a.mp3");
    lib.add("/music/A.mp3");
    lib.add("/music/./a.mp3");
    EXPECT_EQ(track_paths(lib), (Paths{"/music/a.mp3", "/music/A.mp3"}));
    EXPECT_EQ(lib.find("/music/A.mp3"), 1);
}

// Adding a batch must give the same returned entries, track list and file bytes as adding its
// paths one at a time.
TEST_F(MediaLibraryTest, AddAllListsLikeAddOneByOneWithOneSave) {
    // Repeats include a dotted spelling and an exact copy. /m/A.mp3 is a new track under the POSIX
    // rule but a repeat under the Windows rule, so the list grows by four or by three.
    const std::vector<std::string> batch = {"/m/a.mp3", "/m/b.mp3",     "/m/./a.mp3",
                                            "/m/A.mp3", "relative.wav", "/m/b.mp3"};
    for (PathRule rule : {PathRule::posix, PathRule::windows}) {
        SCOPED_TRACE(rule == PathRule::posix ? "posix" : "windows");
        TempDir other;
        MediaLibrary one_by_one(other / "library.json", rule);
        one_by_one.add("/m/listed.mp3");
        std::vector<TrackEntry> expected;
        // A repeat also yields an entry, so six paths give six entries whichever rule holds.
        for (const std::string& path : batch) expected.push_back(one_by_one.add(path));

        // The second round uses the same path; without this its library would start from the first
        // round's list.
        fs::remove(file());
        MediaLibrary lib(file(), rule);
        lib.add("/m/listed.mp3");
        const std::vector<TrackEntry> entries = lib.add_all(batch);
        EXPECT_EQ(entries, expected);
        EXPECT_EQ(lib.tracks(), one_by_one.tracks());
        std::string a, b;
        ASSERT_TRUE(quorvel::read_whole_file(file(), a));
        ASSERT_TRUE(quorvel::read_whole_file(other / "library.json", b));
        // Equal bytes also cover member order and number format, which comparing the entries would
        // not.
        EXPECT_EQ(a, b);

        // Nothing new: nothing written.
        fs::remove(file());
        // Both paths are listed by now, yet an entry comes back for each.
        EXPECT_EQ(lib.add_all({"/m/listed.mp3", "/m/b.mp3"}).size(), 2u);
        EXPECT_FALSE(fs::exists(file()));
    }
}

// Every operation against the table of what it returns and whether it writes the file.
TEST_F(MediaLibraryTest, OperationsSaveOnlyWhenTheyShould) {
    using Op = std::function<bool(MediaLibrary&)>;
    // One operation, what it reports, and whether the library file must exist afterwards.
    struct Case {
        const char* label;
        Op op;
        bool result;
        bool saves;
    };
    // Gives no field at all; setting it on a valid index still counts as a change and saves, while
    // a bad index does not.
    TrackFields none;
    // Each row starts from tracks a, b, c, with a in the queue and b, c in the next queue. That is
    // why b is refused by the next queue but accepted by the queue, and why b cannot move up nor c
    // down.
    const Case cases[] = {
        {"add listed", [](MediaLibrary& l) { return l.add("/m/a.mp3").path == "/m/a.mp3"; }, true,
         false},
        {"add new", [](MediaLibrary& l) { return l.add("/m/d.mp3").name == "d"; }, true, true},
        {"find", [](MediaLibrary& l) { return l.find("/m/b.mp3") == 1; }, true, false},
        {"get", [](MediaLibrary& l) { return l.get(2)->path == "/m/c.mp3"; }, true, false},
        {"get -1", [](MediaLibrary& l) { return l.get(-1).has_value(); }, false, false},
        {"get count", [](MediaLibrary& l) { return l.get(3).has_value(); }, false, false},
        {"find_entry", [](MediaLibrary& l) { return l.find_entry("/m/x/../c.mp3")->name == "c"; },
         true, false},
        {"find_entry unknown", [](MediaLibrary& l) { return l.find_entry("/m/z.mp3").has_value(); },
         false, false},
        {"remove -1", [](MediaLibrary& l) { return l.remove(-1).has_value(); }, false, false},
        {"remove count", [](MediaLibrary& l) { return l.remove(3).has_value(); }, false, false},
        {"remove", [](MediaLibrary& l) { return l.remove(1)->path == "/m/b.mp3"; }, true, true},
        {"set fields bad index",
         [&](MediaLibrary& l) { return l.set_entry_fields(3, none).has_value(); }, false, false},
        {"set no fields", [&](MediaLibrary& l) { return l.set_entry_fields(0, none).has_value(); },
         true, true},
        {"queue_add listed", [](MediaLibrary& l) { return l.queue_add("/m/./a.mp3"); }, false,
         false},
        {"queue_add new", [](MediaLibrary& l) { return l.queue_add("/m/b.mp3"); }, true, true},
        {"queue_remove absent", [](MediaLibrary& l) { return l.queue_remove("/m/c.mp3"); }, false,
         false},
        {"queue_remove", [](MediaLibrary& l) { return l.queue_remove("/m/a.mp3"); }, true, true},
        {"queue_next", [](MediaLibrary& l) { return l.queue_next().has_value(); }, true, true},
        {"next_queue_add listed", [](MediaLibrary& l) { return l.next_queue_add("/m/b.mp3"); },
         false, false},
        {"next_queue_add new", [](MediaLibrary& l) { return l.next_queue_add("/m/a.mp3"); }, true,
         true},
        {"next_queue_remove absent",
         [](MediaLibrary& l) { return l.next_queue_remove("/m/a.mp3"); }, false, false},
        {"next_queue_remove", [](MediaLibrary& l) { return l.next_queue_remove("/m/c.mp3"); }, true,
         true},
        {"move_up first", [](MediaLibrary& l) { return l.next_queue_move_up("/m/b.mp3"); }, false,
         false},
        {"move_up", [](MediaLibrary& l) { return l.next_queue_move_up("/m/c.mp3"); }, true, true},
        {"move_down last", [](MediaLibrary& l) { return l.next_queue_move_down("/m/c.mp3"); },
         false, false},
        {"move_down absent", [](MediaLibrary& l) { return l.next_queue_move_down("/m/a.mp3"); },
         false, false},
        {"move_down", [](MediaLibrary& l) { return l.next_queue_move_down("/m/b.mp3"); }, true,
         true},
        {"next_queue_clear",
         [](MediaLibrary& l) {
             // Clearing is followed by a look at the queue, so the row has a result to compare.
             l.next_queue_clear();
             return l.next_queue().empty();
         },
         true, true},
        {"next_queue_entries", [](MediaLibrary& l) { return l.next_queue_entries().size() == 2; },
         true, false},
        {"record_played",
         [](MediaLibrary& l) {
             // Nothing is returned to compare, so the fixed true leaves the save as the thing
             // being checked.
             l.record_played(*l.get(0));
             return true;
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new library for each row keeps one operation's changes out of the next.
        MediaLibrary lib(file(), PathRule::posix);
        for (const char* p : {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}) lib.add(p);
        lib.queue_add("/m/a.mp3");
        lib.next_queue_add("/m/b.mp3");
        lib.next_queue_add("/m/c.mp3");
        // Building the starting state saved the file several times; removing it leaves only a save
        // made by the operation itself.
        fs::remove(file());
        EXPECT_EQ(c.op(lib), c.result);
        EXPECT_EQ(fs::exists(file()), c.saves);
        // Otherwise the next row's library would load these lists and its starting state would be
        // wrong.
        fs::remove(file());
    }
}

// Removing a track clears each spelling of its file from both queues, while the history still
// tells what was played.
TEST_F(MediaLibraryTest, RemoveDropsTheFileFromBothQueuesButNotFromHistory) {
    MediaLibrary lib(file(), PathRule::windows);
    lib.add(R"(C:\Music\a.mp3)");
    lib.add(R"(C:\Music\b.mp3)");
    // Resolves to the same file as the first track, but is stored in the queue as written here.
    lib.queue_add("c:/music/x/../A.MP3");
    lib.queue_add(R"(C:\Music\b.mp3)");
    lib.next_queue_add(R"(c:\music\a.mp3)");
    lib.record_played(*lib.get(0));
    // A second spelling of the same file can only come from the file itself.
    Json doc = Json::parse(read_text(file()));
    // Adding this through the library would be refused as a duplicate, so it is put into the file
    // and loaded.
    doc["queue"].push_back("C:/Music/a.mp3");
    write_text(file(), doc.dump(2));
    lib.load();
    // Two entries added through the library plus the one from the file.
    ASSERT_EQ(lib.queue().size(), 3u);

    auto removed = lib.remove(0);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->path, R"(C:\Music\a.mp3)");
    EXPECT_EQ(track_paths(lib), (Paths{R"(C:\Music\b.mp3)"}));
    // Both spellings of a.mp3 are gone, not just the first match.
    EXPECT_EQ(lib.queue(), (Paths{R"(C:\Music\b.mp3)"}));
    EXPECT_TRUE(lib.next_queue().empty());
    EXPECT_EQ(history_paths(lib), (Paths{R"(C:\Music\a.mp3)"}));

    // The removal must have reached the file and not only the lists in memory.
    MediaLibrary reread(file(), PathRule::windows);
    EXPECT_EQ(reread.queue(), lib.queue());
    EXPECT_EQ(reread.recently_played(), lib.recently_played());
}

// Duplicates are judged within each queue by the path rule, so the two queues do not affect each
// other.
TEST_F(MediaLibraryTest, QueuesRefuseTheSameFileTwiceButATrackMayBeInBoth) {
    MediaLibrary lib(file(), PathRule::windows);
    EXPECT_TRUE(lib.queue_add("C:/Music/a.mp3"));
    EXPECT_FALSE(lib.queue_add(R"(c:\music\A.mp3)"));
    EXPECT_TRUE(lib.next_queue_add(R"(c:\music\A.mp3)"));
    EXPECT_FALSE(lib.next_queue_add("C:/Music/a.mp3"));
    // Paths are stored as given, even for files that are not in the library.
    EXPECT_EQ(lib.queue(), (Paths{"C:/Music/a.mp3"}));
    EXPECT_EQ(lib.next_queue(), (Paths{R"(c:\music\A.mp3)"}));
    // Removal also matches by file, not by the exact text that was stored.
    EXPECT_TRUE(lib.queue_remove("C:/MUSIC/A.MP3"));
    EXPECT_TRUE(lib.queue().empty());
    // The same file waits in the other queue and must stay there.
    EXPECT_EQ(lib.next_queue().size(), 1u);
}

// Taking the next track empties the next queue before the ordinary one, and discards paths that
// are not in the library on the way.
TEST_F(MediaLibraryTest, QueueNextTakesTheNextQueueFirstAndDropsUnknownPaths) {
    MediaLibrary lib(file(), PathRule::posix);
    lib.add("/m/x.mp3");
    lib.add("/m/y.mp3");
    lib.next_queue_add("/m/x.mp3");
    lib.queue_add("/m/y.mp3");
    EXPECT_EQ(lib.queue_next()->path, "/m/x.mp3");
    EXPECT_EQ(lib.queue_next()->path, "/m/y.mp3");
    EXPECT_FALSE(lib.queue_next().has_value());

    lib.add("/m/gone.mp3");
    lib.queue_add("/m/gone.mp3");
    lib.queue_add("/m/never.mp3");
    lib.queue_add("/m/y.mp3");
    lib.queue_add("/m/x.mp3");
    lib.next_queue_add("/m/also-never.mp3");
    // Removing the track also takes it out of the queue, which leaves never, y, x there.
    lib.remove(*lib.find("/m/gone.mp3"));
    // The unknown path in the next queue goes first, then never.mp3 in the ordinary queue, and y
    // is the first listed track.
    EXPECT_EQ(lib.queue_next()->path, "/m/y.mp3");
    EXPECT_TRUE(lib.next_queue().empty());
    // Only entries up to the returned one are consumed.
    EXPECT_EQ(lib.queue(), (Paths{"/m/x.mp3"}));
    Json saved = Json::parse(read_text(file()));
    // The discarded paths must be gone from the file too, or they would come back with the next
    // load.
    EXPECT_EQ(saved["queue"], Json::array({"/m/x.mp3"}));
    EXPECT_EQ(saved["next_queue"], Json::array());

    lib.queue_add("/m/never.mp3");
    lib.remove(*lib.find("/m/x.mp3"));
    // With x removed, only the unknown path is left, so there is nothing to return.
    EXPECT_FALSE(lib.queue_next().has_value());
    EXPECT_TRUE(lib.queue().empty());
    // The cleaned queue is saved even though no track was found.
    EXPECT_EQ(Json::parse(read_text(file()))["queue"], Json::array());
}

// Moving swaps an entry with its neighbour and needs no listed track, whereas the entries view
// shows only paths the library knows.
TEST_F(MediaLibraryTest, NextQueueMovesAndEntries) {
    struct Case {
        bool up;
        const char* path;
        bool moved;
        Paths order;
    };
    // Both ends and an unknown path leave the order alone and report false. The row with
    // /m/./c.mp3 shows that the path to move is matched by file, not by text.
    const Case cases[] = {
        {true, "/m/a.mp3", false, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}},
        {true, "/m/b.mp3", true, {"/m/b.mp3", "/m/a.mp3", "/m/c.mp3"}},
        {true, "/m/./c.mp3", true, {"/m/a.mp3", "/m/c.mp3", "/m/b.mp3"}},
        {true, "/m/z.mp3", false, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}},
        {false, "/m/c.mp3", false, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}},
        {false, "/m/a.mp3", true, {"/m/b.mp3", "/m/a.mp3", "/m/c.mp3"}},
        {false, "/m/b.mp3", true, {"/m/a.mp3", "/m/c.mp3", "/m/b.mp3"}},
        {false, "/m/z.mp3", false, {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.up ? "up " : "down ") + c.path);
        // The constructor loads an existing file, so each row needs it gone to start with exactly
        // three entries.
        fs::remove(file());
        MediaLibrary lib(file(), PathRule::posix);
        for (const char* p : {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"}) lib.next_queue_add(p);
        bool moved = c.up ? lib.next_queue_move_up(c.path) : lib.next_queue_move_down(c.path);
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(lib.next_queue(), c.order);
        // A second library confirms that the file holds the same order as memory.
        EXPECT_EQ(MediaLibrary(file(), PathRule::posix).next_queue(), c.order);
    }

    fs::remove(file());
    MediaLibrary lib(file(), PathRule::posix);
    lib.add("/m/a.mp3");
    lib.add("/m/c.mp3");
    // b.mp3 is queued without being in the library, so it is left out of the entries.
    for (const char* p : {"/m/c.mp3", "/m/b.mp3", "/m/a.mp3"}) lib.next_queue_add(p);
    auto entries = lib.next_queue_entries();
    ASSERT_EQ(entries.size(), 2u);
    // Entries follow the order of the queue, c before a, not the order of the library.
    EXPECT_EQ(entries[0].path, "/m/c.mp3");
    EXPECT_EQ(entries[1].path, "/m/a.mp3");
    EXPECT_EQ(lib.next_queue().size(), 3u) << "listing entries leaves the queue alone";
    lib.next_queue_clear();
    EXPECT_TRUE(lib.next_queue_entries().empty());
}

// Each field has three cases: a value stores it, NO_MARKER clears it, and a field not given stays
// as it was.
TEST_F(MediaLibraryTest, SetEntryFieldsStoresValuesAndClearsMarkers) {
    MediaLibrary lib(file(), PathRule::posix);
    lib.add("/m/a.mp3");
    TrackFields set;
    set.fade_in = 1.5;
    set.fade_out = 4.0;
    set.intro = 12.25;
    set.outro = 200.0;
    set.hot_cue = 30.0;
    set.hot_cues = Json{{"1", 10.0}, {"3", 20.5}};
    auto changed = lib.set_entry_fields(0, set);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->fade_in, 1.5);
    EXPECT_EQ(changed->intro, 12.25);
    // The returned entry must equal the stored one.
    EXPECT_EQ(*lib.get(0), *changed);

    TrackFields clear;
    // Clearing needs its own value, because an empty optional already means that the field is left
    // alone.
    clear.intro = NO_MARKER;
    clear.hot_cue = NO_MARKER;
    clear.outro = std::nullopt;  // not given: stays
    changed = lib.set_entry_fields(0, clear);
    EXPECT_FALSE(changed->intro.has_value());
    EXPECT_FALSE(changed->hot_cue.has_value());
    EXPECT_EQ(changed->outro, 200.0);
    // A field never mentioned in the second change keeps its value from the first.
    EXPECT_EQ(changed->fade_out, 4.0);

    // The cleared markers must also read back as absent.
    MediaLibrary reread(file(), PathRule::posix);
    EXPECT_EQ(reread.tracks(), lib.tracks());
}

TEST_F(MediaLibraryTest, RecordPlayedKeepsOneNewestRecordPerFileAndAtMostFifty) {
    // Times are written in local time, so the zone is pinned before anything is recorded.
    UtcZone utc;
    MediaLibrary lib(file(), PathRule::windows);
    auto now = std::chrono::system_clock::from_time_t(1767225600);  // 2026-01-01 00:00:00 UTC
    // The clock reads the variable by reference, so moving it on below moves the library's time.
    // Both must stay alive while this clock is in use.
    lib.set_clock([&] { return now; });
    TrackEntry a = lib.add(R"(C:\Music\a.mp3)");
    TrackEntry b = lib.add(R"(C:\Music\b.mp3)");
    lib.record_played(a);
    now += std::chrono::seconds(61);
    lib.record_played(b);
    // 61 seconds and then 25 hours after midnight on 1 January is 01:01:01 on 2 January.
    now += std::chrono::hours(25);
    TrackEntry a_other_spelling = a;
    // The same file under the Windows rule, so this play replaces the first record of a.mp3
    // instead of adding a third.
    a_other_spelling.path = "c:/MUSIC/A.mp3";
    lib.record_played(a_other_spelling);

    ASSERT_EQ(lib.recently_played().size(), 2u);
    const Json& newest = lib.recently_played()[0];
    // The record takes the spelling of the latest play, and its members keep the order path, name,
    // when.
    EXPECT_EQ(newest.dump(),
              R"({"path":"c:/MUSIC/A.mp3","name":"a","when":"2026-01-02T01:01:01"})");
    EXPECT_EQ(lib.recently_played()[1]["when"], "2026-01-01T00:01:01");

    lib.set_clock([] { return std::chrono::system_clock::now(); });
    // With the two earlier records this makes 53 plays of different files. The three oldest, a, b
    // and t0, drop out, which leaves t50 down to t1.
    for (int i = 0; i < 51; ++i) {
        TrackEntry e;
        e.path = "C:/Music/t" + std::to_string(i) + ".mp3";
        e.name = "t" + std::to_string(i);
        lib.record_played(e);
    }
    ASSERT_EQ(lib.recently_played().size(), quorvel::RECENTLY_PLAYED_LIMIT);
    EXPECT_EQ(lib.recently_played().front()["path"], "C:/Music/t50.mp3");
    EXPECT_EQ(lib.recently_played().back()["path"], "C:/Music/t1.mp3");
    static const std::regex when_form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)");
    // The real clock is in use by now, so only the form of the time can be checked.
    EXPECT_TRUE(
        std::regex_match(lib.recently_played().front()["when"].get<std::string>(), when_form));
    EXPECT_EQ(Json::parse(read_text(file()))["recently_played"].size(), 50u);
}

// Records the library did not write stay untouched, unknown members and order included, unless
// they match the file being recorded.
TEST_F(MediaLibraryTest, RecordPlayedKeepsForeignRecordsAsTheyAre) {
    write_text(file(), R"({"recently_played": [
        {"when": "yesterday", "path": "/m/keep.mp3", "rating": [1, 2]},
        {"name": "no path"},
        {"path": 42, "name": "odd path"},
        {"path": "/m/a.mp3", "name": "old a"}]})");
    MediaLibrary lib(file(), PathRule::posix);
    TrackEntry a;
    // Normalises to the path of the last record, which is therefore replaced.
    a.path = "/m/./a.mp3";
    a.name = "a";
    lib.record_played(a);
    // One record goes and one comes, so the count stays at four while the new one moves to the
    // front.
    ASSERT_EQ(lib.recently_played().size(), 4u);
    EXPECT_EQ(lib.recently_played()[0]["name"], "a");
    EXPECT_EQ(lib.recently_played()[1].dump(),
              R"({"when":"yesterday","path":"/m/keep.mp3","rating":[1,2]})");
    EXPECT_EQ(lib.recently_played()[2].dump(), R"({"name":"no path"})");
    EXPECT_EQ(lib.recently_played()[3].dump(), R"({"path":42,"name":"odd path"})");

    // A track with an empty path replaces the records that have no text path.
    TrackEntry empty;
    empty.name = "empty";
    lib.record_played(empty);
    // The record without a path and the one with a number as path are gone, and three records are
    // left.
    EXPECT_EQ(history_paths(lib), (Paths{"", "/m/./a.mp3", "/m/keep.mp3"}));
}

// ---- file format and loading --------------------------------------------------------------

TEST_F(MediaLibraryTest, SavedFileHasTheExactLayout) {
    // Order of members, indentation, number format and escapes are all part of what is compared,
    // so a change in any of them fails this test.
    MediaLibrary lib(file(), PathRule::posix);
    // A fixed time at the epoch makes the recorded text predictable.
    lib.set_clock([] { return std::chrono::system_clock::from_time_t(0); });
    lib.add("/música/Ünïcode \"Song\".mp3");
    lib.add("/m/b.flac");
    TrackFields f;
    f.fade_in = 3.0;
    // The sum is not exactly 0.3 in binary, so the file must carry enough digits to read back the
    // same value.
    f.intro = 0.1 + 0.2;
    // A very small number checks the exponent form, 1e-05.
    f.hot_cues = Json{{"1", 12.25}, {"4", 1e-05}};
    lib.set_entry_fields(0, f);
    lib.queue_add("/m/b.flac");
    // A copy: the new name goes into the history record while the listed track is still called b.
    TrackEntry b = *lib.get(1);
    b.name = "Bé";
    {
        // The zone is needed only while the time is turned into text, so the pin is lifted
        // straight after.
        UtcZone utc;
        lib.record_played(b);
    }
    const std::string expected = R"({
  "tracks": [
    {
      "path": "/música/Ünïcode \"Song\".mp3",
      "name": "Ünïcode \"Song\"",
      "fade_in": 3.0,
      "fade_out": 0.0,
      "hot_cue": null,
      "intro": 0.30000000000000004,
      "outro": null,
      "hot_cues": {
        "1": 12.25,
        "4": 1e-05
      }
    },
    {
      "path": "/m/b.flac",
      "name": "b",
      "fade_in": 0.0,
      "fade_out": 0.0,
      "hot_cue": null,
      "intro": null,
      "outro": null,
      "hot_cues": {}
    }
  ],
  "queue": [
    "/m/b.flac"
  ],
  "next_queue": [],
  "recently_played": [
    {
      "path": "/m/b.flac",
      "name": "Bé",
      "when": "1970-01-01T00:00:00"
    }
  ]
})";
    // Files end their lines as the platform does, so the expected text is converted before the
    // comparison.
    EXPECT_EQ(read_text(file()), quorvel::to_platform_line_ends(expected));
    // Nothing of the temporary file may remain after a successful save.
    EXPECT_FALSE(fs::exists(dir / "library.tmp"));
}

// Values in odd forms are converted on loading and written back in one fixed form, with the
// members in the usual order.
TEST_F(MediaLibraryTest, StoredValuesAreConvertedAndRewrittenInCanonicalForm) {
    // The text "2" becomes 2.0 and "  7.5 " becomes 7.5, while "abc" as a marker becomes null. The
    // empty name is taken from the file name, and the unknown member of the track is dropped. Hot
    // cues and history records pass through as stored.
    write_text(file(), R"({"recently_played": [{"z": 1, "path": "/m/a.mp3"}], "tracks": [
  {"extra": true, "hot_cues": {"2": 4, "1": "x"}, "outro": "  7.5 ", "intro": "abc",
   "hot_cue": 12, "fade_out": "2", "fade_in": 4, "name": "", "path": "/m/Song.Name.mp3"}],
 "next_queue": ["/m/a.mp3"], "queue": []})");
    MediaLibrary lib(file(), PathRule::posix);
    // Loading does not write, so the save is what brings the new form to disk.
    lib.save();
    const std::string expected = R"({
  "tracks": [
    {
      "path": "/m/Song.Name.mp3",
      "name": "Song.Name",
      "fade_in": 4.0,
      "fade_out": 2.0,
      "hot_cue": 12.0,
      "intro": null,
      "outro": 7.5,
      "hot_cues": {
        "2": 4,
        "1": "x"
      }
    }
  ],
  "queue": [],
  "next_queue": [
    "/m/a.mp3"
  ],
  "recently_played": [
    {
      "z": 1,
      "path": "/m/a.mp3"
    }
  ]
})";
    EXPECT_EQ(read_text(file()), quorvel::to_platform_line_ends(expected));
}

// Loading and saving again without a change must give the same bytes, and each list must come back
// in order.
TEST_F(MediaLibraryTest, RoundTripGivesEqualSequences) {
    {
        MediaLibrary lib(file(), PathRule::windows);
        lib.add(R"(C:\Música\Åse.mp3)");
        lib.add("D:/Live/intro.wav");
        lib.add(R"(\\server\share\jingle.ogg)");
        TrackFields f;
        f.fade_out = 2.75;
        f.hot_cue = 1.0;
        f.outro = 180.5;
        // A cue at 0.0 is a real position and has to survive like the others.
        f.hot_cues = Json{{"1", 5.0}, {"2", 61.125}, {"4", 0.0}};
        lib.set_entry_fields(1, f);
        lib.queue_add("D:/Live/intro.wav");
        lib.queue_add("C:/not/listed.mp3");
        lib.next_queue_add(R"(\\server\share\jingle.ogg)");
        lib.record_played(*lib.get(0));
        lib.record_played(*lib.get(2));
    }
    const std::string first = read_text(file());
    MediaLibrary a(file(), PathRule::windows);
    // Loaded from the same file as the first one, so the two can be compared after this one has
    // saved.
    MediaLibrary b(file(), PathRule::windows);
    // Rewrites the file from loaded data; any loss or change of form would show against the first
    // text.
    b.save();
    EXPECT_EQ(read_text(file()), first);
    EXPECT_EQ(a.tracks(), b.tracks());
    ASSERT_EQ(a.tracks().size(), 3u);
    const Json& cues = a.tracks()[1].hot_cues;
    ASSERT_TRUE(cues.is_object());
    EXPECT_EQ(cues.size(), 3u);
    EXPECT_TRUE(cues.contains("2"));
    EXPECT_EQ(cues["2"], 61.125);
    EXPECT_EQ(a.tracks()[1].outro, 180.5);
    EXPECT_EQ(a.queue(), (Paths{"D:/Live/intro.wav", "C:/not/listed.mp3"}));
    EXPECT_EQ(a.next_queue(), (Paths{R"(\\server\share\jingle.ogg)"}));
    // The newest play comes first, so the jingle is ahead of the song recorded before it.
    EXPECT_EQ(history_paths(a), (Paths{R"(\\server\share\jingle.ogg)", R"(C:\Música\Åse.mp3)"}));
}

// A file that cannot be used empties all four lists, even where other parts of it are good. It is
// not overwritten by loading, and a copy is kept beside it.
TEST_F(MediaLibraryTest, DamagedFileLoadsEmptyAndStaysUntilTheNextSave) {
    struct Case {
        std::string label, text;
    };
    // Fade texts that are not finite numbers make the whole file count as damaged, unlike markers,
    // which only become empty. One track element that is not an object has the same effect, even
    // next to a good one.
    std::vector<Case> cases = {
        {"byte-order mark", "\xEF\xBB\xBF{\"tracks\": [{\"path\": \"/m/a.mp3\"}]}"},
        {"empty file", ""},
        {"cut short", R"({"tracks": [)"},
        {"invalid UTF-8", "{\"tracks\": [{\"path\": \"/m/\xFF.mp3\"}]}"},
        {"number out of range", R"({"tracks": [{"path": "/m/a.mp3", "fade_in": 1e400}]})"},
        {"top level array", R"([{"path": "/m/a.mp3"}])"},
        {"top level text", R"("library")"},
        {"tracks as text", R"({"tracks": "/m/a.mp3", "queue": ["/m/a.mp3"]})"},
        {"tracks as object", R"({"tracks": {"path": "/m/a.mp3"}, "queue": ["/m/a.mp3"]})"},
        {"track element text", R"({"tracks": [{"path": "/m/a.mp3"}, "/m/b.mp3"]})"},
        {"track element null", R"({"tracks": [{"path": "/m/a.mp3"}, null]})"},
        {"fade_in text", R"({"tracks": [{"path": "/m/a.mp3", "fade_in": "abc"}]})"},
        {"fade_out text", R"({"tracks": [{"path": "/m/a.mp3", "fade_out": "3 s"}]})"},
        {"fade_in blank text", R"({"tracks": [{"path": "/m/a.mp3", "fade_in": " "}]})"},
        {"fade_in infinite text", R"({"tracks": [{"path": "/m/a.mp3", "fade_in": "inf"}]})"},
        {"fade_in array", R"({"tracks": [{"path": "/m/a.mp3", "fade_in": [1]}]})"},
        {"fade_out object", R"({"tracks": [{"path": "/m/a.mp3", "fade_out": {}}]})"},
    };
    // Nested far past any real file, at the top and inside the values the library keeps as
    // they are: copying or writing them back ran out of stack while the library loaded.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // The deep nesting stands here on its own, and in the next two cases inside an otherwise good
    // document.
    cases.push_back({"array nested 200000 deep", deep});
    cases.push_back(
        {"deep hot_cues", R"({"tracks": [{"path": "/m/a.mp3", "hot_cues": )" + deep + "}]}"});
    cases.push_back(
        {"deep history record",
         R"({"tracks": [{"path": "/m/a.mp3"}], "recently_played": [{"path": "/m/a.mp3", "x": )" +
             deep + "}]}"});
    // Each of the four keys in turn holds a scalar while the other three hold good lists.
    const Json good = Json::parse(R"({"tracks": [{"path": "/m/a.mp3"}], "queue": ["/m/a.mp3"],
        "next_queue": ["/m/a.mp3"], "recently_played": [{"path": "/m/a.mp3"}]})");
    // Four keys and five values add twenty cases. A null counts as damage too, although a missing
    // key does not.
    for (const char* key : {"tracks", "queue", "next_queue", "recently_played"}) {
        for (const char* value : {"null", "3", "0.5", "true", "false"}) {
            Json doc = good;
            doc[key] = Json::parse(value);
            cases.push_back({std::string(key) + " = " + value, doc.dump(2)});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Keeps the previous case's damaged text from being loaded by the constructor.
        fs::remove(file());
        MediaLibrary lib(file(), PathRule::posix);
        // All four lists are filled first, so the empty lists below show that load cleared them
        // and did not just leave them unset.
        lib.add("/m/kept.mp3");
        lib.queue_add("/m/kept.mp3");
        lib.next_queue_add("/m/kept.mp3");
        lib.record_played(*lib.get(0));
        // Replaces the file behind the library's back, after its own saves are done.
        write_text(file(), c.text);
        lib.load();
        EXPECT_TRUE(lib.tracks().empty());
        EXPECT_TRUE(lib.queue().empty());
        EXPECT_TRUE(lib.next_queue().empty());
        EXPECT_TRUE(lib.recently_played().empty());
        EXPECT_EQ(read_text(file()), c.text) << "a damaged file is left alone";
        EXPECT_EQ(read_text(dir / "library.json.damaged"), c.text) << "and a copy is kept";
        // The constructor loads the file as well and must cope with the damage in the same way.
        EXPECT_TRUE(MediaLibrary(file(), PathRule::posix).tracks().empty());
    }

    // The last damaged file is still in place, so this library starts empty.
    MediaLibrary lib(file(), PathRule::posix);
    lib.add("/m/new.mp3");
    // The next save replaces the damaged text with a readable file.
    EXPECT_EQ(Json::parse(read_text(file()))["tracks"][0]["path"], "/m/new.mp3");
}

// Smaller faults are handled piece by piece: an unusable element is skipped or a value cleared,
// and the rest of the file still loads. No damaged copy is made.
TEST_F(MediaLibraryTest, LoadSkipsOrClearsWhatItCannotUse) {
    struct Case {
        std::string label, text;
        Paths tracks, queue, next_queue;
        std::size_t history;
        // Further checks for the row; empty when comparing the lists is enough.
        std::function<void(const MediaLibrary&)> check;
    };
    // Three elements that are not records come first, followed by eighty that are.
    std::string eighty = R"({"recently_played": [1, "x", null)";
    for (int i = 0; i < 80; ++i) eighty += R"(, {"path": "/m/)" + std::to_string(i) + R"(.mp3"})";
    eighty += "]}";
    // For the queues, elements that are not text are dropped but an empty text is kept. A queue or
    // history held as text or as an object reads as an empty list, whereas tracks held that way
    // would make the file damaged.
    const Case cases[] = {
        {"empty object", "{}", {}, {}, {}, 0, nullptr},
        {"tracks without a usable path are skipped",
         R"({"tracks": [{"name": "x"}, {"path": ""}, {"path": null}, {"path": 7}, {"path": "/m/a.mp3"}]})",
         {"/m/a.mp3"},
         {},
         {},
         0,
         nullptr},
        {"names fall back to the file name",
         R"({"tracks": [{"path": "/m/A.b.mp3", "name": ""}, {"path": "/m/c.mp3", "name": 5}, {"path": "/m/d.mp3"}]})",
         {"/m/A.b.mp3", "/m/c.mp3", "/m/d.mp3"},
         {},
         {},
         0,
         [](const MediaLibrary& l) {
             EXPECT_EQ(l.tracks()[0].name, "A.b");
             EXPECT_EQ(l.tracks()[1].name, "c");
             EXPECT_EQ(l.tracks()[2].name, "d");
         }},
        {"fades read as seconds",
         R"({"tracks": [{"path": "/1", "fade_in": 4, "fade_out": "2.5"},
                        {"path": "/2", "fade_in": null, "fade_out": false},
                        {"path": "/3", "fade_in": "", "fade_out": 0},
                        {"path": "/4", "fade_in": " +1.5e0 ", "fade_out": true}]})",
         {"/1", "/2", "/3", "/4"},
         {},
         {},
         0,
         [](const MediaLibrary& l) {
             // Expected values by track. Null, false and an empty text all read as 0, true reads
             // as 1, and " +1.5e0 " reads as 1.5 with its spaces and sign.
             const double in[] = {4.0, 0.0, 0.0, 1.5}, out[] = {2.5, 0.0, 0.0, 1.0};
             for (std::size_t i = 0; i < 4; ++i) {
                 EXPECT_EQ(l.tracks()[i].fade_in, in[i]) << i;
                 EXPECT_EQ(l.tracks()[i].fade_out, out[i]) << i;
             }
         }},
        {"markers that are not numbers become nothing",
         R"({"tracks": [{"path": "/1", "intro": "abc", "outro": "", "hot_cue": [1]},
                        {"path": "/2", "intro": 12, "outro": "7.25", "hot_cue": null},
                        {"path": "/3", "intro": {}, "outro": "nan", "hot_cue": 0}]})",
         {"/1", "/2", "/3"},
         {},
         {},
         0,
         [](const MediaLibrary& l) {
             // Text that is no number, an empty text and a list each leave the marker unset.
             EXPECT_FALSE(l.tracks()[0].intro || l.tracks()[0].outro || l.tracks()[0].hot_cue);
             EXPECT_EQ(l.tracks()[1].intro, 12.0);
             EXPECT_EQ(l.tracks()[1].outro, 7.25);
             EXPECT_FALSE(l.tracks()[1].hot_cue);
             EXPECT_FALSE(l.tracks()[2].intro || l.tracks()[2].outro);
             // Zero is a position at the very start, not an absent marker.
             EXPECT_EQ(l.tracks()[2].hot_cue, 0.0);
         }},
        {"hot cues kept as stored",
         R"({"tracks": [{"path": "/1"}, {"path": "/2", "hot_cues": {"1": 4, "9": "x"}}, {"path": "/3", "hot_cues": null}]})",
         {"/1", "/2", "/3"},
         {},
         {},
         0,
         [](const MediaLibrary& l) {
             // A missing member becomes an empty object, while a stored null stays null.
             EXPECT_EQ(l.tracks()[0].hot_cues, Json::object());
             EXPECT_EQ(l.tracks()[1].hot_cues.dump(), R"({"1":4,"9":"x"})");
             EXPECT_TRUE(l.tracks()[2].hot_cues.is_null());
         }},
        {"queues keep only their texts",
         R"({"queue": ["/m/a.mp3", 5, null, {"p": "/m/x"}, "", ["/m/y"], "/m/b.mp3"], "next_queue": [true, "/m/c.mp3"]})",
         {},
         {"/m/a.mp3", "", "/m/b.mp3"},
         {"/m/c.mp3"},
         0,
         nullptr},
        {"lists held as text or object read as empty",
         R"({"tracks": [{"path": "/m/a.mp3"}], "queue": "/m/a.mp3", "next_queue": {"0": "/m/a.mp3"},
             "recently_played": {"path": "/m/a.mp3"}})",
         {"/m/a.mp3"},
         {},
         {},
         0,
         nullptr},
        {"history keeps the first fifty records",
         eighty,
         {},
         {},
         {},
         50,
         [](const MediaLibrary& l) {
             EXPECT_EQ(l.recently_played().front()["path"], "/m/0.mp3");
             // The elements that are not records do not count towards the limit, so the fiftieth
             // record is number 49.
             EXPECT_EQ(l.recently_played().back()["path"], "/m/49.mp3");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Written before the library is built, since the constructor does the loading.
        write_text(file(), c.text);
        MediaLibrary lib(file(), PathRule::posix);
        EXPECT_EQ(track_paths(lib), c.tracks);
        EXPECT_EQ(lib.queue(), c.queue);
        EXPECT_EQ(lib.next_queue(), c.next_queue);
        EXPECT_EQ(lib.recently_played().size(), c.history);
        // The row's own checks index into the lists, so they run only when the sizes hold.
        if (c.check && track_paths(lib) == c.tracks && lib.recently_played().size() == c.history)
            c.check(lib);
        // Even where values were converted or skipped, the file keeps its old text until something
        // saves.
        EXPECT_EQ(read_text(file()), c.text) << "loading never writes";
        EXPECT_FALSE(fs::exists(dir / "library.json.damaged"));
    }
}

// A missing file is not treated as an empty one: load leaves the lists in memory alone.
TEST_F(MediaLibraryTest, MissingFileLeavesTheLibraryAsItIs) {
    MediaLibrary lib(file(), PathRule::posix);
    EXPECT_TRUE(lib.tracks().empty());
    EXPECT_FALSE(fs::exists(file())) << "construction alone writes nothing";
    lib.add("/m/a.mp3");
    lib.queue_add("/m/a.mp3");
    fs::remove(file());
    lib.load();
    EXPECT_EQ(track_paths(lib), (Paths{"/m/a.mp3"}));
    EXPECT_EQ(lib.queue(), (Paths{"/m/a.mp3"}));
}

// A save can fail at three places here, and in each the change stays in memory and the caller sees
// no exception.
TEST_F(MediaLibraryTest, FailedSaveKeepsThePreviousFileAndLeavesNoTemporary) {
    MediaLibrary lib(file(), PathRule::posix);
    lib.add("/m/a.mp3");
    const std::string before = read_text(file());

    // The temporary name is taken by a folder with something in it: writing fails.
    fs::create_directory(dir / "library.tmp");
    // The file inside keeps the folder from being removed as an empty one.
    write_text(dir / "library.tmp" / "inside", "x");
    lib.add("/m/b.mp3");
    EXPECT_EQ(read_text(file()), before);
    // The new track is listed although it did not reach the disk.
    EXPECT_EQ(lib.tracks().size(), 2u);
    // Clears the way, so that the blocked name does not affect what follows.
    fs::remove_all(dir / "library.tmp");

    // The library name is a folder: the rename fails and the temporary file is removed.
    fs::path other = dir / "sub" / "library.json";
    // The inner folder makes the target non-empty, so a rename cannot replace it.
    fs::create_directories(other / "occupied");
    MediaLibrary blocked(other, PathRule::posix);
    blocked.add("/m/c.mp3");
    EXPECT_TRUE(fs::is_directory(other));
    // The temporary file could be written here, so it must be removed again after the failed
    // rename.
    EXPECT_FALSE(fs::exists(dir / "sub" / "library.tmp"));

    // No folder at all: nothing is created and nothing is thrown.
    MediaLibrary nowhere(dir / "missing" / "library.json", PathRule::posix);
    nowhere.add("/m/d.mp3");
    EXPECT_EQ(nowhere.tracks().size(), 1u);
    // The missing parent folder is not created on the way.
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// Two threads use one library without any locking of their own, so the library has to keep each
// change whole.
TEST_F(MediaLibraryTest, ChangesFromTwoThreadsAreAllKeptAndSaved) {
    MediaLibrary lib(file(), PathRule::posix);
    constexpr int PER_THREAD = 30;
    auto work = [&lib](int thread) {
        for (int i = 0; i < PER_THREAD; ++i) {
            // The thread number is part of the path, so the two threads never add the same file
            // and no add is a duplicate.
            std::string path = "/m/" + std::to_string(thread) + "-" + std::to_string(i) + ".mp3";
            TrackEntry e = lib.add(path);
            lib.queue_add(path);
            lib.record_played(e);
        }
    };
    std::thread t1(work, 1), t2(work, 2);
    t1.join();
    t2.join();
    // Thirty from each thread, so sixty in all; a smaller count would mean a lost change.
    EXPECT_EQ(lib.tracks().size(), 2u * PER_THREAD);
    EXPECT_EQ(lib.queue().size(), 2u * PER_THREAD);
    // Sixty plays are recorded, and the history stops at its limit.
    EXPECT_EQ(lib.recently_played().size(), 50u);
    MediaLibrary reread(file(), PathRule::posix);
    // The last save to land must hold the final lists, not an older state from the other thread.
    EXPECT_EQ(reread.tracks(), lib.tracks());
    EXPECT_EQ(reread.queue(), lib.queue());
    EXPECT_EQ(reread.recently_played(), lib.recently_played());
}

#ifndef _WIN32
// A save in the background: the caller goes on while the disk holds the write (here a named pipe
// where the temporary file goes, which blocks the write until someone reads it), the newest lists
// win, and what lands is byte for byte what a save in the foreground writes.
TEST_F(MediaLibraryTest, BackgroundSavesNeverHoldTheCallerAndWriteWhatAForegroundSaveWrites) {
    // No rule is given, so the platform's own applies.
    MediaLibrary library(file());
    library.set_background_saving(true);
    library.add("/music/one.mp3");
    // The first save has to be finished before the pipe takes the name of the temporary file.
    ASSERT_TRUE(library.flush());
    // Opening a named pipe for writing waits until someone opens it for reading, which stands for
    // a disk that does not answer.
    ASSERT_EQ(mkfifo((dir / "library.tmp").c_str(), 0600), 0);

    library.add("/music/two.mp3");  // its save waits on the pipe
    // False means that the time ran out with the save still unfinished.
    EXPECT_FALSE(library.flush(std::chrono::milliseconds(200)));
    // Everything the interface does goes on while the disk holds the save.
    library.add_all({"/music/three.mp3", "/music/four.mp3"});
    library.queue_add("/music/three.mp3");
    // Lookups see the new tracks at once: one, two, three, four, so the last is at index 3.
    EXPECT_EQ(library.find("/music/four.mp3"), MediaLibrary::Index{3});
    EXPECT_FALSE(library.flush(std::chrono::milliseconds(50)));

    // The disk comes back: the held write goes through the pipe, then the newest lists land.
    std::string through_pipe;
    // Reading needs its own thread, because flush below holds this one until the write has gone
    // through.
    std::thread reader([&] {
        std::ifstream pipe(dir / "library.tmp", std::ios::binary);
        // Reads until the writer closes its end, which gives the whole of the held save.
        through_pipe.assign(std::istreambuf_iterator<char>(pipe), {});
    });
    // Waits for the held save and for the later changes as well. The text from the pipe may be
    // read only after the join.
    EXPECT_TRUE(library.flush());
    reader.join();
    // The held save was the one started by adding the second track.
    EXPECT_NE(through_pipe.find("two.mp3"), std::string::npos);

    const std::string background = read_text(file());
    MediaLibrary reloaded(file());
    // Tracks added while the save was held are in the file too.
    EXPECT_EQ(track_paths(reloaded),
              (Paths{"/music/one.mp3", "/music/two.mp3", "/music/three.mp3", "/music/four.mp3"}));
    EXPECT_EQ(reloaded.queue(), Paths{"/music/three.mp3"});
    reloaded.save();  // in the foreground
    // The foreground save of the same lists must produce identical bytes.
    EXPECT_EQ(read_text(file()), background);
    // A lower bound, since changes made while a save is held may be written together.
    EXPECT_GE(library.saves_written(), 2u);
}
#endif

// A long list is saved a slice at a time, each slice copied again only when a track in it (or
// before it) changed: after every kind of change, what lands is every track as it is.
TEST_F(MediaLibraryTest, EveryKindOfChangeInALongListSavesEveryTrackAsItIs) {
    std::vector<std::string> paths;
    // Long enough to fill more than two slices, so edits can fall in different ones.
    for (int i = 0; i < 9000; ++i) paths.push_back("/music/" + std::to_string(i) + ".mp3");
    MediaLibrary library(file());
    library.add_all(paths);
    // Compares a fresh load from disk with the lists in memory; a slice that was not copied again
    // after a change would show as old tracks.
    const auto saved_as_listed = [&](const char* after) {
        MediaLibrary reloaded(file());
        EXPECT_EQ(reloaded.tracks(), library.tracks()) << "after " << after;
        EXPECT_EQ(reloaded.queue(), library.queue()) << "after " << after;
    };
    saved_as_listed("adding");

    TrackFields fields;
    fields.intro = 12.5;
    library.set_entry_fields(5000, fields);  // in the second slice
    saved_as_listed("an edit");
    fields.intro = 3.0;
    library.set_entry_fields(8999, fields);  // the last one
    // Two changes far apart, each of which has to reach the file although the tracks between them
    // stay the same.
    library.set_entry_fields(0, fields);     // and the first
    saved_as_listed("two edits");
    // No track changes here, so the saved tracks must stay right while only the queue differs.
    library.queue_add("/music/7.mp3");
    saved_as_listed("a queue change");
    // Every track after index 100 moves down by one, so the later slices change as well as the one
    // that held it.
    auto removal = library.take(100);
    ASSERT_TRUE(removal);
    saved_as_listed("a removal");
    // The later tracks move up again, and the track must be back in its old place.
    library.put_back(*removal);
    saved_as_listed("putting it back");
    library.add("/music/new.mp3");
    saved_as_listed("one more");
    // The last track is the one just added, which brings the list back to 9000.
    library.remove(static_cast<MediaLibrary::Index>(library.tracks().size() - 1));
    // Index 4096 lies at a slice's edge, and removing it shifts everything behind it.
    library.remove(4096);
    saved_as_listed("removals at a slice's edge and the end");
    // Loading replaces the lists, so the edit that follows must not be saved together with slices
    // copied before it.
    library.load();
    fields.outro = 9.0;
    // The track just before the edge at 4096, the other side of the boundary from the removal
    // above.
    library.set_entry_fields(4095, fields);
    saved_as_listed("a load and an edit");
}
