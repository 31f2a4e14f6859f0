#pragma once
#include <filesystem>

namespace quorvel {

// The per-user data folder: APPDATA/Quorvel when APPDATA is set and not empty, else ~/.quorvel.
// The folder and its missing parents are created on every call. When `created` is given it
// receives whether the folder exists afterwards.
std::filesystem::path app_data_dir(bool* created = nullptr);

// The same folder, without creating anything: for a run that only asks whether the program is
// already running there.
std::filesystem::path app_data_dir_location();

}  // namespace quorvel
