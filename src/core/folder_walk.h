#pragma once
// The audio files under a folder, found the way Add Folder wants them: every level down, audio
// files only (by their extension), links to files followed but links to folders not (so that a
// link back up cannot loop), folders that cannot be read counted and passed over.
// Thread use: any thread; meant for a worker. `stop` and the counters may be read from another.
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// ".wav", ".mp3", ".ogg", ".flac", ".aiff", ".aif", ".aac", ".m4a", in any letter case.
bool is_audio_file_name(std::string_view name);

struct FolderWalk {
    std::atomic<std::size_t> folders{0};     // looked into
    std::atomic<std::size_t> files{0};       // audio files found
    std::atomic<std::size_t> unreadable{0};  // folders that could not be listed
    std::atomic<bool> stop{false};           // raised from outside: the walk ends soon after
    // Called before each folder is listed, on the walking thread (tests hold the walk here).
    std::function<void(const std::filesystem::path&)> before_folder;

    // Appends what it finds to `found` (absolute paths, in the order the folders list them,
    // each folder's files sorted by name). Returns false when stopped.
    bool run(const std::filesystem::path& top, std::vector<std::string>& found);
};

}  // namespace quorvel
