#pragma once
// The library as the automation sees it: each track's path, artist, title and length, artists
// and titles as small numbers (compared without letter case), and the tracks of each category.
// Built once from the library's lists and tags and replaced whole when they change, so the
// planner reads it without a lock. Any thread; a built index is never changed.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/automation/automation_setup.h"

namespace quorvel {

// What the index is built from. Once the categories are made it keeps only each track's path
// and small numbers, so a station's library costs it a few tens of bytes a track.
struct StationTrack {
    std::string path;
    std::string name;  // as listed
    std::string artist;
    std::string title;
    std::string album;
    std::string genre;
    std::optional<double> length;  // seconds, from the tags
};

class CategoryIndex {
  public:
    static constexpr std::uint32_t NONE = 0xffffffffu;
    // What a track without a known length counts for in a plan.
    static constexpr double ASSUMED_LENGTH = 210.0;

    // The tracks a playlist file lists (as written in it, resolved to absolute paths); nothing
    // when it cannot be read.
    using ReadPlaylist = std::function<std::optional<std::vector<std::string>>(const std::string&)>;
    // How two paths are one file: the library's rule, through a key.
    using PathKey = std::function<std::string(std::string_view)>;

    CategoryIndex() = default;
    CategoryIndex(std::vector<StationTrack> tracks, const AutomationSetup& setup,
                  const ReadPlaylist& read_playlist, const PathKey& key);

    std::size_t size() const { return _paths.size(); }
    const std::string& path(std::uint32_t id) const { return _paths[id]; }
    double length(std::uint32_t id) const { return _length[id]; }
    std::uint32_t artist(std::uint32_t id) const { return _artist[id]; }  // NONE: no artist
    std::uint32_t title(std::uint32_t id) const { return _title[id]; }
    std::uint32_t find(std::string_view path) const;

    // The tracks of a category in a fixed shuffled order (its rotation); nothing when no
    // category has that name.
    const std::vector<std::uint32_t>* members(const std::string& category) const;
    bool in(std::uint32_t id, const std::string& category) const;

  private:
    std::vector<std::string> _paths;
    std::vector<double> _length;
    std::vector<std::uint32_t> _artist;
    std::vector<std::uint32_t> _title;
    // By a hash of the path's key; a track whose hash another holds too is looked for in the
    // list of such clashes.
    std::unordered_map<std::uint64_t, std::uint32_t> _by_path;
    std::vector<std::uint32_t> _clashes;
    PathKey _key;
    std::unordered_map<std::string, std::vector<std::uint32_t>> _members;
    std::unordered_map<std::string, std::vector<bool>> _member_flags;
};

// Letter case folded for ASCII and the common Latin letters of UTF-8, spaces trimmed: "The
// Beatles " and "the beatles" are one artist.
std::string fold_name(std::string_view text);

}  // namespace quorvel
