#pragma once
// StampedCache: what was found in each file (its length, its tags), kept in a file of its own in
// the data folder, keyed by the file's path, size and modification time. A cache file that cannot
// be read or parsed counts as empty and is replaced, atomically, on the next save; a damaged entry
// is left out, so that its file is read again.
//
// The codec names the value and how it is written beside the stamp:
//   using Value = ...;
//   static constexpr const char* TEMP = "durations.tmp";  // the save's temporary file
//   static void write(Json& entry, const Value& value);
//   static std::optional<Value> read(const Json& entry);
//
// Thread use: any thread; every operation takes the cache's own lock briefly. `load` and `save`
// touch the disk (never the UI thread or an audio thread); the others do not.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/atomic_file.h"
#include "core/config.h"
#include "core/file_stamp.h"
#include "core/json_depth.h"
#include "core/paths.h"

namespace quorvel {

template <class Codec>
class StampedCache {
  public:
    using Value = typename Codec::Value;

    // A large cache is better loaded by its reader's worker than at construction on the
    // interface thread: `load_now` false leaves that to the reader.
    explicit StampedCache(std::filesystem::path file, bool load_now = true)
        : _file(std::move(file)) {
        if (load_now) load();
    }

    const std::filesystem::path& file() const { return _file; }
    bool loaded() const { return _loaded.load(); }

    void load() {
        std::unordered_map<std::string, Entry> entries;
        std::string text;
        if (read_whole_file(_file, text) && json_depth_within(text)) {
            const Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
            const auto files = doc.is_object() ? doc.find("files") : doc.end();
            if (files != doc.end() && files->is_object()) {
                for (const auto& [path, e] : files->items()) {
                    if (!e.is_object()) continue;
                    const Json size = e.value("size", Json());
                    const Json modified = e.value("modified_ns", Json());
                    if (!size.is_number_unsigned() || !modified.is_number_integer()) continue;
                    std::optional<Value> value = Codec::read(e);
                    if (!value) continue;
                    entries.emplace(path, Entry{FileStamp{size.get<std::uintmax_t>(),
                                                          modified.get<std::int64_t>()},
                                                std::move(*value)});
                }
            }
        }
        std::lock_guard guard(_lock);
        // What was stored before the file came in is newer than the file.
        for (auto& [path, e] : _entries) entries.insert_or_assign(path, std::move(e));
        _entries = std::move(entries);
        _loaded.store(true);
    }

    // False when the file could not be written.
    bool save() const {
        std::string text;
        {
            std::lock_guard guard(_lock);
            // In path order, so that the file changes only where the values did.
            std::map<std::string, const Entry*> sorted;
            for (const auto& [path, e] : _entries) sorted.emplace(path, &e);
            Json files = Json::object();
            for (const auto& [path, e] : sorted) {
                Json o = Json::object();
                o["size"] = e->stamp.size;
                o["modified_ns"] = e->stamp.modified_ns;
                Codec::write(o, e->value);
                files[path] = std::move(o);
            }
            Json doc = Json::object();
            doc["files"] = std::move(files);
            text = doc.dump(2, ' ', false, Json::error_handler_t::replace);
        }
        return atomic_write_file(_file, _file.parent_path() / Codec::TEMP,
                                 to_platform_line_ends(text));
    }

    // The value kept for `path`, only when it was found in the file as `stamp` describes.
    std::optional<Value> find(const std::string& path, const FileStamp& stamp) const {
        std::lock_guard guard(_lock);
        const auto it = _entries.find(path);
        if (it == _entries.end() || it->second.stamp != stamp) return std::nullopt;
        return it->second.value;
    }
    // The last value kept for `path`, whatever the file has become since.
    std::optional<Value> latest(const std::string& path) const {
        std::lock_guard guard(_lock);
        const auto it = _entries.find(path);
        if (it == _entries.end()) return std::nullopt;
        return it->second.value;
    }
    // Calls `use` with the last value kept for `path`, under the cache's lock and without a copy;
    // false when there is none. `use` must not call back into the cache.
    template <class Use>
    bool visit_latest(const std::string& path, Use&& use) const {
        std::lock_guard guard(_lock);
        const auto it = _entries.find(path);
        if (it == _entries.end()) return false;
        use(it->second.value);
        return true;
    }
    void store(const std::string& path, const FileStamp& stamp, Value value) {
        std::lock_guard guard(_lock);
        _entries[path] = Entry{stamp, std::move(value)};
    }
    std::size_t size() const {
        std::lock_guard guard(_lock);
        return _entries.size();
    }

  private:
    struct Entry {
        FileStamp stamp;
        Value value;
    };
    std::filesystem::path _file;
    std::atomic<bool> _loaded{false};
    mutable std::mutex _lock;
    std::unordered_map<std::string, Entry> _entries;
};

}  // namespace quorvel
