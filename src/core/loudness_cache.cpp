/*
 * Remembers the measured loudness of files by path, in a locked map that is loaded from a JSON
 * file at construction and written back only by `save`. Each entry carries the size and
 * modification time of the file it was measured from. A caller takes a stamp with `file_stamp`,
 * asks `find`, and after a miss measures and calls `store` with that stamp.
 */
#include "core/loudness_cache.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "core/atomic_file.h"
#include "core/json_depth.h"
#include "core/paths.h"

namespace quorvel {

namespace {

using Json = nlohmann::ordered_json;

// JSON has no infinity: silence is written as null and read back as minus infinity.
Json level_json(double value) {
    return std::isfinite(value) ? Json(value) : Json(nullptr);
}

// Null means minus infinity, a number is itself, and anything else gives nothing, which `load`
// treats as damage.
std::optional<double> level_from(const Json& value) {
    if (value.is_null()) return -std::numeric_limits<double>::infinity();
    if (value.is_number()) return value.get<double>();
    return std::nullopt;
}

}  // namespace

// Gives nothing for a folder, a missing file or any failed query. The time counts from the file
// clock's own epoch, so it serves for comparing stamps, not as a calendar date.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return std::nullopt;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return std::nullopt;
    const auto time = std::filesystem::last_write_time(path, ec);
    if (ec) return std::nullopt;
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    return FileStamp{size, static_cast<std::int64_t>(ns)};
}

LoudnessCache::LoudnessCache(std::optional<std::filesystem::path> file)
    : _file(file ? std::move(*file) : app_data_dir() / "loudness.json") {
    load();
}

// Fills a local map and swaps it in at the end, so the lock is not held during reading. A missing,
// unreadable or damaged file leaves the cache empty.
void LoudnessCache::load() {
    std::map<std::string, Entry> entries;
    std::string text;
    if (read_whole_file(_file, text) && json_depth_within(text)) {
        const Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        const auto files = doc.is_object() ? doc.find("files") : doc.end();
        if (files != doc.end() && files->is_object()) {
            for (const auto& [path, e] : files->items()) {
                if (!e.is_object()) continue;
                const Json size = e.value("size", Json());
                const Json modified = e.value("modified_ns", Json());
                const Json range = e.value("range", Json());
                const auto integrated = level_from(e.value("integrated", Json("")));
                const auto peak = level_from(e.value("true_peak", Json("")));
                // The parser stores whole numbers from zero up as unsigned, so a negative size is
                // refused, while a modification time may be negative.
                if (!size.is_number_unsigned() || !modified.is_number_integer() ||
                    !range.is_number() || !integrated || !peak)
                    continue;  // a damaged entry is measured again
                entries[path] =
                    Entry{FileStamp{size.get<std::uintmax_t>(), modified.get<std::int64_t>()},
                          Loudness{*integrated, range.get<double>(), *peak}};
            }
        }
    }
    std::lock_guard guard(_lock);
    _entries = std::move(entries);
}

// The text is made under the lock and written after it is released, so lookups do not wait for the
// disk. Returns the result of the write.
bool LoudnessCache::save() const {
    std::string text;
    {
        std::lock_guard guard(_lock);
        Json files = Json::object();
        for (const auto& [path, e] : _entries) {
            Json o = Json::object();
            o["size"] = e.stamp.size;
            o["modified_ns"] = e.stamp.modified_ns;
            o["integrated"] = level_json(e.loudness.integrated_lufs);
            o["range"] = e.loudness.range_lu;
            o["true_peak"] = level_json(e.loudness.true_peak_dbtp);
            files[path] = std::move(o);
        }
        Json doc = Json::object();
        doc["files"] = std::move(files);
        // Invalid UTF-8 (possible in Linux file names) is replaced rather than failing the save.
        text = doc.dump(2, ' ', false, Json::error_handler_t::replace);
    }
    return atomic_write_file(_file, _file.parent_path() / "loudness.tmp",
                             to_platform_line_ends(text));
}

// Size and time must both match: a file changed since it was measured counts as unmeasured.
std::optional<Loudness> LoudnessCache::find(const std::string& path, const FileStamp& stamp) const {
    std::lock_guard guard(_lock);
    const auto it = _entries.find(path);
    if (it == _entries.end() || it->second.stamp != stamp) return std::nullopt;
    return it->second.loudness;
}

// Ignores the stamp, so the values may belong to an earlier state of the file.
std::optional<Loudness> LoudnessCache::latest(const std::string& path) const {
    std::lock_guard guard(_lock);
    const auto it = _entries.find(path);
    if (it == _entries.end()) return std::nullopt;
    return it->second.loudness;
}

// Replaces any earlier entry for the path, so one measurement is kept per file.
void LoudnessCache::store(const std::string& path, const FileStamp& stamp,
                          const Loudness& loudness) {
    std::lock_guard guard(_lock);
    _entries[path] = Entry{stamp, loudness};
}

std::size_t LoudnessCache::size() const {
    std::lock_guard guard(_lock);
    return _entries.size();
}

}  // namespace quorvel
