/*
 * Remembers track lengths by path, each with the file stamp (size and modification time) it was
 * stored under. The constructor fills the map from the JSON file, lookups and store() work on the
 * map under _lock, and new lengths reach the disk only through save(). find() answers only when
 * the stamp still matches, while latest() ignores it.
 */
#include "core/duration_cache.h"

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>

#include "core/atomic_file.h"
#include "core/json_depth.h"
#include "core/paths.h"

namespace quorvel {

namespace {
using Json = nlohmann::ordered_json;
}  // namespace

DurationCache::DurationCache(std::filesystem::path file) : _file(std::move(file)) {
    load();
}

// Builds the new map aside and takes the lock only to move it in. A file that is unreadable,
// nested too deeply or malformed leaves the cache empty.
void DurationCache::load() {
    std::unordered_map<std::string, Entry> entries;
    std::string text;
    if (read_whole_file(_file, text) && json_depth_within(text)) {
        // With exceptions off, bad text gives a discarded value, whose is_object() is false, so no
        // entry is taken from it.
        const Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        const auto files = doc.is_object() ? doc.find("files") : doc.end();
        if (files != doc.end() && files->is_object()) {
            for (const auto& [path, e] : files->items()) {
                if (!e.is_object()) continue;
                const Json size = e.value("size", Json());
                const Json modified = e.value("modified_ns", Json());
                const Json seconds = e.value("seconds", Json());
                // The size must be a whole number of 0 or more, while the time may be negative. A
                // length of 0 passes, -1 does not.
                if (!size.is_number_unsigned() || !modified.is_number_integer() ||
                    !seconds.is_number() || !std::isfinite(seconds.get<double>()) ||
                    seconds.get<double>() < 0.0)
                    continue;  // a damaged entry is read again
                entries[path] =
                    Entry{FileStamp{size.get<std::uintmax_t>(), modified.get<std::int64_t>()},
                          seconds.get<double>()};
            }
        }
    }
    std::lock_guard guard(_lock);
    _entries = std::move(entries);
}

bool DurationCache::save() const {
    std::string text;
    {
        // Held until the text is complete, because `sorted` points into _entries, and released
        // before the disk write so that lookups do not wait for it.
        std::lock_guard guard(_lock);
        // In path order, so that the file changes only where the lengths did.
        std::map<std::string, const Entry*> sorted;
        for (const auto& [path, e] : _entries) sorted.emplace(path, &e);
        Json files = Json::object();
        for (const auto& [path, e] : sorted) {
            Json o = Json::object();
            o["size"] = e->stamp.size;
            o["modified_ns"] = e->stamp.modified_ns;
            o["seconds"] = e->seconds;
            files[path] = std::move(o);
        }
        Json doc = Json::object();
        doc["files"] = std::move(files);
        // A path may hold bytes that are not UTF-8; dump() would throw on them without the replace
        // handler.
        text = doc.dump(2, ' ', false, Json::error_handler_t::replace);
    }
    return atomic_write_file(_file, _file.parent_path() / "durations.tmp",
                             to_platform_line_ends(text));
}

std::optional<double> DurationCache::find(const std::string& path, const FileStamp& stamp) const {
    std::lock_guard guard(_lock);
    const auto it = _entries.find(path);
    // A changed file misses here, but its entry stays for latest() until store() overwrites it.
    if (it == _entries.end() || it->second.stamp != stamp) return std::nullopt;
    return it->second.seconds;
}

std::optional<double> DurationCache::latest(const std::string& path) const {
    std::lock_guard guard(_lock);
    const auto it = _entries.find(path);
    if (it == _entries.end()) return std::nullopt;
    return it->second.seconds;
}

void DurationCache::store(const std::string& path, const FileStamp& stamp, double seconds) {
    std::lock_guard guard(_lock);
    _entries[path] = Entry{stamp, seconds};
}

std::size_t DurationCache::size() const {
    std::lock_guard guard(_lock);
    return _entries.size();
}

}  // namespace quorvel
