/*
 * Walks a folder tree depth first with its own stack instead of recursion, gathering audio files
 * by extension. Each folder is popped and listed into local lists; only after that are its files
 * appended and its subfolders pushed. The counters and the stop flag are atomic, so another thread
 * can follow the walk or end it.
 */
#include "core/folder_walk.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace quorvel {

bool is_audio_file_name(std::string_view name) {
    static constexpr std::array<std::string_view, 8> EXTENSIONS = {".wav",  ".mp3", ".ogg", ".flac",
                                                                   ".aiff", ".aif", ".aac", ".m4a"};
    // The last dot decides: "a.b.MP3" is judged by ".MP3", and a name that is nothing but ".wav"
    // counts as audio.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string_view extension = name.substr(dot);
    return std::any_of(EXTENSIONS.begin(), EXTENSIONS.end(), [&](std::string_view known) {
        return known.size() == extension.size() &&
               std::equal(known.begin(), known.end(), extension.begin(), [](char a, char b) {
                   // Only the name's letter is folded, as the table is already in lower case; this
                   // is plain ASCII, so the locale has no say.
                   return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
               });
    });
}

bool FolderWalk::run(const std::filesystem::path& top, std::vector<std::string>& found) {
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<fs::path> pending{fs::absolute(top, error).lexically_normal()};
    while (!pending.empty()) {
        if (stop.load()) return false;
        const fs::path folder = std::move(pending.back());
        pending.pop_back();
        if (before_folder) before_folder(folder);
        // Asked again because stop may have been raised while the callback held the walk.
        if (stop.load()) return false;
        fs::directory_iterator it(folder, error);
        if (error) {
            ++unreadable;
            continue;
        }
        ++folders;
        std::vector<fs::path> subfolders;
        std::vector<std::string> here;
        // Incremented by hand: an error part way (a folder removed while it is listed) ends this
        // folder's listing, not the walk.
        std::error_code step;
        for (; !step && it != fs::directory_iterator(); it.increment(step)) {
            // Stopping here drops this folder's files, so `found` holds only folders that were
            // listed to their end.
            if (stop.load()) return false;
            const fs::directory_entry& entry = *it;
            const fs::path& path = entry.path();
            // Tested before the other kinds, since is_directory and is_regular_file look through a
            // link at its target.
            if (entry.is_symlink(error)) {
                // A link to a folder is not followed; one to a file is that file.
                if (entry.is_regular_file(error) && is_audio_file_name(path.filename().string()))
                    here.push_back(path.string());
                continue;
            }
            if (entry.is_directory(error)) {
                subfolders.push_back(path);
            } else if (entry.is_regular_file(error) &&
                       is_audio_file_name(path.filename().string())) {
                here.push_back(path.string());
            }
        }
        std::sort(here.begin(), here.end());
        files += here.size();
        found.insert(found.end(), here.begin(), here.end());
        // Reversed onto the stack, so that the folders are walked in name order.
        std::sort(subfolders.begin(), subfolders.end());
        // With subfolders a and b, a ends on top; its own subfolders then go above b, so all of a
        // is finished first.
        pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
    }
    return true;
}

}  // namespace quorvel
