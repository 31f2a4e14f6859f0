#pragma once
// LoudnessAnalyser: analyses queued files (loudness and cue points, in one read each) on worker
// threads ("loudness-1", ...) at the lowest scheduling priority, one per core up to four, and
// keeps the results in a LoudnessCache.
//
// A file whose cache entry still matches its size and modification time is not analysed again;
// one that changed is. Each file that is queued produces one report. Files asked for first (new
// tracks, newly assigned effects, the next tracks to play) start before the background queue,
// which waits for a start delay; with one worker the reports come in queue order. The cache file
// is written after a run of measurements, when the queue empties, and at the end.
//
// Thread use:
// - any thread: enqueue, latest, latest_cues, drain, pending. None of them waits for a worker, a
//   file or the disk; they take the analyser's lock briefly.
// - the workers: stat, decode and measure files, save the cache, and call the report callback
//   (if any) once per report, outside the analyser's lock.
// - destruction (any thread but a worker): raises the stop, which a worker sees within one
//   decoded block; a worker stuck in a read is left behind after Worker's deadline and ends on
//   its own without reporting, keeping the cache it shares alive.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/cue_points.h"
#include "core/loudness.h"
#include "core/loudness_cache.h"
#include "core/worker.h"

namespace quorvel {

struct LoudnessReport {
    std::string path;
    std::optional<Loudness> loudness;  // nothing when the file could not be measured
    std::optional<CuePoints> cues;
    std::string error;      // then why
    bool measured = false;  // false when the cache already held it
};

class LoudnessAnalyser {
  public:
    // The delay the program uses, so that the first minute belongs to the restore and the first
    // plays.
    static constexpr std::chrono::milliseconds DEFAULT_START_DELAY{60000};
    // Measurements between two saves of the cache while the queue is long.
    static constexpr std::size_t SAVE_EVERY = 20;
    static constexpr unsigned MAX_WORKERS = 4;
    // One worker per core, up to MAX_WORKERS.
    static unsigned default_workers();

    // Called on a worker thread with every report; it must not block for long.
    using ReportCallback = std::function<void(const LoudnessReport&)>;

    // The workers start at once; the background queue waits `start_delay` before its first
    // measurement.
    LoudnessAnalyser(std::shared_ptr<LoudnessCache> cache,
                     std::chrono::milliseconds start_delay = DEFAULT_START_DELAY,
                     ReportCallback on_report = nullptr, unsigned workers = default_workers());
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
    std::optional<CuePoints> latest_cues(const std::string& path) const;
    // Reports made since the last call, oldest first.
    std::vector<LoudnessReport> drain();
    // Files queued and not yet reported.
    std::size_t pending() const;
    // Tells the workers to end without waiting for them; the destruction then waits only what
    // is left of Worker's deadline from here, so that the wait runs beside the rest of a
    // shutdown.
    void request_stop();
    unsigned workers() const { return static_cast<unsigned>(_workers.size()); }

  private:
    // Everything a worker touches: it outlives the analyser while a worker is left behind.
    struct Core {
        std::shared_ptr<LoudnessCache> cache;
        std::chrono::steady_clock::time_point background_from;
        ReportCallback on_report;
        std::mutex lock;
        std::condition_variable wake;
        std::deque<std::string> first;
        std::deque<std::string> background;
        std::unordered_set<std::string> waiting;  // every path in the two queues
        std::vector<LoudnessReport> reports;
        std::size_t in_progress = 0;
        std::size_t unsaved = 0;
        std::atomic<bool> stop{false};
    };

    static void _run(const std::shared_ptr<Core>& core);
    static void _work(Core& core);
    static LoudnessReport _look_at(Core& core, const std::string& path);

    std::shared_ptr<Core> _core;
    std::optional<std::chrono::steady_clock::time_point> _stop_by;
    std::vector<std::unique_ptr<Worker>> _workers;  // last: start once the core exists
};

}  // namespace quorvel
