#pragma once
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Plain-text diary of what the user did and what the audio side reported.
// Thread use: write and tail from any thread (never from an audio callback).
class ActivityLog {
  public:
    static constexpr std::uintmax_t MAX_LOG_BYTES = 524288;

    // Without a path the log is "logs/activity.log" in the data folder.
    explicit ActivityLog(std::optional<std::filesystem::path> path = std::nullopt);

    // Appends "[YYYY-mm-dd HH:MM:SS] message" and a line end; never fails.
    void write(std::string_view message);

    // The last lines of the current log, oldest first; empty when it cannot be read.
    std::vector<std::string> tail(std::size_t max_lines = 500);

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path rotated_path() const;

    // Runs `work` while no line is being written or rotated, so that the log's files can be
    // copied or replaced whole. `work` must not write to the log.
    template <typename Work>
    decltype(auto) while_locked(Work&& work) {
        std::lock_guard guard(_lock);
        return work();
    }

  private:
    std::filesystem::path _path;
    std::mutex _lock;
};

// Local time in "%Y-%m-%d %H:%M:%S" form.
std::string local_timestamp();

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// Splits at CR LF, LF, CR, VT, FF, FS, GS, RS, NEL, LS and PS; the line ends are dropped.
std::vector<std::string> split_lines(std::string_view utf8);

}  // namespace quorvel
