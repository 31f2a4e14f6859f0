#pragma once
// What tells one version of a file from the next, for the caches of what was found in files.
// Any thread.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace quorvel {

struct FileStamp {
    std::uintmax_t size = 0;
    std::int64_t modified_ns = 0;  // since the file clock's epoch

    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path` now; nothing when it is not a readable regular file. Asks the
// disk.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace quorvel
