#include "core/rescan.h"

#include "core/file_stamp.h"

namespace quorvel {

Rescan rescan_files(const std::vector<std::string>& paths, const TagCache& cache,
                    const std::atomic<bool>& stop, std::atomic<std::size_t>& checked) {
    Rescan result;
    for (const std::string& path : paths) {
        if (stop.load()) return result;
        const std::optional<FileStamp> stamp = file_stamp(path);
        if (!stamp) {
            result.gone.push_back(path);
        } else if (cache.latest(path) && !cache.find(path, *stamp)) {
            result.changed.push_back(path);
        }
        ++checked;
    }
    result.completed = true;
    return result;
}

}  // namespace quorvel
