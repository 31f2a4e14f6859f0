// Random and damaged manifests and archives: the updater must refuse them cleanly, never crash
// and never write outside its unpacking folder. Meant to run under the sanitizers too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#include "core/atomic_file.h"
#include "core/updater.h"
#include "temp_dir.h"
#include "updater_support/zip_builder.h"

namespace fs = std::filesystem;
namespace updater = quorvel::updater;
using quorvel::Json;
using quorvel::test::TempDir;
using namespace quorvel::test;

namespace {

// Works on its own copy and applies one to eight edits, so the caller's good bytes stay intact for
// the next round. The loop also ends once the text is empty, since taking a position modulo a size
// of zero would be undefined.
std::string mutate(std::string bytes, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < edits && !bytes.empty(); ++i) {
        const std::size_t at = random() % bytes.size();
        switch (random() % 4) {
            case 0:
                bytes[at] = static_cast<char>(random() & 0xff);
                break;
            case 1:
                // The count may reach past the end; erase then stops at the last byte.
                bytes.erase(at, 1 + random() % 16);
                break;
            case 2:
                bytes.insert(at, 1, static_cast<char>(random() & 0xff));
                break;
            case 3:
                // Cuts off everything from this position on. Position 0 leaves an empty string and
                // so ends the loop.
                bytes.resize(at);
                break;
        }
    }
    return bytes;
}

// Mixes wrong types with plausible values, such as an https address or a version like "7.13", so
// that some random manifests get past the first checks.
Json random_value(std::mt19937& random) {
    switch (random() % 9) {
        case 0:
            return nullptr;
        case 1:
            return random() % 2 == 0;
        case 2:
            // The cast comes before the subtraction so that it is signed: the results run from
            // -2147483648 to 2147483647 instead of wrapping to huge positive numbers.
            return static_cast<std::int64_t>(random()) - (1LL << 31);
        case 3:
            return static_cast<double>(random()) / 1000.0;
        case 4:
            return "https://h/" + std::to_string(random());
        case 5:
            return std::to_string(random() % 10) + "." + std::to_string(random() % 20);
        case 6:
            return Json::array({random() % 5});
        case 7:
            return Json::object();
        default:
            return "";
    }
}

}  // namespace

// Bodies come from three sources: prefixes of a good manifest, damaged copies of it, and
// well-formed objects with random fields. The last kind gets past the parser and tests the field
// checks.
TEST(UpdaterFuzz, RandomManifestsNeverCrashAndOnlyGoodOnesPass) {
    // A fixed seed makes a failing round repeat exactly.
    std::mt19937 random(20261215);
    const std::string good =
        R"({"version": "2.1.0", "url": "https://updates.example/q.zip", "sha256": "ab", "size": 10})";
    for (int i = 0; i < 600; ++i) {
        std::string body;
        // Round i takes the first i bytes, from the empty text up to one byte short of the whole.
        if (i < static_cast<int>(good.size())) {
            body = good.substr(0, i);  // every truncation
        } else if (i % 2 == 0) {
            body = mutate(good, random);
        } else {
            Json manifest = Json::object();
            for (const char* key : {"version", "url", "sha256", "size", "notes"}) {
                // Each key is left out about one time in four, so missing fields are tried as well
                // as wrong ones.
                if (random() % 4 != 0) manifest[key] = random_value(random);
            }
            body = manifest.dump();
        }
        SCOPED_TRACE(body);
        const auto result = updater::_evaluate_manifest(body, "2.0.1");
        // A manifest and an error exclude each other, but having neither is accepted here.
        EXPECT_FALSE(result.manifest && result.error);
        if (result.manifest) {
            // The lookup of "url" below needs an object, so the test stops here otherwise.
            ASSERT_TRUE(result.manifest->is_object());
            const Json& url = (*result.manifest)["url"];
            ASSERT_TRUE(url.is_string());
            // Searching backwards from position 0 can only match at the start, which makes this a
            // prefix test.
            EXPECT_EQ(url.get<std::string>().rfind("https://", 0), 0u);
        }
        if (result.error) {
            EXPECT_FALSE(result.error->empty());
        }
    }
}

// Every round has to end in one of two consistent ways: no error and exactly one launch, or a
// non-empty message and no launch.
TEST(UpdaterFuzz, DamagedArchivesNeverCrashOrEscape) {
    TempDir dir;
    const fs::path original = dir / "original.zip";
    // The last file is stored through the link "Quorvel/current", so damage also reaches the
    // handling of links.
    write_zip(
        original,
        {member_folder("Quorvel/"), member_file("Quorvel/Quorvel.exe", std::string(3000, 'p')),
         member_file("Quorvel/data/readme.txt", "hello hello hello hello"),
         member_link("Quorvel/current", "data"), member_file("Quorvel/current/notes.txt", "n")});
    std::string bytes;
    // The size of these bytes is used as a divisor below, so the test cannot go on without them.
    ASSERT_TRUE(quorvel::read_whole_file(original, bytes));

    const char* old_tmpdir = std::getenv("TMPDIR");
    // The text is copied because changing the environment may invalidate the pointer; afterwards
    // the pointer only tells whether the variable was set.
    const std::string saved = old_tmpdir ? old_tmpdir : "";
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);

    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) {
        // The first 60 rounds cut the archive at a random length, possibly zero; the other 240
        // edit the whole of it.
        const std::string damaged =
            i < 60 ? bytes.substr(0, random() % bytes.size()) : mutate(bytes, random);
        const fs::path package = dir / "package.zip";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is read. Truncating keeps no tail of a longer earlier package.
        std::ofstream(package, std::ios::binary | std::ios::trunc) << damaged;
        const bool is_zip = updater::_is_zip_archive(package);
        int launches = 0;
        const auto error = updater::install(package, "Quorvel.exe", {}, dir / "installed",
                                            [&](const fs::path&, const fs::path&) {
                                                ++launches;
                                                return std::optional<std::string>();
                                            });
        if (!error) {
            // This holds in one direction only: a package may be recognised as an archive and
            // still fail later.
            EXPECT_TRUE(is_zip);
            EXPECT_EQ(launches, 1);
        } else {
            EXPECT_FALSE(error->empty());
            EXPECT_EQ(launches, 0);
        }
        // Only the package and the updater's own folders may exist; nothing was installed.
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            // The target folder "installed" is not in the list, so even creating it would fail the
            // test.
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "original.zip" || name == "package.zip" || name == "tmp") << name;
        }
        for (const auto& entry : fs::directory_iterator(tmp)) {
            EXPECT_EQ(entry.path().filename().string().rfind("vandrel-install-", 0), 0u);
            // Each round starts with an empty temporary folder, so a leftover cannot be taken for
            // its result.
            fs::remove_all(entry.path());
        }
    }
    // The undamaged archive itself installs, so the loop did exercise the success path too.
    EXPECT_EQ(updater::install(
                  original, "Quorvel.exe", {}, dir / "installed",
                  [](const fs::path&, const fs::path&) { return std::optional<std::string>(); }),
              std::nullopt);
    if (old_tmpdir) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}

