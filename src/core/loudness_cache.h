#pragma once
// LoudnessCache: what the analysis found of each file (its loudness and its cue points), kept in
// a file of its own in the data folder (loudness.json), keyed by a file's path, size and
// modification time, so that a file that changes is analysed again. A cache file that cannot be
// read or parsed counts as empty and is replaced, atomically, on the next save. An entry written
// before cue points were found holds only the loudness: it still levels, and the file is
// analysed again once.
//
// Thread use: any thread; every operation takes the cache's own lock briefly. `load` and `save`
// touch the disk (never the UI thread or an audio thread); `find`, `latest` and `store` do not.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/cue_points.h"
#include "core/file_stamp.h"
#include "core/loudness.h"
#include "core/stamped_cache.h"

namespace quorvel {

// One file's analysis.
struct FileAnalysis {
    Loudness loudness;
    std::optional<CuePoints> cues;  // nothing for silence and sounds too short to have them
    bool operator==(const FileAnalysis&) const = default;
};

// How an analysis is written beside its stamp (see StampedCache).
struct LoudnessCodec {
    struct Value {
        FileAnalysis analysis;
        bool looked_for_cues = true;  // false for an entry of an older file
    };
    static constexpr const char* TEMP = "loudness.tmp";
    static void write(Json& entry, const Value& value);
    // Nothing for a damaged entry: its file is measured again.
    static std::optional<Value> read(const Json& entry);
};

class LoudnessCache {
  public:
    // Reads `file` (the data folder's loudness.json when not given).
    explicit LoudnessCache(std::optional<std::filesystem::path> file = std::nullopt);

    const std::filesystem::path& file() const { return _entries.file(); }

    // Reads the file again; a damaged or missing file holds nothing.
    void load() { _entries.load(); }
    // Writes every entry atomically; false when the file could not be written.
    bool save() const { return _entries.save(); }

    // The whole analysis kept for `path`, only when it was made of the file as `stamp` describes
    // (and looked for cue points).
    std::optional<FileAnalysis> find(const std::string& path, const FileStamp& stamp) const;
    // The last loudness and cue points kept for `path`, whatever the file has become since: for
    // answers that must not wait for the disk.
    std::optional<Loudness> latest(const std::string& path) const;
    std::optional<CuePoints> latest_cues(const std::string& path) const;
    void store(const std::string& path, const FileStamp& stamp, const FileAnalysis& analysis);
    std::size_t size() const { return _entries.size(); }

  private:
    StampedCache<LoudnessCodec> _entries;
};

}  // namespace quorvel
