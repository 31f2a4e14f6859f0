#include "paths.h"

#include <cstdlib>
#include <system_error>

#include "app_info.h"

namespace quorvel {

namespace {

std::filesystem::path home_dir() {
#ifdef _WIN32
    if (const char* profile = std::getenv("USERPROFILE"); profile && *profile) return profile;
#endif
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    return std::filesystem::path(".");
}

}  // namespace

std::filesystem::path app_data_dir(bool* created) {
    std::filesystem::path dir;
    if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata) {
        dir = std::filesystem::path(appdata) / APP_DIR_NAME;
    } else {
        dir = home_dir() / ".quorvel";
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (created) *created = std::filesystem::is_directory(dir, ec);
    return dir;
}

}  // namespace quorvel
