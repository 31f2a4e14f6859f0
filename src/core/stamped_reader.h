#pragma once
// StampedReader: what queued files hold (their length, their tags), read by a function of the
// caller's on a worker thread in the background and kept in a StampedCache, so that the interface
// never opens a file and a restart reads nothing again. A file the function cannot read has no
// value.
//
// Thread use:
// - any thread: enqueue, latest, pending, files_opened, revision, take_changes. None waits for the
// worker or a
//   disk.
// - the worker: stats and opens files, saves the cache.
// - destruction: raises the stop, which the worker sees after the file it is opening; a worker
//   stuck in a read is left behind after Worker's deadline, keeping the cache it shares alive.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/background_priority.h"
#include "core/stamped_cache.h"
#include "core/worker.h"

namespace quorvel {

template <class Codec>
class StampedReader {
  public:
    using Value = typename Codec::Value;
    using Cache = StampedCache<Codec>;
    using Read = std::function<std::optional<Value>(const std::filesystem::path&)>;

    // Values read between two saves of the cache while the queue is long; at least a quarter of
    // what the cache holds, so that the saves of a long import cost time in proportion to it.
    static constexpr std::size_t SAVE_EVERY = 500;

    StampedReader(std::shared_ptr<Cache> cache, Read read, const char* thread_name)
        : _core(std::make_shared<Core>()) {
        _core->cache = std::move(cache);
        _core->read = std::move(read);
        _worker.start(thread_name, [core = _core](Worker::Control&) { _run(core); });
    }
    ~StampedReader() {
        {
            std::lock_guard guard(_core->lock);
            _core->stop.store(true);
        }
        _core->wake.notify_all();
        _worker.stop();
    }
    StampedReader(const StampedReader&) = delete;
    StampedReader& operator=(const StampedReader&) = delete;

    // Queues files for a look; one already waiting is not queued twice. `first` puts them
    // before the rest (those the user waits for).
    void enqueue(const std::vector<std::string>& paths, bool first = false) {
        {
            std::lock_guard guard(_core->lock);
            std::vector<std::string> front;
            for (const std::string& path : paths) {
                if (!_core->waiting.insert(path).second) continue;
                if (first) {
                    front.push_back(path);
                } else {
                    _core->queue.push_back(path);
                }
            }
            _core->queue.insert(_core->queue.begin(), front.begin(), front.end());
        }
        _core->wake.notify_all();
    }
    // The cache itself, for a worker of the caller's that reads many values at once (any thread).
    std::shared_ptr<const Cache> shared_cache() const { return _core->cache; }
    // The last value known for `path`, from memory.
    std::optional<Value> latest(const std::string& path) const {
        return _core->cache->latest(path);
    }
    const Cache& cache() const { return *_core->cache; }
    // Files queued and not yet looked at.
    std::size_t pending() const {
        std::lock_guard guard(_core->lock);
        return _core->queue.size() + _core->in_progress;
    }
    // Files the worker had to open (not found in the cache), since it started.
    std::size_t files_opened() const { return _core->opened.load(); }
    // Rises each time a value is stored, for a reader that refreshes what it shows.
    std::size_t revision() const { return _core->revision.load(); }

    // The files whose values came in since the last call; `everything` when too many did (or the
    // cache file came in) to list.
    struct Changes {
        bool everything = false;
        std::vector<std::string> paths;
    };
    static constexpr std::size_t CHANGES_LISTED = 65536;
    Changes take_changes() {
        std::lock_guard guard(_core->lock);
        Changes changes{_core->everything_changed, std::move(_core->changed)};
        _core->changed.clear();
        _core->everything_changed = false;
        return changes;
    }

  private:
    struct Core {
        std::shared_ptr<Cache> cache;
        Read read;
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::string> queue;
        std::unordered_set<std::string> waiting;
        std::size_t in_progress = 0;
        std::atomic<std::size_t> opened{0};
        std::atomic<std::size_t> revision{0};
        std::atomic<bool> stop{false};
        std::vector<std::string> changed;
        bool everything_changed = false;
    };

    static void _note_change(Core& core, const std::string* path) {
        std::lock_guard guard(core.lock);
        if (path && !core.everything_changed && core.changed.size() < CHANGES_LISTED) {
            core.changed.push_back(*path);
        } else {
            core.everything_changed = true;
            core.changed.clear();
        }
    }

    static void _run(const std::shared_ptr<Core>& core) {
        run_this_thread_in_the_background();
        std::size_t unsaved = 0;
        try {
            if (!core->cache->loaded()) {
                core->cache->load();
                _note_change(*core, nullptr);
                ++core->revision;
            }
            for (;;) {
                std::string path;
                {
                    std::unique_lock lock(core->lock);
                    if (core->queue.empty() && unsaved > 0) {
                        lock.unlock();
                        core->cache->save();
                        unsaved = 0;
                        continue;
                    }
                    core->wake.wait(lock, [&] { return core->stop || !core->queue.empty(); });
                    if (core->stop) break;
                    path = std::move(core->queue.front());
                    core->queue.pop_front();
                    core->waiting.erase(path);
                    ++core->in_progress;
                }
                const std::optional<FileStamp> stamp = file_stamp(path);
                if (stamp && !core->cache->find(path, *stamp)) {
                    ++core->opened;
                    if (auto value = core->read(path)) {
                        core->cache->store(path, *stamp, std::move(*value));
                        _note_change(*core, &path);
                        ++core->revision;
                        if (++unsaved >= std::max(SAVE_EVERY, core->cache->size() / 4)) {
                            core->cache->save();
                            unsaved = 0;
                        }
                    }
                }
                std::lock_guard guard(core->lock);
                --core->in_progress;
            }
        } catch (...) {
            // Out of memory for a path: the values stop coming, the show goes on.
        }
        if (unsaved > 0) core->cache->save();
    }

    std::shared_ptr<Core> _core;
    Worker _worker;  // last: starts once the core exists
};

}  // namespace quorvel
