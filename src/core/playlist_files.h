#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/media_library.h"

namespace quorvel {

// Playlist files as other players write them: M3U8 (also plain .m3u, read as UTF-8), PLS and
// XSPF. Reading never fails for single bad entries; they are left out and counted instead.

enum class PlaylistFormat { m3u8, pls, xspf };

// The format a file name stands for, by its extension in any letter case: .m3u8 and .m3u give
// m3u8, .pls gives pls, .xspf gives xspf; nothing for any other name.
std::optional<PlaylistFormat> playlist_format_for(const std::filesystem::path& file);

struct PlaylistItem {
    std::string path;                // absolute, normalised (UTF-8)
    std::string title;               // empty when the file gave none
    std::optional<double> duration;  // seconds, when the file gave one
    bool operator==(const PlaylistItem&) const = default;
};

struct PlaylistRead {
    std::vector<PlaylistItem> items;     // in file order, included playlists expanded in place
    std::optional<std::string> failure;  // the whole file was refused, in one short sentence
    // Entries left out: streams and other non-local locations, over-long lines, control
    // characters, includes nested too deeply or looping, entries past the item bound, ...
    std::size_t skipped = 0;
    std::vector<std::string> notes;  // one short sentence per kind of entry left out
};

struct PlaylistLimits {
    std::uintmax_t max_file_bytes = 64ull << 20;
    std::size_t max_line_bytes = 32 * 1024;
    std::size_t max_items = 250000;
    int max_include_depth = 4;
};

// Reads `file` in the format its extension names. Relative entries resolve against the
// playlist's folder; entries naming another playlist are read in their place. Files that do
// not exist are kept: whether they do is the caller's business.
PlaylistRead read_playlist(const std::filesystem::path& file, PlaylistLimits limits = {},
                           PathRule rule = native_path_rule());

enum class PlaylistPaths { absolute, relative };

// Writes the items atomically. Relative paths are taken against the playlist's folder, with '/'
// between names; a path on another drive or share stays absolute. Nothing on success, else a
// short sentence saying why not.
std::optional<std::string> write_playlist(const std::filesystem::path& file, PlaylistFormat format,
                                          const std::vector<PlaylistItem>& items,
                                          PlaylistPaths paths, PathRule rule = native_path_rule());

}  // namespace quorvel
