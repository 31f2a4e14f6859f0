#pragma once
// Bringing a session back from a backup folder, file by file. The backup's settings and library
// are checked with the program's own loaders before anything is touched: a file that would load
// as damaged, as the defaults or as an empty library stops the restore. The live files are then
// kept beside themselves as "<name>.before-restore" (until the next restore replaces them), and
// each is replaced in one atomic step, as saves do, keeping the backup's modification time. The
// log files are copied while the log writes nothing.
//
// Thread use: UI thread (it works on the data folder's files).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/media_library.h"

namespace quorvel {

class ActivityLog;

inline constexpr std::string_view BEFORE_RESTORE_SUFFIX = ".before-restore";

// The log files of a folder ("activity.log" and its rotation), in name order.
std::vector<std::filesystem::path> log_files_in(const std::filesystem::path& folder);

// Replaces the live settings file, the live library file (when the backup holds a library.json)
// and, when the log's folder exists, the log files with those of `folder`. Nothing when it did;
// else the reason, a sentence. When it fails, the live settings and library files are as they
// were.
std::optional<std::string> restore_backup_files(const std::filesystem::path& folder,
                                                const std::filesystem::path& config_file,
                                                const std::filesystem::path& library_file,
                                                ActivityLog& log,
                                                PathRule rule = native_path_rule());

}  // namespace quorvel
