// Unpacking the update package: every member checked before anything is written, links
// included, and the install script written beside the unpacked program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/atomic_file.h"
#include "core/updater.h"
#include "temp_dir.h"
#include "updater_support/zip_builder.h"

namespace fs = std::filesystem;
namespace updater = quorvel::updater;
using quorvel::test::member_file;
using quorvel::test::member_folder;
using quorvel::test::member_link;
using quorvel::test::TempDir;
using quorvel::test::write_zip;
using quorvel::test::ZipMember;

namespace {

// The member's name follows exactly as it is stored in the archive, so "..\evil.txt" keeps its
// backslash in the message.
const std::string UNSAFE = "The update zip contains an unsafe path: ";

// Every path below `folder`, relative, links not followed.
std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        paths.push_back(entry.path().lexically_relative(folder).generic_string());
    }
    // Directory order is unspecified, so sorting is what allows a comparison with a fixed list.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// A failed read marks the test as failed but does not end it, because a fatal assertion cannot be
// used in a function that returns a value.
std::string read(const fs::path& file) {
    std::string bytes;
    EXPECT_TRUE(quorvel::read_whole_file(file, bytes)) << file;
    return bytes;
}

// Points the system's temporary folder at a folder of the test, so the updater's own folders
// can be found and are removed with the test.
class UpdaterInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        // The optional keeps a variable that was unset apart from one that was set to an empty
        // text, so TearDown can restore either.
        if (const char* old = std::getenv("TMPDIR")) _old_tmpdir = old;
        // The folder has to exist before the variable names it, since the updater creates its own
        // folders inside it.
        fs::create_directories(tmp());
        ::setenv("TMPDIR", tmp().c_str(), 1);
    }
    // Runs before the fixture's members are destroyed, also after a fatal assertion, so the
    // variable is restored before the folder it names is removed.
    void TearDown() override {
        if (_old_tmpdir) {
            ::setenv("TMPDIR", _old_tmpdir->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    fs::path tmp() const { return dir / "tmp"; }

    // Looks only directly below the temporary folder and returns the matches in no fixed order.
    // Tests that use the first entry therefore check that there is exactly one.
    std::vector<fs::path> install_folders() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(tmp())) {
            if (entry.path().filename().string().rfind("vandrel-install-", 0) == 0) {
                found.push_back(entry.path());
            }
        }
        return found;
    }

    TempDir dir;

  private:
    std::optional<std::string> _old_tmpdir;
};

// Holds the number of launches and the arguments of the latest one. A count of zero shows that the
// script was not started.
struct LaunchRecord {
    int calls = 0;
    fs::path script;
    fs::path working_folder;
};

// The launcher keeps a reference, so the record must outlive it. The empty optional it returns
// reports a successful start.
updater::ScriptLauncher recording(LaunchRecord& record) {
    return [&record](const fs::path& script, const fs::path& working_folder) {
        ++record.calls;
        record.script = script;
        record.working_folder = working_folder;
        return std::optional<std::string>();
    };
}

}  // namespace

