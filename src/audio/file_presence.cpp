/*
 * Keeps a remembered answer to whether each watched file exists, so that asking takes a short lock
 * and not a disk access. A background thread copies the watched paths, checks them one at a time
 * with the lock released, and writes each answer into a map that callers read or replace under
 * that lock. It then sleeps for a period or until the list changes. Object and thread share
 * ownership of the state, so a thread left behind still has valid memory.
 */
#include "audio/file_presence.h"

#include <system_error>

#include "audio/audio_file_reader.h"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace quorvel {

namespace {

// How long destruction waits for a check in progress before it leaves the thread behind.
constexpr auto PATIENCE = std::chrono::milliseconds(200);

}  // namespace

FilePresence::FilePresence(std::chrono::milliseconds period) {
    try {
        _thread = std::thread([state = _state, period] { _run(state, period); });
    } catch (const std::system_error&) {
        // No thread: nothing is ever known, and callers go on as if every file were there.
    }
}

FilePresence::~FilePresence() {
    if (!_thread.joinable()) return;
    std::unique_lock guard(_state->lock);
    _state->quit = true;
    _state->wake.notify_all();
    // A std::thread has no timed join, so the thread reports its end through `ended`, and the join
    // below is then brief.
    const bool ended = _state->done.wait_for(guard, PATIENCE, [this] { return _state->ended; });
    guard.unlock();
    if (ended) {
        _thread.join();
    } else {
        _thread.detach();  // stuck in a check; it ends by itself if the disk ever answers
    }
}

void FilePresence::watch(const std::vector<std::filesystem::path>& paths) {
    {
        std::lock_guard guard(_state->lock);
        std::map<std::filesystem::path, std::optional<bool>> files;
        for (const auto& path : paths) {
            auto known = _state->files.find(path);
            // A path watched before keeps its last answer; a new one stays unknown until its first
            // check.
            files[path] = known != _state->files.end() ? known->second : std::nullopt;
        }
        _state->files = std::move(files);
        _state->changed = true;
    }
    _state->wake.notify_all();
}

std::optional<bool> FilePresence::present(const std::filesystem::path& path) const {
    std::lock_guard guard(_state->lock);
    auto it = _state->files.find(path);
    return it != _state->files.end() ? it->second : std::nullopt;
}

void FilePresence::_run(const std::shared_ptr<State>& state, std::chrono::milliseconds period) {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "file-presence");
#endif
    std::unique_lock guard(state->lock);
    while (!state->quit) {
        // Cleared under the same lock as the copy: a watch() during the checks sets it again, and
        // the wait below returns at once.
        state->changed = false;
        std::vector<std::filesystem::path> paths;
        for (const auto& [path, known] : state->files) paths.push_back(path);
        guard.unlock();
        for (const auto& path : paths) {
            const bool present = is_media_file(path);
            guard.lock();
            const bool quit = state->quit;
            auto it = state->files.find(path);
            // The list may have been replaced during the check; an answer for a dropped path must
            // not add it back.
            if (it != state->files.end()) it->second = present;
            guard.unlock();
            if (quit) break;
        }
        guard.lock();
        state->wake.wait_for(guard, period, [&] { return state->quit || state->changed; });
    }
    state->ended = true;
    state->done.notify_all();
}

}  // namespace quorvel
