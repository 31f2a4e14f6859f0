#include "audio/media/loudness_analyser.h"

#include <algorithm>
#include <utility>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#endif

#include "audio/media/loudness_meter.h"

namespace quorvel {

namespace {

// The worker only runs when nothing else wants the processor, so a measurement never takes time
// from the audio threads, the readers or the interface.
void lower_own_priority() noexcept {
#if defined(_WIN32)
    SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN);
#else
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "loudness");
    sched_param param{};
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0) return;
    // Linux keeps a nice value per thread: who = 0 is the calling thread.
    setpriority(PRIO_PROCESS, 0, 19);
#endif
#endif
}

bool remove_from(std::deque<std::string>& queue, const std::string& path) {
    const auto it = std::find(queue.begin(), queue.end(), path);
    if (it == queue.end()) return false;
    queue.erase(it);
    return true;
}

}  // namespace

LoudnessAnalyser::LoudnessAnalyser(LoudnessCache& cache, std::chrono::milliseconds start_delay,
                                   ReportCallback on_report)
    : _cache(cache), _start_delay(start_delay), _on_report(std::move(on_report)) {
    _worker = std::thread([this] { _run(); });
}

LoudnessAnalyser::~LoudnessAnalyser() {
    {
        std::lock_guard guard(_lock);
        _stop.store(true);
    }
    _wake.notify_all();
    if (_worker.joinable()) _worker.join();
}

void LoudnessAnalyser::enqueue(const std::string& path, Priority priority) {
    enqueue_all({path}, priority);
}

void LoudnessAnalyser::enqueue_all(const std::vector<std::string>& paths, Priority priority) {
    {
        std::lock_guard guard(_lock);
        for (const std::string& path : paths) {
            // The set answers "already waiting?" at once: a large library is queued in one go.
            const bool waiting = !_waiting.insert(path).second;
            if (priority == Priority::first) {
                if (waiting) {
                    remove_from(_background, path);
                    remove_from(_first, path);
                }
                _first.push_back(path);
            } else if (!waiting) {
                _background.push_back(path);
            }
        }
    }
    _wake.notify_all();
}

std::optional<Loudness> LoudnessAnalyser::latest(const std::string& path) const {
    return _cache.latest(path);
}

std::vector<LoudnessReport> LoudnessAnalyser::drain() {
    std::lock_guard guard(_lock);
    std::vector<LoudnessReport> out;
    out.swap(_reports);
    return out;
}

std::size_t LoudnessAnalyser::pending() const {
    std::lock_guard guard(_lock);
    return _first.size() + _background.size() + _in_progress;
}

void LoudnessAnalyser::_run() noexcept {
    lower_own_priority();
    try {
        _work();
    } catch (...) {
        // Out of memory while queueing a report: levelling stops, the show does not.
    }
}

void LoudnessAnalyser::_work() {
    {
        std::unique_lock lock(_lock);
        const auto until = std::chrono::steady_clock::now() + _start_delay;
        _wake.wait_until(lock, until, [this] { return _stopping(); });
    }
    std::size_t unsaved = 0;
    while (!_stopping()) {
        std::string path;
        {
            std::unique_lock lock(_lock);
            if (_first.empty() && _background.empty() && unsaved > 0) {
                lock.unlock();
                _cache.save();
                unsaved = 0;
                continue;
            }
            _wake.wait(lock,
                       [this] { return _stopping() || !_first.empty() || !_background.empty(); });
            if (_stopping()) break;
            auto& queue = _first.empty() ? _background : _first;
            path = std::move(queue.front());
            queue.pop_front();
            _waiting.erase(path);
            _in_progress = 1;
        }
        LoudnessReport report = _look_at(path);
        if (_stopping()) break;  // a measurement cut short says nothing
        if (report.measured) ++unsaved;
        if (unsaved >= SAVE_EVERY) {
            _cache.save();
            unsaved = 0;
        }
        if (_on_report) _on_report(report);
        std::lock_guard guard(_lock);
        _reports.push_back(std::move(report));
        _in_progress = 0;
    }
    if (unsaved > 0) _cache.save();
}

LoudnessReport LoudnessAnalyser::_look_at(const std::string& path) {
    LoudnessReport report;
    report.path = path;
    const std::filesystem::path file(path);
    const std::optional<FileStamp> before = file_stamp(file);
    if (!before) {
        report.error = "The audio file was not found.";
        return report;
    }
    if (auto known = _cache.find(path, *before)) {
        report.loudness = known;
        return report;
    }
    LoudnessMeasurement m = measure_loudness(file, &_stop);
    if (!m.ok()) {
        report.error = std::move(m.error);
        return report;
    }
    report.loudness = m.loudness;
    report.measured = true;
    // A file rewritten while it was read is kept under the stamp it had first, so that the next
    // look measures the new version.
    _cache.store(path, *before, *m.loudness);
    return report;
}

}  // namespace quorvel
