#pragma once
#include <filesystem>

namespace quorvel {

// The per-user data folder: APPDATA/Quorvel when APPDATA is set and not empty, else ~/.quorvel.
// The folder and its missing parents are created on every call. When `created` is given it
// receives whether the folder exists afterwards.
std::filesystem::path app_data_dir(bool* created = nullptr);

}  // namespace quorvel
