// Version comparison, the program-folder search and the install script text.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "core/updater.h"
#include "temp_dir.h"

namespace fs = std::filesystem;
namespace updater = quorvel::updater;
using quorvel::test::TempDir;

// A version is read as its maximal runs of digits, and everything between them only separates.
// "release-2.1-beta3" therefore gives {2, 1, 3}, so the number of a beta counts as a further
// component. Leading zeros carry no meaning: "1.001" gives {1, 1}. Text without a digit gives an
// empty list, not an error.
TEST(UpdaterVersion, TupleTakesEveryRunOfDigits) {
    // A run too large for 64 bits is expected to stop at this value instead of wrapping or
    // failing, and parsing goes on behind it: the long row of nines followed by ".7" gives {MAX,
    // 7}.
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    const struct {
        const char* text;
        std::vector<std::uint64_t> numbers;
    } cases[] = {
        {"2.0.1", {2, 0, 1}},
        {"1.001", {1, 1}},
        {"release-2.1-beta3", {2, 1, 3}},
        {"v10", {10}},
        {"no digits", {}},
        {"", {}},
        {"18446744073709551615.1", {MAX, 1}},
        {"99999999999999999999999.7", {MAX, 7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(updater::version_tuple(c.text), c.numbers);
    }
}

// The shorter list is filled up with zeros, so "2.0" and "2.0.0" are equal in both directions.
// Components compare as numbers: "2.0.10" beats "2.0.9", which a text comparison would reverse. A
// text without digits counts as all zeros, so "beta" is not newer than "2.0.1", and "0" is not
// newer than "".
TEST(UpdaterVersion, NewerComparesNumbersWithZeroPadding) {
    const struct {
        const char* remote;
        const char* local;
        bool newer;
    } cases[] = {
        {"2.0.2", "2.0.1", true}, {"2.0.10", "2.0.9", true}, {"2.0.9", "2.0.10", false},
        {"2.1", "2.0.9", true},   {"2.0", "2.0.0", false},   {"2.0.0", "2.0", false},
        {"2.0.0.1", "2.0", true}, {"2.0.1", "2.0.1", false}, {"1.9.9", "2.0.1", false},
        {"beta", "2.0.1", false}, {"", "2.0.1", false},      {"v3", "2.9.9", true},
        {"2.0.1", "", true},      {"0", "", false},
    };
    for (const auto& c : cases) {
        // One operand has to be a std::string, because two character pointers cannot be added.
        SCOPED_TRACE(std::string(c.remote) + " vs " + c.local);
        EXPECT_EQ(updater::is_newer(c.remote, c.local), c.newer);
    }
}

namespace {

void touch(const std::filesystem::path& file) {
    // Opening an output stream does not create missing folders, so the parents must exist first.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

}  // namespace

// The root is tried first, then folders compared name by name. "a/z" precedes "a b" because "a"
// sorts before "a b"; comparing whole paths as text would reverse them, since a space sorts before
// "/".
TEST(UpdaterProgramFolder, RootFirstThenFoldersByNameIgnoringCase) {
    const struct {
        const char* name;
        std::vector<std::string> files;
        // An empty string means the root itself and must stay distinct from nullptr.
        const char* expected;  // relative to the root; nullptr: none
    } cases[] = {
        {"only top folder", {"Quorvel/Quorvel.exe", "Quorvel/data/a.txt"}, "Quorvel"},
        {"root wins over subfolder", {"Quorvel/Quorvel.exe", "Quorvel.exe"}, ""},
        {"case ignored", {"B/Quorvel.exe", "a/Quorvel.exe"}, "a"},
        {"folder before a longer sibling name", {"a b/Quorvel.exe", "a/z/Quorvel.exe"}, "a/z"},
        {"parent before its children", {"x/y/Quorvel.exe", "x/Quorvel.exe"}, "x"},
        {"depth does not matter", {"b/Quorvel.exe", "a/1/2/3/Quorvel.exe"}, "a/1/2/3"},
        {"a folder with the name is no file", {"a/Quorvel.exe/inner.txt", "b/Quorvel.exe"}, "b"},
        {"nothing holds it", {"a/quorvel.txt", "Quorvel/readme.txt"}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps the files of one case from being found in the next.
        TempDir dir;
        for (const auto& file : c.files) touch(dir / file);
        auto found = updater::_find_program_folder(dir.path(), "Quorvel.exe");
        if (!c.expected) {
            EXPECT_FALSE(found.has_value());
            // The checks below read the found path, which this case does not have.
            continue;
        }
        ASSERT_TRUE(found.has_value());
        // The root is used as it is, because appending an empty path would add a trailing
        // separator that lexically_normal keeps, and the comparison would fail.
        const fs::path expected = *c.expected ? dir.path() / c.expected : dir.path();
        EXPECT_EQ(found->lexically_normal(), expected.lexically_normal());
    }
}

// With no names to keep, both exclusion lists hold "-" so that neither option stands without a
// value. The spaces around the number in the find pattern stop 4242 from matching inside a longer
// number such as 14242.
TEST(UpdaterScript, OneProcessToWaitFor) {
    const std::string script =
        updater::_install_script({4242}, "Quorvel.exe", "/tmp/vandrel-install-x/Quorvel",
                                 "/opt/Quorvel", {}, "/tmp/vandrel-update-y/update.zip");
    EXPECT_EQ(script,
              "@echo off\r\n"
              "chcp 65001 >nul\r\n"
              ":wait4242\r\n"
              "tasklist /FI \"PID eq 4242\" /FI \"IMAGENAME eq Quorvel.exe\" /NH 2>nul | "
              "find \" 4242 \" >nul && (ping -n 2 127.0.0.1 >nul & goto wait4242)\r\n"
              "robocopy \"/tmp/vandrel-install-x/Quorvel\" \"/opt/Quorvel\" /E /R:5 /W:1 "
              "/XD \"-\" /XF \"-\" >nul\r\n"
              "start \"\" \"/opt/Quorvel/Quorvel.exe\"\r\n"
              "del \"/tmp/vandrel-update-y/update.zip\" >nul 2>nul\r\n");
}

// The ids are passed as 9000, 17 and come out ascending, each with its own label for its goto. The
// trailing slash of the target folder is dropped. A kept name may be a file or a folder, so it
// appears under both /XD and /XF.
TEST(UpdaterScript, TwoProcessesWaitLowestIdFirstAndKeptNamesAreQuoted) {
    const std::string script =
        updater::_install_script({9000, 17}, "Quorvel.exe", "/tmp/u/Quorvel", "/opt/Quorvel/",
                                 {"config.json", "My Data"}, "/tmp/d/update.zip");
    EXPECT_EQ(script,
              "@echo off\r\n"
              "chcp 65001 >nul\r\n"
              ":wait17\r\n"
              "tasklist /FI \"PID eq 17\" /FI \"IMAGENAME eq Quorvel.exe\" /NH 2>nul | "
              "find \" 17 \" >nul && (ping -n 2 127.0.0.1 >nul & goto wait17)\r\n"
              ":wait9000\r\n"
              "tasklist /FI \"PID eq 9000\" /FI \"IMAGENAME eq Quorvel.exe\" /NH 2>nul | "
              "find \" 9000 \" >nul && (ping -n 2 127.0.0.1 >nul & goto wait9000)\r\n"
              "robocopy \"/tmp/u/Quorvel\" \"/opt/Quorvel\" /E /R:5 /W:1 "
              "/XD \"config.json\" \"My Data\" /XF \"config.json\" \"My Data\" >nul\r\n"
              "start \"\" \"/opt/Quorvel/Quorvel.exe\"\r\n"
              "del \"/tmp/d/update.zip\" >nul 2>nul\r\n");
}

TEST(UpdaterScript, PercentSignsInPathsStayLiteral) {
    // A lone "%" would be dropped by the command interpreter and "%x%" expanded.
    const std::string script =
        updater::_install_script({1}, "Quorvel.exe", "/tmp/100%/Quorvel",
                                 "/home/%USERNAME%/Quorvel", {"50%"}, "/tmp/a%b/update.zip");
    // Source, target and kept names share one line, so this search covers the doubling in all
    // three: "50%" becomes "50%%".
    EXPECT_NE(script.find("robocopy \"/tmp/100%%/Quorvel\" \"/home/%%USERNAME%%/Quorvel\" "
                          "/E /R:5 /W:1 /XD \"50%%\" /XF \"50%%\" >nul\r\n"),
              std::string::npos);
    EXPECT_NE(script.find("start \"\" \"/home/%%USERNAME%%/Quorvel/Quorvel.exe\"\r\n"),
              std::string::npos);
    EXPECT_NE(script.find("del \"/tmp/a%%b/update.zip\" >nul 2>nul\r\n"), std::string::npos);
}

TEST(UpdaterManifestUrl, IsHttpsOnTheBuildsHostWithTheFixedPath) {
    // The host macro must expand to a string literal, because it is joined with its neighbours at
    // compile time.
    EXPECT_STREQ(updater::MANIFEST_URL, "https://" QUORVEL_UPDATE_HOST "/updates/quorvel.json");
}

TEST(UpdaterManifest, NestingFarPastAnyManifestIsRefused) {
    // A usable manifest that also carries a value nested 200000 deep: handing it on would copy
    // that value by recursion and run out of stack.
    const std::string deep = std::string(200000, '[') + std::string(200000, ']');
    // The first body is nothing but nesting. The second has a newer version and an https address,
    // so only its depth can be the reason for refusing it.
    const std::string bodies[] = {
        deep,
        R"({"version": "3.0", "url": "https://h/p.zip", "notes": )" + deep + "}",
    };
    for (const std::string& body : bodies) {
        const auto result = updater::_evaluate_manifest(body, "2.0.1");
        EXPECT_FALSE(result.manifest.has_value());
        EXPECT_EQ(result.error, "The update information on the website is incomplete.");
    }
    // A modest nesting is still read.
    const auto ok = updater::_evaluate_manifest(
        R"({"version": "3.0", "url": "https://h/p.zip", "notes": [[[[{"a": [1]}]]]]})", "2.0.1");
    EXPECT_TRUE(ok.manifest.has_value());
    EXPECT_EQ(ok.error, std::nullopt);
}
