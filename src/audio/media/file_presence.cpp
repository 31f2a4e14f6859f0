#include "audio/media/file_presence.h"

#include <system_error>

#include "audio/media/audio_file_reader.h"

namespace quorvel {

namespace {

// How long destruction waits for a check in progress before it leaves the thread behind.
constexpr auto PATIENCE = std::chrono::milliseconds(200);

}  // namespace

FilePresence::FilePresence(std::chrono::milliseconds period) {
    try {
        _worker.start("file-presence", [state = _state, period](Worker::Control& control) {
            _run(state, period, control);
        });
    } catch (const std::system_error&) {
        // No thread: nothing is ever known, and callers go on as if every file were there.
    }
}

FilePresence::~FilePresence() {
    // A check stuck on the disk is left behind; it ends by itself if the disk ever answers.
    _worker.stop(PATIENCE);
}

void FilePresence::watch(const std::vector<std::filesystem::path>& paths) {
    {
        std::lock_guard guard(_state->lock);
        std::map<std::filesystem::path, std::optional<bool>> files;
        for (const auto& path : paths) {
            auto known = _state->files.find(path);
            files[path] = known != _state->files.end() ? known->second : std::nullopt;
        }
        _state->files = std::move(files);
    }
    _worker.wake();  // a look at the new set at once
}

std::optional<bool> FilePresence::present(const std::filesystem::path& path) const {
    std::lock_guard guard(_state->lock);
    auto it = _state->files.find(path);
    return it != _state->files.end() ? it->second : std::nullopt;
}

void FilePresence::_run(const std::shared_ptr<State>& state, std::chrono::milliseconds period,
                        Worker::Control& control) {
    do {
        std::vector<std::filesystem::path> paths;
        {
            std::lock_guard guard(state->lock);
            for (const auto& [path, known] : state->files) paths.push_back(path);
        }
        for (const auto& path : paths) {
            if (control.stopping()) return;
            const bool present = is_media_file(path);
            std::lock_guard guard(state->lock);
            auto it = state->files.find(path);
            if (it != state->files.end()) it->second = present;
        }
    } while (!control.wait(period));
}

}  // namespace quorvel