// Each bad member stands between harmless ones, and the folder must still be empty afterwards.
// That proves the whole archive is checked first: extracting member by member would leave
// "Quorvel/Quorvel.exe" behind.
TEST_F(UpdaterInstall, UnsafeMembersAreRefusedBeforeAnythingIsExtracted) {
    // The unpacking folder is "unpack"; "unpack-sibling" merely starts with its name.
    const std::string outside = (dir / "outside.txt").string();
    // A check that only compared the beginning of the path as text would accept this one, because
    // "unpack-sibling" begins with "unpack".
    const std::string sibling = (dir / "unpack-sibling" / "evil.txt").string();
    const struct {
        const char* kind;
        std::vector<ZipMember> members;
        // The first member that leads outside is the one reported. In the chain that is "a",
        // although it is "b" that holds the parent step. Likewise "Quorvel/up/../../evil.txt"
        // looks harmless once shortened as text, but "Quorvel/up" is "Quorvel" itself, so the two
        // parent steps leave the folder.
        std::string unsafe_member;
    } cases[] = {
        {"parent step", {member_file("../evil.txt")}, "../evil.txt"},
        {"parent steps below a folder",
         {member_file("Quorvel/../../evil.txt")},
         "Quorvel/../../evil.txt"},
        {"backslash parent step", {member_file("..\\evil.txt")}, "..\\evil.txt"},
        {"absolute name", {member_file(outside)}, outside},
        {"sibling sharing the name's start",
         {member_file("../unpack-sibling/evil.txt")},
         "../unpack-sibling/evil.txt"},
        {"absolute name in the sibling", {member_file(sibling)}, sibling},
        {"link to a parent folder", {member_link("Quorvel/data", "../../outside")}, "Quorvel/data"},
        {"link to an absolute folder",
         {member_link("Quorvel/etc", dir.path().string())},
         "Quorvel/etc"},
        {"link into the sibling", {member_link("s", "../unpack-sibling")}, "s"},
        {"link chain ending outside", {member_link("a", "b"), member_link("b", "..")}, "a"},
        {"link loop", {member_link("a", "b"), member_link("b", "a")}, "a"},
        {"parent steps after a link",
         {member_link("Quorvel/up", "."), member_file("Quorvel/up/../../evil.txt")},
         "Quorvel/up/../../evil.txt"},
        {"folder entry outside", {member_folder("../evil/")}, "../evil/"},
        // "beside" leads into "elsewhere/deeper"; its ".." is "elsewhere", not the test folder.
        {"file leaving through a link beside the folder",
         {member_file("../beside/../unpack/evil.txt")},
         "../beside/../unpack/evil.txt"},
        {"link leaving through a link beside the folder",
         {member_link("Quorvel/e", "../../beside/../unpack/Quorvel")},
         "Quorvel/e"},
        {"link placed through another link",
         {member_link("x", "Quorvel"), member_link("x/y", "z")},
         "x/y"},
    };
    fs::create_directories(dir / "elsewhere/deeper");
    // With this link in place, "../beside/../unpack/evil.txt" shortens as text to a file inside
    // "unpack", while the file system would take it to "elsewhere/unpack/evil.txt". Only resolving
    // the link before the parent step tells the two apart.
    fs::create_directory_symlink(dir / "elsewhere/deeper", dir / "beside");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // These valid members come first, so they would be on disk already if extraction began
        // before the checks ended.
        std::vector<ZipMember> members = {member_folder("Quorvel/"),
                                          member_file("Quorvel/Quorvel.exe")};
        members.insert(members.end(), c.members.begin(), c.members.end());
        members.push_back(member_file("Quorvel/after.txt"));
        const fs::path package = dir / "package.zip";
        write_zip(package, members);
        const fs::path unpack = dir / "unpack";
        fs::create_directory(unpack);

        EXPECT_EQ(updater::_unpack(package, unpack), UNSAFE + c.unsafe_member);
        // The message is built only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(listing(unpack).empty()) << listing(unpack).front();
        EXPECT_FALSE(fs::exists(dir / "outside.txt"));
        EXPECT_FALSE(fs::exists(dir / "evil.txt"));
        EXPECT_FALSE(fs::exists(dir / "unpack-sibling"));
        EXPECT_TRUE(fs::is_empty(dir / "elsewhere/deeper"));
        // Only the folder made by the test may be here; an "unpack" beside it would mean that a
        // member got out through "beside".
        EXPECT_EQ(listing(dir / "elsewhere"), std::vector<std::string>{"deeper"});
        // Removed so that the next case can create the folder anew and find it empty.
        fs::remove_all(unpack);
    }
}

