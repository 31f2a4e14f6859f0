/*
 * Numbers the library's tracks, artists and titles and works out which tracks each category holds.
 * A track's id is its place in the list given to the constructor, and it indexes every per-track
 * vector. The order of the constructor's steps matters: the path lookup must be complete before
 * the categories are made, because playlists are resolved through find, and the tags must last
 * until genres, artists and albums have been matched. Afterwards find, members and in only read.
 */
#include "core/automation/category_index.h"

#include <algorithm>
#include <random>

namespace quorvel {

namespace {

// A stable seed per category, so the rotation does not change from one start to the next.
std::uint64_t seed_of(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;
    // Read as unsigned char, since a negative char would set the upper bits and give another seed.
    // The product wraps modulo 2^64. Changing either constant reshuffles the rotations.
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

// A separator must follow the folder's name, so /music/rock holds /music/rock/a.mp3 but not
// /music/rockabilly/b.mp3. A folder key that ends in a separator has already matched up to such a
// border. An empty key holds nothing.
bool under_folder(const std::string& path_key, const std::string& folder_key) {
    if (folder_key.empty() || path_key.size() <= folder_key.size()) return false;
    if (path_key.compare(0, folder_key.size(), folder_key) != 0) return false;
    const char last = folder_key.back();
    if (last == '/' || last == '\\') return true;
    const char next = path_key[folder_key.size()];
    return next == '/' || next == '\\';
}

}  // namespace

std::string fold_name(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    std::string out;
    out.reserve(e - b);
    for (std::size_t i = b; i < e; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 'A' && c <= 'Z') {
            out += static_cast<char>(c + 32);
        } else if (c == 0xC3 && i + 1 < e) {
            // U+00C0..U+00DE (not U+00D7) fold to U+00E0..U+00FE.
            const auto n = static_cast<unsigned char>(text[i + 1]);
            // Both bytes are taken in one go: C3 89, a capital E with acute, becomes C3 A9. C3 97
            // is the multiplication sign, which 0x20 more would turn into the division sign.
            out += static_cast<char>(c);
            out += static_cast<char>(n >= 0x80 && n <= 0x9E && n != 0x97 ? n + 0x20 : n);
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

CategoryIndex::CategoryIndex(std::vector<StationTrack> tracks, const AutomationSetup& setup,
                             const ReadPlaylist& read_playlist, const PathKey& key)
    : _key(key) {
    const std::size_t n = tracks.size();
    _length.resize(n);
    _artist.resize(n);
    _title.resize(n);
    std::unordered_map<std::string, std::uint32_t> artists, titles;
    std::vector<std::string> path_keys(n);
    _by_path.reserve(n);
    const auto hash = [](const std::string& key) { return std::hash<std::string>{}(key); };
    for (std::uint32_t id = 0; id < n; ++id) {
        const StationTrack& t = tracks[id];
        _length[id] = t.length && *t.length > 0.0 ? *t.length : ASSUMED_LENGTH;
        const std::string artist = fold_name(t.artist);
        // The map's size is read before the insert, so new artists get 0, 1, 2 and a known one
        // keeps its number.
        _artist[id] = artist.empty()
                          ? NONE
                          : artists.try_emplace(artist, static_cast<std::uint32_t>(artists.size()))
                                .first->second;
        // An untagged track is known by its listed name, so that it still counts as a title.
        const std::string title = fold_name(t.title.empty() ? t.name : t.title) + '\x1f' + artist;
        // The number stands for title and artist together: two files of one song share it, two
        // artists' songs of the same name do not. The \x1f keeps "ab" by "c" apart from "a" by
        // "bc".
        _title[id] =
            titles.try_emplace(title, static_cast<std::uint32_t>(titles.size())).first->second;
        path_keys[id] = _key ? _key(t.path) : t.path;
        const auto [at, fresh] = _by_path.try_emplace(hash(path_keys[id]), id);
        // The first track with a hash keeps the slot. A different path with that hash joins the
        // clashes; the same path listed again does not, so find gives its first id.
        if (!fresh && path_keys[at->second] != path_keys[id]) _clashes.push_back(id);
    }
    // Of each track only its path stays (a station's tags are many megabytes), kept before the
    // categories so a playlist's paths can be looked up.
    _paths.reserve(n);
    // This empties the paths in tracks, which is why folders are matched on path_keys below.
    for (StationTrack& t : tracks) _paths.push_back(std::move(t.path));
    for (const AutomationCategory& c : setup.categories) {
        std::vector<std::uint32_t> ids;
        const std::string value = fold_name(c.value);
        switch (c.kind) {
            case AutomationCategory::Kind::folder: {
                const std::string folder = _key ? _key(c.value) : c.value;
                for (std::uint32_t id = 0; id < n; ++id) {
                    if (under_folder(path_keys[id], folder)) ids.push_back(id);
                }
                break;
            }
            case AutomationCategory::Kind::genre:
            case AutomationCategory::Kind::artist:
            case AutomationCategory::Kind::album:
                for (std::uint32_t id = 0; id < n; ++id) {
                    const StationTrack& t = tracks[id];
                    const std::string& field = c.kind == AutomationCategory::Kind::genre ? t.genre
                                               : c.kind == AutomationCategory::Kind::artist
                                                   ? t.artist
                                                   : t.album;
                    if (!field.empty() && fold_name(field) == value) ids.push_back(id);
                }
                break;
            case AutomationCategory::Kind::playlist:
                if (read_playlist) {
                    if (const auto paths = read_playlist(c.value)) {
                        for (const std::string& p : *paths) {
                            const std::uint32_t id = find(p);
                            if (id != NONE) ids.push_back(id);
                        }
                    }
                }
                // A track listed twice counts once. Sorting also drops the playlist's own order,
                // so the shuffle starts from rising ids as it does for the other kinds.
                std::sort(ids.begin(), ids.end());
                ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
                break;
        }
        // Each category has its own generator, so adding another category leaves this order alone,
        // while renaming this one changes it.
        std::mt19937_64 rng(seed_of(c.name));
        std::shuffle(ids.begin(), ids.end(), rng);
        std::vector<bool> flags(n, false);
        for (std::uint32_t id : ids) flags[id] = true;
        _member_flags[c.name] = std::move(flags);
        _members[c.name] = std::move(ids);
    }
}

std::uint32_t CategoryIndex::find(std::string_view path) const {
    if (_by_path.empty()) return NONE;
    const std::string key = _key ? _key(path) : std::string(path);
    const auto same = [&](std::uint32_t id) {
        // Equal hashes do not prove equal paths, so the keys are compared, worked out again
        // because the index does not store them.
        return (_key ? _key(_paths[id]) : _paths[id]) == key;
    };
    const auto it = _by_path.find(std::hash<std::string>{}(key));
    if (it == _by_path.end()) return NONE;
    if (same(it->second)) return it->second;
    for (std::uint32_t id : _clashes) {
        if (same(id)) return id;
    }
    return NONE;
}

// A category without tracks gives an empty list; null means that the name is unknown.
const std::vector<std::uint32_t>* CategoryIndex::members(const std::string& category) const {
    const auto it = _members.find(category);
    return it == _members.end() ? nullptr : &it->second;
}

// An id past the end, such as NONE, is in no category.
bool CategoryIndex::in(std::uint32_t id, const std::string& category) const {
    const auto it = _member_flags.find(category);
    return it != _member_flags.end() && id < it->second.size() && it->second[id];
}

}  // namespace quorvel
