#pragma once
// LoudnessAnalyser: measures queued files on a worker thread ("loudness") at the lowest
// scheduling priority, after a start delay, and keeps the results in a LoudnessCache.
//
// A file whose cache entry still matches its size and modification time is not measured again;
// one that changed is. Each file that is queued produces one report, in queue order per priority:
// files asked for first (new tracks, newly assigned effects) go before the background queue.
// The cache file is written after a run of measurements, when the queue empties, and at the end.
//
// Thread use:
// - any thread: enqueue, latest, drain, pending. None of them waits for the worker, a file or the
//   disk; they take the analyser's lock briefly.
// - the worker thread: stats, decodes and measures files, saves the cache, and calls the report
//   callback (if any) once per report, outside the analyser's lock.
// - destruction (any thread but the worker): raises the stop, which the worker sees within one
//   decoded block, and joins it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/loudness.h"
#include "core/loudness_cache.h"

namespace quorvel {

struct LoudnessReport {
    std::string path;
    std::optional<Loudness> loudness;  // nothing when the file could not be measured
    std::string error;                 // then why
    bool measured = false;             // false when the cache already held it
};

class LoudnessAnalyser {
  public:
    // The delay the program uses, so that the first minute belongs to the restore and the first
    // plays.
    static constexpr std::chrono::milliseconds DEFAULT_START_DELAY{60000};
    // Measurements between two saves of the cache while the queue is long.
    static constexpr std::size_t SAVE_EVERY = 20;

    // Called on the worker thread with every report; it must not block for long.
    using ReportCallback = std::function<void(const LoudnessReport&)>;

    // `cache` must outlive the analyser. The worker starts at once and waits `start_delay` before
    // its first measurement.
    LoudnessAnalyser(LoudnessCache& cache,
                     std::chrono::milliseconds start_delay = DEFAULT_START_DELAY,
                     ReportCallback on_report = nullptr);
    ~LoudnessAnalyser();
    LoudnessAnalyser(const LoudnessAnalyser&) = delete;
    LoudnessAnalyser& operator=(const LoudnessAnalyser&) = delete;

    enum class Priority { background, first };
    // Queues `path` for a look. A path already waiting is not queued twice; asked for `first`, it
    // moves to the front queue.
    void enqueue(const std::string& path, Priority priority = Priority::background);
    void enqueue_all(const std::vector<std::string>& paths,
                     Priority priority = Priority::background);

    // The last measurement known for `path`, from memory: what a track or effect starts with.
    std::optional<Loudness> latest(const std::string& path) const;
    // Reports made since the last call, oldest first.
    std::vector<LoudnessReport> drain();
    // Files queued and not yet reported.
    std::size_t pending() const;

  private:
    void _run() noexcept;
    void _work();
    LoudnessReport _look_at(const std::string& path);
    bool _stopping() const noexcept { return _stop.load(std::memory_order_relaxed); }

    LoudnessCache& _cache;
    const std::chrono::milliseconds _start_delay;
    const ReportCallback _on_report;

    mutable std::mutex _lock;
    std::condition_variable _wake;
    std::deque<std::string> _first;
    std::deque<std::string> _background;
    std::unordered_set<std::string> _waiting;  // every path in the two queues
    std::vector<LoudnessReport> _reports;
    std::size_t _in_progress = 0;
    std::atomic<bool> _stop{false};

    std::thread _worker;  // last: starts once everything above exists
};

}  // namespace quorvel