// The counterpart of the refusals: unusual names are accepted as long as they end up inside. A
// file may be stored through a link that stays inside, whereas the test above refuses a link
// placed through another link.
TEST_F(UpdaterInstall, SafeNamesAndInsideLinksAreExtracted) {
    const fs::path package = dir / "package.zip";
    write_zip(package, {
                           member_folder("Quorvel/"),
                           member_file("Quorvel/Quorvel.exe", "program"),
                           member_file("./Quorvel/./a.txt", "a"),
                           member_file("Quorvel/sub/../b.txt", "b"),
                           member_file("Quorvel\\win\\c.txt", "c"),
                           member_file("../unpack/back-inside.txt", "d"),
                           member_folder("Quorvel/data/"),
                           member_link("Quorvel/current", "data"),
                           member_file("Quorvel/current/through-link.txt", "e"),
                       });
    // The folder must have this name, because the member "../unpack/back-inside.txt" leaves it and
    // comes back by name.
    const fs::path unpack = dir / "unpack";
    fs::create_directory(unpack);
    ASSERT_EQ(updater::_unpack(package, unpack), std::nullopt);

    // The list shows how names are resolved: "Quorvel/sub/../b.txt" creates no "sub" folder,
    // backslashes separate folders, and the file stored through "current" appears once, under
    // "data". The link itself is listed but not entered.
    EXPECT_EQ(listing(unpack),
              (std::vector<std::string>{"Quorvel", "Quorvel/Quorvel.exe", "Quorvel/a.txt",
                                        "Quorvel/b.txt", "Quorvel/current", "Quorvel/data",
                                        "Quorvel/data/through-link.txt", "Quorvel/win",
                                        "Quorvel/win/c.txt", "back-inside.txt"}));
    EXPECT_EQ(read(unpack / "Quorvel/Quorvel.exe"), "program");
    EXPECT_EQ(read(unpack / "Quorvel/win/c.txt"), "c");
    EXPECT_EQ(read(unpack / "back-inside.txt"), "d");
    EXPECT_TRUE(fs::is_symlink(unpack / "Quorvel/current"));
    // The target stays relative as stored and is not rewritten to a full path.
    EXPECT_EQ(fs::read_symlink(unpack / "Quorvel/current"), "data");
    EXPECT_EQ(read(unpack / "Quorvel/current/through-link.txt"), "e");
}

// Follows one install from the package to the launcher: the archive is unpacked into a new folder,
// the script is written there, and the launcher receives the script's path with that folder as
// working folder. The copying is left to the script.
TEST_F(UpdaterInstall, WritesTheScriptAndStartsIt) {
    const fs::path package = dir / "download" / "update.zip";
    fs::create_directories(package.parent_path());
    write_zip(package,
              {member_folder("Quorvel/"), member_file("Quorvel/Quorvel.exe", "new program"),
               member_file("Quorvel/lib/x.dll", "lib")});
    const fs::path installed = dir / "installed";
    fs::create_directories(installed);
    std::ofstream(installed / "Quorvel.exe") << "old program";

    LaunchRecord launched;
    ASSERT_EQ(updater::install(package, "Quorvel.exe", {}, installed, recording(launched)),
              std::nullopt);

    ASSERT_EQ(launched.calls, 1);
    const auto folders = install_folders();
    // The next line takes the first entry, so the test must stop unless exactly one folder was
    // made.
    ASSERT_EQ(folders.size(), 1u);
    const fs::path unpack = folders[0];
    EXPECT_EQ(launched.script, unpack / "install_update.cmd");
    EXPECT_EQ(launched.working_folder, unpack);
    EXPECT_EQ(read(unpack / "Quorvel/Quorvel.exe"), "new program");
    EXPECT_EQ(read(unpack / "Quorvel/lib/x.dll"), "lib");
    // Nothing of the program folder changes before the program has exited.
    EXPECT_EQ(listing(installed), std::vector<std::string>{"Quorvel.exe"});
    EXPECT_EQ(read(installed / "Quorvel.exe"), "old program");

    const std::string script = read(launched.script);
    // The script waits for this process and for its parent, so both ids must appear in it.
    const std::uint64_t self = static_cast<std::uint64_t>(::getpid());
    const std::uint64_t parent = static_cast<std::uint64_t>(::getppid());
    std::ostringstream expected;
    expected << "@echo off\r\nchcp 65001 >nul\r\n";
    // The script lists the lower id first, and which of the two is lower differs from run to run.
    for (auto pid : {std::min(self, parent), std::max(self, parent)}) {
        expected << ":wait" << pid << "\r\ntasklist /FI \"PID eq " << pid
                 << "\" /FI \"IMAGENAME eq Quorvel.exe\" /NH 2>nul | find \" " << pid
                 << " \" >nul && (ping -n 2 127.0.0.1 >nul & goto wait" << pid << ")\r\n";
    }
    // The source is the folder in which the executable was found, not the unpacking folder around
    // it. The target is the installed folder passed in, and the downloaded package is deleted
    // last.
    expected << "robocopy \"" << (unpack / "Quorvel").string() << "\" \"" << installed.string()
             << "\" /E /R:5 /W:1 /XD \"-\" /XF \"-\" >nul\r\n"
             << "start \"\" \"" << (installed / "Quorvel.exe").string() << "\"\r\n"
             << "del \"" << package.string() << "\" >nul 2>nul\r\n";
    // The whole text is compared, so a change to any command or line ending of the script has to
    // be made here as well.
    EXPECT_EQ(script, expected.str());
}

