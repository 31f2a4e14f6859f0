#include "paths.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "app_info.h"

namespace quorvel {

namespace {

// The variable's value as a path, empty when it is unset or empty. On Windows the value is read
// as UTF-16: the narrow form passes through the system code page, which cannot hold every user
// name, and a folder read that way would not be the user's.
std::filesystem::path env_path(const char* name) {
#ifdef _WIN32
    const std::wstring wide_name(name, name + std::strlen(name));  // the names are ASCII
    const wchar_t* value = _wgetenv(wide_name.c_str());
#else
    const char* value = std::getenv(name);
#endif
    if (value == nullptr || *value == 0) return {};
    return std::filesystem::path(value);
}

std::filesystem::path home_dir() {
#ifdef _WIN32
    if (auto profile = env_path("USERPROFILE"); !profile.empty()) return profile;
#endif
    if (auto home = env_path("HOME"); !home.empty()) return home;
    return std::filesystem::path(".");
}

}  // namespace

std::filesystem::path app_data_dir_location() {
    if (auto appdata = env_path("APPDATA"); !appdata.empty()) return appdata / APP_DIR_NAME;
    return home_dir() / ".quorvel";
}

std::filesystem::path app_data_dir(bool* created) {
    const std::filesystem::path dir = app_data_dir_location();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (created) *created = std::filesystem::is_directory(dir, ec);
    return dir;
}

}  // namespace quorvel
