#pragma once
#include <filesystem>
#include <string_view>
#include <system_error>

namespace quorvel {

// Writes `data` to `temp_path`, flushes it to the disk and renames it over `target` in one step.
// On any failure the previous target stays untouched, the temporary file is removed when
// possible and false is returned. Nothing is logged or thrown.
bool atomic_write_file(const std::filesystem::path& target, const std::filesystem::path& temp_path,
                       std::string_view data) noexcept;
// The same, telling why when it fails.
bool atomic_write_file(const std::filesystem::path& target, const std::filesystem::path& temp_path,
                       std::string_view data, std::error_code& error) noexcept;

// Reads a whole file as bytes. Returns false when it cannot be read.
bool read_whole_file(const std::filesystem::path& path, std::string& out) noexcept;

// "\n" becomes the platform's text line end (CR LF on Windows).
std::string to_platform_line_ends(std::string_view text);

}  // namespace quorvel
