/*
 * Workers take paths from two queues guarded by one lock, with the first queue served before the
 * background one. Each path goes from _work to _look_at, which stamps the file, asks the cache and
 * measures only on a miss; the report then passes to the callback and into the list that drain
 * empties. The lock is released during file reads, cache saves and the callback, so callers wait
 * only for short queue operations. All state the threads touch sits in Core, which each worker's
 * lambda co-owns.
 */
#include "audio/media/loudness_analyser.h"

#include <algorithm>
#include <filesystem>
#include <thread>
#include <utility>

#include "audio/media/loudness_meter.h"
#include "core/background_priority.h"

namespace quorvel {

namespace {

// A linear search, so enqueue_all calls it only for paths the waiting set already holds. Such a
// path sits in just one of the queues, and the call on the other returns false.
bool remove_from(std::deque<std::string>& queue, const std::string& path) {
    const auto it = std::find(queue.begin(), queue.end(), path);
    if (it == queue.end()) return false;
    queue.erase(it);
    return true;
}

}  // namespace

unsigned LoudnessAnalyser::default_workers() {
    // hardware_concurrency may return 0 when the count is unknown, which becomes one worker; 16
    // cores give 4.
    return std::clamp(std::thread::hardware_concurrency(), 1u, MAX_WORKERS);
}

LoudnessAnalyser::LoudnessAnalyser(std::shared_ptr<LoudnessCache> cache,
                                   std::chrono::milliseconds start_delay, ReportCallback on_report,
                                   unsigned workers)
    : _core(std::make_shared<Core>()) {
    _core->cache = std::move(cache);
    _core->background_from = std::chrono::steady_clock::now() + start_delay;
    _core->on_report = std::move(on_report);
    for (unsigned i = 0; i < std::clamp(workers, 1u, MAX_WORKERS); ++i) {
        auto worker = std::make_unique<Worker>();
        worker->start("loudness-" + std::to_string(i + 1),
                      [core = _core](Worker::Control&) { _run(core); });
        _workers.push_back(std::move(worker));
    }
}

void LoudnessAnalyser::request_stop() {
    // A second call keeps the first deadline, so the destructor does not extend a wait that an
    // earlier request_stop began.
    if (_stop_by) return;
    _stop_by = std::chrono::steady_clock::now() + Worker::DEFAULT_DEADLINE;
    {
        // The flag is raised under the lock although it is atomic: otherwise a worker that had
        // just found it false could go to sleep after the notification and miss it.
        std::lock_guard guard(_core->lock);
        _core->stop.store(true);
    }
    _core->wake.notify_all();
}

LoudnessAnalyser::~LoudnessAnalyser() {
    request_stop();
    // Every worker has been told; together they get one deadline, not one each.
    const auto until = *_stop_by;
    for (auto& worker : _workers) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        // The time left is negative once the shared deadline has passed, hence the floor of zero.
        worker->stop(std::max(left, std::chrono::milliseconds(0)));
    }
}

void LoudnessAnalyser::enqueue(const std::string& path, Priority priority) {
    enqueue_all({path}, priority);
}

void LoudnessAnalyser::enqueue_all(const std::vector<std::string>& paths, Priority priority) {
    {
        std::lock_guard guard(_core->lock);
        for (const std::string& path : paths) {
            // The set answers "already waiting?" at once: a large library is queued in one go.
            const bool waiting = !_core->waiting.insert(path).second;
            // With a and b in the first queue, asking for a again as first gives b, a. A
            // background request never demotes a path already waiting in either queue.
            if (priority == Priority::first) {
                if (waiting) {
                    remove_from(_core->background, path);
                    remove_from(_core->first, path);
                }
                _core->first.push_back(path);
            } else if (!waiting) {
                _core->background.push_back(path);
            }
        }
    }
    _core->wake.notify_all();
}

std::optional<Loudness> LoudnessAnalyser::latest(const std::string& path) const {
    return _core->cache->latest(path);
}

std::optional<CuePoints> LoudnessAnalyser::latest_cues(const std::string& path) const {
    return _core->cache->latest_cues(path);
}

