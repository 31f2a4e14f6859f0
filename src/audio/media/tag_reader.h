#pragma once
// TagReader: the tags of the library's files (TagLib), read on a worker thread ("tags") in the
// background and kept in a TagCache, so that the interface never opens a file for them and a
// restart reads nothing again. Threads as StampedReader says.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/stamped_reader.h"
#include "core/track_tags.h"

namespace quorvel {

// One file's tags; empty when it has none or TagLib cannot read it, nothing only when the file
// is gone.
std::optional<TrackTags> read_tags(const std::filesystem::path& path);

class TagReader : public StampedReader<TagCodec> {
  public:
    explicit TagReader(std::shared_ptr<TagCache> cache)
        : StampedReader(std::move(cache), read_tags, "tags") {}
    std::optional<TrackTags> tags(const std::string& path) const { return latest(path); }
};

}  // namespace quorvel
