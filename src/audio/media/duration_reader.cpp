#include "audio/media/duration_reader.h"

#include <utility>

#include "audio/media/audio_file_reader.h"
#include "core/background_priority.h"

namespace quorvel {

std::optional<double> read_duration(const std::filesystem::path& path) {
    try {
        const OpenedAudioFile opened = open_audio_file(path);
        if (!opened.reader) return std::nullopt;
        const std::int64_t frames = opened.reader->frames();
        const int rate = opened.reader->sample_rate();
        // A reader that cannot tell says it has the most frames there are.
        constexpr std::int64_t LONGEST = std::int64_t{1} << 53;
        if (rate <= 0 || frames < 0 || frames >= LONGEST) return std::nullopt;
        return static_cast<double>(frames) / rate;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

DurationReader::DurationReader(std::shared_ptr<DurationCache> cache)
    : _core(std::make_shared<Core>()) {
    _core->cache = std::move(cache);
    _worker.start("durations", [core = _core](Worker::Control&) { _run(core); });
}

DurationReader::~DurationReader() {
    {
        std::lock_guard guard(_core->lock);
        _core->stop.store(true);
    }
    _core->wake.notify_all();
    _worker.stop();
}

void DurationReader::enqueue(const std::vector<std::string>& paths, bool first) {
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

std::optional<double> DurationReader::length(const std::string& path) const {
    return _core->cache->latest(path);
}

std::size_t DurationReader::pending() const {
    std::lock_guard guard(_core->lock);
    return _core->queue.size() + _core->in_progress;
}

std::size_t DurationReader::files_opened() const {
    return _core->opened.load();
}

void DurationReader::_run(const std::shared_ptr<Core>& core) {
    run_this_thread_in_the_background();
    std::size_t unsaved = 0;
    try {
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
                if (const auto seconds = read_duration(path)) {
                    core->cache->store(path, *stamp, *seconds);
                    if (++unsaved >= SAVE_EVERY) {
                        core->cache->save();
                        unsaved = 0;
                    }
                }
            }
            std::lock_guard guard(core->lock);
            --core->in_progress;
        }
    } catch (...) {
        // Out of memory for a path: the lengths stop coming, the show goes on.
    }
    if (unsaved > 0) core->cache->save();
}

}  // namespace quorvel
