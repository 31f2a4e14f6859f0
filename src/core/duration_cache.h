#pragma once
// DurationCache: the length of each file, as its reader tells it, kept in a file of its own in the
// data folder (durations.json), keyed by a file's path, size and modification time. A cache file
// that cannot be read or parsed counts as empty and is replaced, atomically, on the next save.
//
// Thread use: any thread; every operation takes the cache's own lock briefly. `load` and `save`
// touch the disk (never the UI thread or an audio thread); the others do not.
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/file_stamp.h"

namespace quorvel {

class DurationCache {
  public:
    explicit DurationCache(std::filesystem::path file);

    const std::filesystem::path& file() const { return _file; }
    void load();
    // False when the file could not be written.
    bool save() const;

    // The length kept for `path`, only when it was read of the file as `stamp` describes.
    std::optional<double> find(const std::string& path, const FileStamp& stamp) const;
    // The last length kept for `path`, whatever the file has become since.
    std::optional<double> latest(const std::string& path) const;
    void store(const std::string& path, const FileStamp& stamp, double seconds);
    std::size_t size() const;

  private:
    struct Entry {
        FileStamp stamp;
        double seconds = 0.0;
    };
    std::filesystem::path _file;
    mutable std::mutex _lock;
    std::unordered_map<std::string, Entry> _entries;
};

}  // namespace quorvel