// An empty target path stands for the folder of the running executable, which here is the test
// program itself. The script is only recorded and not run, so that folder stays untouched.
TEST_F(UpdaterInstall, WithoutAProgramFolderTheRunningProgramsFolderIsReplaced) {
    const fs::path package = dir / "update.zip";
    // The executable lies at the top of the archive, so the copy source is the unpacking folder
    // itself, which is also the working folder.
    write_zip(package, {member_file("Quorvel.exe", "new")});
    LaunchRecord launched;
    ASSERT_EQ(updater::install(package, "Quorvel.exe", {"keep me"}, {}, recording(launched)),
              std::nullopt);
    // Resolving the link gives the real location of the running binary, independent of the current
    // folder.
    const fs::path own_folder = fs::canonical("/proc/self/exe").parent_path();
    EXPECT_NE(
        read(launched.script)
            .find("robocopy \"" + launched.working_folder.string() + "\" \"" + own_folder.string() +
                  "\" /E /R:5 /W:1 /XD \"keep me\" /XF \"keep me\" >nul\r\n"),
        std::string::npos)
        << read(launched.script);
}

// Whatever the reason for a failure, three things must hold: the launcher was not called, the
// installed folder is still empty, and no script was left in an unpacking folder.
TEST_F(UpdaterInstall, FailuresComeBeforeTheScriptIsStarted) {
    const fs::path installed = dir / "installed";
    fs::create_directories(installed);
    const struct {
        const char* kind;
        std::vector<ZipMember> members;  // empty: the package is not a ZIP file
        std::string error;
    } cases[] = {
        {"no executable",
         {member_file("Quorvel/quorvel.txt")},
         "The update does not contain Quorvel.exe."},
        {"unsafe member",
         {member_file("Quorvel/Quorvel.exe"), member_file("../../evil.txt")},
         UNSAFE + "../../evil.txt"},
        {"not a zip", {}, "Not a zip archive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path package = dir / "update.zip";
        if (c.members.empty()) {
            // The text begins with "PK" on purpose, so a check of the first two letters alone
            // would take it for an archive.
            std::ofstream(package, std::ios::binary) << "PK this is not really an archive";
        } else {
            write_zip(package, c.members);
        }
        LaunchRecord launched;
        EXPECT_EQ(updater::install(package, "Quorvel.exe", {}, installed, recording(launched)),
                  c.error);
        EXPECT_EQ(launched.calls, 0);
        EXPECT_TRUE(listing(installed).empty());
        // A failure may or may not leave an unpacking folder behind, and the loop accepts both.
        // Removing it keeps it out of the next case's check.
        for (const auto& folder : install_folders()) {
            EXPECT_FALSE(fs::exists(folder / "install_update.cmd"));
            fs::remove_all(folder);
        }
    }
}

// No launcher is passed, so the default one runs and reports the system as its error. The script
// is written before that, which is why it exists although the install failed.
TEST_F(UpdaterInstall, ThisSystemSaysItCannotRunTheScriptButWritesIt) {
    const fs::path package = dir / "update.zip";
    write_zip(package, {member_file("Quorvel/Quorvel.exe")});
    EXPECT_EQ(updater::install(package, "Quorvel.exe", {}, dir / "installed"),
              "Updates can only be installed on Windows.");
    const auto folders = install_folders();
    ASSERT_EQ(folders.size(), 1u);
    // Only the opening lines are compared, which is enough to show that the script was written;
    // its full text is checked in the tests above.
    EXPECT_EQ(read(folders[0] / "install_update.cmd").rfind("@echo off\r\nchcp 65001 >nul\r\n", 0),
              0u);
}
