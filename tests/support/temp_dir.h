/*
 * Creates a randomly named folder under the system's temporary directory and deletes it in the
 * destructor.
 */
#pragma once
// A fresh folder for one test, removed with everything in it when the test ends.
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace quorvel::test {

class TempDir {
  public:
    TempDir() {
        std::random_device rd;
        auto base = std::filesystem::temp_directory_path();
        for (;;) {
            _path = base / ("quorvel-test-" + std::to_string(rd()));
            std::error_code ec;
            // True only when this call made the folder, so a name already in use leads to another
            // draw.
            if (std::filesystem::create_directory(_path, ec)) break;
        }
    }
    ~TempDir() {
        std::error_code ec;
        // A test may have taken its own rights away, which would stop the removal. The error codes
        // keep the destructor from throwing.
        std::filesystem::permissions(_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(_path, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(const std::string& name) const { return _path / name; }

  private:
    std::filesystem::path _path;
};

}  // namespace quorvel::test