// Builds archives whose names and link targets are random paths, then checks twice: that no stray
// entry appeared anywhere in the test folder, and that whatever was unpacked resolves to a place
// inside its own unpacking folder.
TEST(UpdaterFuzz, RandomMemberNamesAndLinksNeverLandOutside) {
    TempDir dir;
    // Deep enough that up to five parent steps stay inside the test's own folder, where any
    // stray file would be seen.
    const fs::path tmp = dir / "a/b/c/d/e/tmp";
    // The unpacking folder lies one level below this one, so five parent steps from it end at
    // "a/b".
    fs::create_directories(tmp);
    const char* old_tmpdir = std::getenv("TMPDIR");
    const std::string saved = old_tmpdir ? old_tmpdir : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);

    // The empty step produces doubled or trailing separators, and the few short names repeat often
    // enough that files and links meet on the same paths.
    const std::vector<std::string> steps = {"..", ".", "Quorvel", "x", "vandrel-install-",
                                            "",   "l", "m"};
    std::mt19937 random(1234);
    auto random_path = [&] {
        std::string path;
        // About one path in eight is absolute but still points into the test folder, where a file
        // written there would be noticed.
        if (random() % 8 == 0) path = dir.path().string() + "/";
        const int parts = 1 + static_cast<int>(random() % 5);
        for (int p = 0; p < parts; ++p) {
            if (p > 0) path += random() % 4 == 0 ? "\\" : "/";
            path += steps[random() % steps.size()];
        }
        return path;
    };
    int refused = 0;
    int installed = 0;
    for (int i = 0; i < 300; ++i) {
        // The executable is present in each archive, so an install can succeed when the random
        // members are harmless.
        std::vector<ZipMember> members = {member_file("Quorvel.exe")};
        std::set<std::string> names = {"Quorvel.exe"};
        const int count = 1 + static_cast<int>(random() % 5);
        for (int m = 0; m < count; ++m) {
            const std::string name = random_path();
            // Empty and repeated names are skipped, so an archive may hold fewer random members
            // than drawn. Only identical text counts as a repeat: "x/m" and "x\m" can both be
            // present.
            if (name.empty() || !names.insert(name).second) continue;
            if (random() % 3 == 0) {
                members.push_back(member_link(name, random_path()));
            } else {
                members.push_back(member_file(name, "data"));
            }
        }
        const fs::path package = dir / "package.zip";
        write_zip(package, members);
        const auto error = updater::install(
            package, "Quorvel.exe", {}, dir / "installed",
            [](const fs::path&, const fs::path&) { return std::optional<std::string>(); });
        std::string described;
        for (const auto& m : members)
            described += m.name + (m.kind == ZipMember::Kind::Link ? " -> " + m.data : "") + "; ";
        SCOPED_TRACE(described);
        if (error) {
            ++refused;
        } else {
            ++installed;
        }
        // Nothing but the package and the updater's folders, wherever the names pointed.
        for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
            const fs::path relative = entry.path().lexically_relative(dir.path());
            const std::string first = relative.begin()->string();
            if (first == "package.zip") continue;
            const std::string text = relative.generic_string();
            if (text.rfind("a/b/c/d/e/tmp/vandrel-install-", 0) == 0) continue;
            // What remains may only be the path down to the temporary folder: "a/b" is a beginning
            // of it and passes, "a/x" does not.
            EXPECT_TRUE(std::string("a/b/c/d/e/tmp").rfind(text, 0) == 0) << text;
        }
        for (const auto& folder : fs::directory_iterator(tmp)) {
            // Resolving the root first gives both sides of the comparison the same base, even if
            // the temporary folder is itself reached through a link.
            const fs::path root = fs::canonical(folder.path());
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                std::error_code ec;
                // The weak form accepts a link whose target does not exist, while a loop of links
                // sets the error.
                const fs::path resolved = fs::weakly_canonical(entry.path(), ec);
                ASSERT_FALSE(ec) << entry.path();
                const auto inside = resolved.lexically_relative(root);
                // A result starting with ".." lies outside the root, and an empty one means that
                // no relative path could be formed.
                EXPECT_FALSE(inside.empty() || *inside.begin() == "..") << entry.path();
            }
            fs::remove_all(folder.path());
        }
    }
    // Both outcomes occurred, so neither path went untested.
    EXPECT_GT(refused, 0);
    EXPECT_GT(installed, 0);
    if (old_tmpdir) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}
