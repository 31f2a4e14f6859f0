#pragma once
// Which listed files are gone and which changed since their tags were read: a look at each file's
// size and time only (nothing is opened), against the stamps the tag cache keeps.
// Thread use: any thread; meant for a worker. `stop` and `checked` may be used from another.
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "core/track_tags.h"

namespace quorvel {

struct Rescan {
    std::vector<std::string> gone;
    std::vector<std::string> changed;  // their tags were read from another version of the file
    bool completed = false;
};

Rescan rescan_files(const std::vector<std::string>& paths, const TagCache& cache,
                    const std::atomic<bool>& stop, std::atomic<std::size_t>& checked);

}  // namespace quorvel