std::vector<LoudnessReport> LoudnessAnalyser::drain() {
    std::lock_guard guard(_core->lock);
    std::vector<LoudnessReport> out;
    out.swap(_core->reports);
    return out;
}

std::size_t LoudnessAnalyser::pending() const {
    std::lock_guard guard(_core->lock);
    return _core->first.size() + _core->background.size() + _core->in_progress;
}

void LoudnessAnalyser::_run(const std::shared_ptr<Core>& core) {
    run_this_thread_in_the_background();
    try {
        _work(*core);
    } catch (...) {
        // Out of memory while queueing a report: the analysis stops, the show does not.
    }
}

void LoudnessAnalyser::_work(Core& core) {
    const auto stopping = [&core] { return core.stop.load(std::memory_order_relaxed); };
    for (;;) {
        std::string path;
        {
            std::unique_lock lock(core.lock);
            for (;;) {
                if (stopping()) break;
                const auto now = std::chrono::steady_clock::now();
                if (!core.first.empty()) break;
                if (!core.background.empty() && now >= core.background_from) break;
                // The count is cleared before the lock is let go, so that other idle workers do
                // not save as well. Paths may arrive during the save, so the loop then checks
                // everything again.
                if (core.unsaved > 0 && core.background.empty()) {
                    // The queue ran dry: what was measured is kept now.
                    core.unsaved = 0;
                    lock.unlock();
                    core.cache->save();
                    lock.lock();
                    continue;
                }
                if (core.background.empty()) {
                    core.wake.wait(lock);
                } else {
                    // Only background paths wait here, for their start time; a first request or a
                    // stop wakes the worker sooner.
                    core.wake.wait_until(lock, core.background_from);
                }
            }
            if (stopping()) break;
            auto& queue = core.first.empty() ? core.background : core.first;
            path = std::move(queue.front());
            queue.pop_front();
            // From here the path may be queued again, even while it is being measured, and then
            // gets another report.
            core.waiting.erase(path);
            ++core.in_progress;
        }
        LoudnessReport report = _look_at(core, path);
        if (stopping()) break;  // a measurement cut short says nothing
        bool save_now = false;
        {
            std::lock_guard guard(core.lock);
            // The count is shared by all workers, and cache hits and failures do not add to it:
            // the twentieth new measurement triggers the save, whichever worker made it.
            if (report.measured && ++core.unsaved >= SAVE_EVERY) {
                core.unsaved = 0;
                save_now = true;
            }
        }
        if (save_now) core.cache->save();
        if (core.on_report) core.on_report(report);
        // The report is added and the count lowered under one lock, so a file that has left
        // pending can already be drained.
        std::lock_guard guard(core.lock);
        core.reports.push_back(std::move(report));
        --core.in_progress;
    }
    std::unique_lock lock(core.lock);
    // The first worker to get here takes the whole count and saves; those after it find zero
    // unless they added measurements since.
    const bool unsaved = core.unsaved > 0;
    core.unsaved = 0;
    lock.unlock();
    if (unsaved) core.cache->save();
}

LoudnessReport LoudnessAnalyser::_look_at(Core& core, const std::string& path) {
    LoudnessReport report;
    report.path = path;
    const std::filesystem::path file(path);
    const std::optional<FileStamp> before = file_stamp(file);
    if (!before) {
        report.error = "The audio file was not found.";
        return report;
    }
    if (auto known = core.cache->find(path, *before)) {
        report.loudness = known->loudness;
        report.cues = known->cues;
        return report;
    }
    LoudnessMeasurement m = measure_loudness(file, &core.stop);
    if (!m.ok()) {
        report.error = std::move(m.error);
        return report;
    }
    report.loudness = m.loudness;
    report.cues = m.cues;
    report.measured = true;
    // A file rewritten while it was read is kept under the stamp it had first, so that the next
    // look measures the new version.
    core.cache->store(path, *before, FileAnalysis{*m.loudness, m.cues});
    return report;
}

}  // namespace quorvel
