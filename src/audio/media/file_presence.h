#pragma once
// FilePresence: whether each of a few files exists, as a thread of its own last saw it, so that
// the question never waits for the disk. The soundboard watches its slots' files with it: a slot
// key must not play a sound whose file was deleted, and must not stat the file on the UI thread
// to find out.
//
// The thread looks at every watched file again every `period`, and at once when the set changes.
// On a stalled disk its answers grow old instead of anyone waiting.
//
// Thread use: watch, present, construction and destruction from any one thread (the UI thread);
// the checks run on the presence thread. Destruction does not wait for a check stuck on the disk.
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/worker.h"

namespace quorvel {

class FilePresence {
  public:
    static constexpr std::chrono::milliseconds PERIOD{250};

    explicit FilePresence(std::chrono::milliseconds period = PERIOD);
    ~FilePresence();
    FilePresence(const FilePresence&) = delete;
    FilePresence& operator=(const FilePresence&) = delete;

    // Replaces the watched files; answers about files still watched are kept.
    void watch(const std::vector<std::filesystem::path>& paths);
    // True or false as last seen; nothing when the file is not watched or not looked at yet.
    std::optional<bool> present(const std::filesystem::path& path) const;

  private:
    // Shared with the thread, which may outlive this object while a check hangs.
    struct State {
        mutable std::mutex lock;
        std::map<std::filesystem::path, std::optional<bool>> files;
    };
    static void _run(const std::shared_ptr<State>& state, std::chrono::milliseconds period,
                     Worker::Control& control);

    std::shared_ptr<State> _state = std::make_shared<State>();
    Worker _worker;  // last: starts once everything above exists
};

}  // namespace quorvel
