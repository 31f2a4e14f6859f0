#pragma once
// DurationReader: the length of queued files, read from their headers (libsndfile, FFmpeg for
// AAC) on a worker thread ("durations") in the background, and kept in a DurationCache, so that
// the back-timing and the track finder never open a file on the interface thread and a restart
// reads nothing again. A file whose length its reader cannot tell has none. Threads as
// StampedReader says.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/duration_cache.h"
#include "core/stamped_reader.h"

namespace quorvel {

// One file's length in seconds by its reader; nothing when it cannot be opened or does not tell.
std::optional<double> read_duration(const std::filesystem::path& path);

class DurationReader : public StampedReader<DurationCodec> {
  public:
    explicit DurationReader(std::shared_ptr<DurationCache> cache)
        : StampedReader(std::move(cache), read_duration, "durations") {}
    // The last length known for `path`, from memory.
    std::optional<double> length(const std::string& path) const { return latest(path); }
};

}  // namespace quorvel
