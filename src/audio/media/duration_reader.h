#pragma once
// DurationReader: the length of queued files, read from their headers (libsndfile, FFmpeg for
// AAC) on a worker thread ("durations") in the background, and kept in a DurationCache, so that
// the back-timing and the track finder never open a file on the interface thread and a restart
// reads nothing again. A file whose length its reader cannot tell has none.
//
// Thread use:
// - any thread: enqueue, length, pending, files_opened. None waits for the worker or a disk.
// - the worker: stats and opens files, saves the cache.
// - destruction: raises the stop, which the worker sees after the file it is opening; a worker
//   stuck in a read is left behind after Worker's deadline, keeping the cache it shares alive.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/duration_cache.h"
#include "core/worker.h"

namespace quorvel {

// One file's length in seconds by its reader; nothing when it cannot be opened or does not tell.
std::optional<double> read_duration(const std::filesystem::path& path);

class DurationReader {
  public:
    // Lengths read between two saves of the cache while the queue is long.
    static constexpr std::size_t SAVE_EVERY = 500;

    explicit DurationReader(std::shared_ptr<DurationCache> cache);
    ~DurationReader();
    DurationReader(const DurationReader&) = delete;
    DurationReader& operator=(const DurationReader&) = delete;

    // Queues files for a look; one already waiting is not queued twice. `first` puts them
    // before the rest (the tracks queued to play).
    void enqueue(const std::vector<std::string>& paths, bool first = false);
    // The last length known for `path`, from memory.
    std::optional<double> length(const std::string& path) const;
    // Files queued and not yet looked at.
    std::size_t pending() const;
    // Files the worker had to open (not found in the cache), since it started.
    std::size_t files_opened() const;

  private:
    struct Core {
        std::shared_ptr<DurationCache> cache;
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::string> queue;
        std::unordered_set<std::string> waiting;
        std::size_t in_progress = 0;
        std::atomic<std::size_t> opened{0};
        std::atomic<bool> stop{false};
    };
    static void _run(const std::shared_ptr<Core>& core);

    std::shared_ptr<Core> _core;
    Worker _worker;  // last: starts once the core exists
};

}  // namespace quorvel
