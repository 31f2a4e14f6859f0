// Random and damaged manifests and archives: the updater must refuse them cleanly, never crash
// and never write outside its unpacking folder. Meant to run under the sanitizers too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>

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

std::string mutate(std::string bytes, std::mt19937& random) {
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < edits && !bytes.empty(); ++i) {
        const std::size_t at = random() % bytes.size();
        switch (random() % 4) {
            case 0: bytes[at] = static_cast<char>(random() & 0xff); break;
            case 1: bytes.erase(at, 1 + random() % 16); break;
            case 2: bytes.insert(at, 1, static_cast<char>(random() & 0xff)); break;
            case 3: bytes.resize(at); break;
        }
    }
    return bytes;
}

Json random_value(std::mt19937& random) {
    switch (random() % 9) {
        case 0: return nullptr;
        case 1: return random() % 2 == 0;
        case 2: return static_cast<std::int64_t>(random()) - (1LL << 31);
        case 3: return static_cast<double>(random()) / 1000.0;
        case 4: return "https://h/" + std::to_string(random());
        case 5: return std::to_string(random() % 10) + "." + std::to_string(random() % 20);
        case 6: return Json::array({random() % 5});
        case 7: return Json::object();
        default: return "";
    }
}

}  // namespace

TEST(UpdaterFuzz, RandomManifestsNeverCrashAndOnlyGoodOnesPass) {
    std::mt19937 random(20261215);
    const std::string good =
        R"({"version": "2.1.0", "url": "https://updates.example/q.zip", "sha256": "ab", "size": 10})";
    for (int i = 0; i < 600; ++i) {
        std::string body;
        if (i < static_cast<int>(good.size())) {
            body = good.substr(0, i);  // every truncation
        } else if (i % 2 == 0) {
            body = mutate(good, random);
        } else {
            Json manifest = Json::object();
            for (const char* key : {"version", "url", "sha256", "size", "notes"}) {
                if (random() % 4 != 0) manifest[key] = random_value(random);
            }
            body = manifest.dump();
        }
        SCOPED_TRACE(body);
        const auto result = updater::_evaluate_manifest(body, "2.0.1");
        EXPECT_FALSE(result.manifest && result.error);
        if (result.manifest) {
            ASSERT_TRUE(result.manifest->is_object());
            const Json& url = (*result.manifest)["url"];
            ASSERT_TRUE(url.is_string());
            EXPECT_EQ(url.get<std::string>().rfind("https://", 0), 0u);
        }
        if (result.error) {
            EXPECT_FALSE(result.error->empty());
        }
    }
}

TEST(UpdaterFuzz, DamagedArchivesNeverCrashOrEscape) {
    TempDir dir;
    const fs::path original = dir / "original.zip";
    write_zip(original, {member_folder("Quorvel/"),
                         member_file("Quorvel/Quorvel.exe", std::string(3000, 'p')),
                         member_file("Quorvel/data/readme.txt", "hello hello hello hello"),
                         member_link("Quorvel/current", "data"),
                         member_file("Quorvel/current/notes.txt", "n")});
    std::string bytes;
    ASSERT_TRUE(quorvel::read_whole_file(original, bytes));

    const char* old_tmpdir = std::getenv("TMPDIR");
    const std::string saved = old_tmpdir ? old_tmpdir : "";
    const fs::path tmp = dir / "tmp";
    fs::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);

    std::mt19937 random(7);
    for (int i = 0; i < 300; ++i) {
        const std::string damaged = i < 60 ? bytes.substr(0, random() % bytes.size())
                                           : mutate(bytes, random);
        const fs::path package = dir / "package.zip";
        std::ofstream(package, std::ios::binary | std::ios::trunc) << damaged;
        const bool is_zip = updater::_is_zip_archive(package);
        int launches = 0;
        const auto error = updater::install(
            package, "Quorvel.exe", {}, dir / "installed",
            [&](const fs::path&, const fs::path&) {
                ++launches;
                return std::optional<std::string>();
            });
        if (!error) {
            EXPECT_TRUE(is_zip);
            EXPECT_EQ(launches, 1);
        } else {
            EXPECT_FALSE(error->empty());
            EXPECT_EQ(launches, 0);
        }
        // Only the package and the updater's own folders may exist; nothing was installed.
        for (const auto& entry : fs::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "original.zip" || name == "package.zip" || name == "tmp") << name;
        }
        for (const auto& entry : fs::directory_iterator(tmp)) {
            EXPECT_EQ(entry.path().filename().string().rfind("vandrel-install-", 0), 0u);
            fs::remove_all(entry.path());
        }
    }
    // The undamaged archive itself installs, so the loop did exercise the success path too.
    EXPECT_EQ(updater::install(original, "Quorvel.exe", {}, dir / "installed",
                               [](const fs::path&, const fs::path&) {
                                   return std::optional<std::string>();
                               }),
              std::nullopt);
    if (old_tmpdir) {
        ::setenv("TMPDIR", saved.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
}
