#include "backup_restore.h"

#include <algorithm>
#include <system_error>

#include "activity_log.h"
#include "atomic_file.h"
#include "config.h"

namespace fs = std::filesystem;

namespace quorvel {

namespace {

constexpr std::string_view LOG_PREFIX = "activity.log";

fs::path beside(const fs::path& file, std::string_view suffix) {
    fs::path other = file;
    other += std::string(suffix);
    return other;
}

// Writes `bytes` over `target` in one step and gives it the time `when`, if there is one.
bool replace_file(const fs::path& target, const std::string& bytes,
                  const std::optional<fs::file_time_type>& when, std::error_code& error) {
    if (!atomic_write_file(target, beside(target, ".restore.tmp"), bytes, error)) return false;
    std::error_code ignored;  // the contents are what counts
    if (when) fs::last_write_time(target, *when, ignored);
    return true;
}

std::optional<fs::file_time_type> time_of(const fs::path& file) {
    std::error_code error;
    const auto when = fs::last_write_time(file, error);
    if (error) return std::nullopt;
    return when;
}

// One live file and what replaces it.
struct Replacement {
    fs::path live;
    std::string bytes;  // the backup's
    std::optional<fs::file_time_type> when;
    std::optional<std::string> before;  // the live file's bytes; nothing when there was none
};

// Puts the live files of the first `count` replacements back as they were.
void put_back(const std::vector<Replacement>& files, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::error_code ignored;
        if (files[i].before) {
            replace_file(files[i].live, *files[i].before, std::nullopt, ignored);
        } else {
            fs::remove(files[i].live, ignored);
        }
    }
}

}  // namespace

std::vector<fs::path> log_files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(LOG_PREFIX) && it->is_regular_file(error)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<std::string> restore_backup_files(const fs::path& folder, const fs::path& config_file,
                                                const fs::path& library_file, ActivityLog& log,
                                                PathRule rule) {
    // 1. Read and check the backup's files before anything changes.
    std::vector<Replacement> files;
    auto take = [&](const fs::path& from, const fs::path& live,
                    std::optional<std::string> problem) -> std::optional<std::string> {
        const std::string name = from.filename().string();
        if (problem) return name + " in that folder " + *problem + ".";
        Replacement r;
        r.live = live;
        if (!read_whole_file(from, r.bytes)) return name + " in that folder cannot be read.";
        r.when = time_of(from);
        files.push_back(std::move(r));
        return std::nullopt;
    };
    const fs::path config_copy = folder / "config.json";
    if (auto failure = take(config_copy, config_file, Config::check_file(config_copy))) {
        return failure;
    }
    const fs::path library_copy = folder / "library.json";
    std::error_code error;
    if (fs::is_regular_file(library_copy, error)) {
        if (auto failure =
                take(library_copy, library_file, MediaLibrary::check_file(library_copy, rule))) {
            return failure;
        }
    }

    // 2. Keep the live files beside themselves; an old copy from an earlier restore goes.
    for (Replacement& r : files) {
        const fs::path aside = beside(r.live, BEFORE_RESTORE_SUFFIX);
        if (!fs::exists(r.live, error)) {
            fs::remove(aside, error);
            continue;
        }
        std::string bytes;
        if (!read_whole_file(r.live, bytes)) {
            return r.live.filename().string() + " in the data folder cannot be read.";
        }
        if (!replace_file(aside, bytes, time_of(r.live), error)) return error.message();
        r.before = std::move(bytes);
    }

    // 3. Replace them, each in one step; a failure puts back those already replaced.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!replace_file(files[i].live, files[i].bytes, files[i].when, error)) {
            put_back(files, i);
            return error.message();
        }
    }

    // 4. The log files, while no line is written.
    const fs::path log_folder = log.path().parent_path();
    if (!fs::is_directory(log_folder, error)) return std::nullopt;
    std::optional<std::string> failure = log.while_locked([&]() -> std::optional<std::string> {
        for (const fs::path& from : log_files_in(folder)) {
            std::string bytes;
            if (!read_whole_file(from, bytes)) {
                return from.filename().string() + " in that folder cannot be read.";
            }
            if (!replace_file(log_folder / from.filename(), bytes, time_of(from), error)) {
                return error.message();
            }
        }
        return std::nullopt;
    });
    if (failure) put_back(files, files.size());
    return failure;
}

}  // namespace quorvel
