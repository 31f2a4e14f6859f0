/*
 * Takes a file's stamp through three separate disk queries that report errors by code instead of
 * throwing, so a file that vanishes between two of them gives nothing, never a half-filled stamp.
 */
#include "core/file_stamp.h"

#include <chrono>
#include <system_error>

namespace quorvel {

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return FileStamp{size, static_cast<std::int64_t>(ns)};
}

}  // namespace quorvel
