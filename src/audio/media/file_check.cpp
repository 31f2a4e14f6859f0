#include "audio/media/file_check.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "audio/media/audio_file_reader.h"

namespace quorvel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto KEEP_ANSWER = std::chrono::seconds(1);
constexpr std::size_t KEPT_MOST = 64;
// Checks still out on a disk that does not answer; beyond this, no more threads are started.
constexpr int OUTSTANDING_MOST = 8;

struct Answer {
    FileCheck check = FileCheck::unknown;
    Clock::time_point when;
};

// Recent answers; `unknown` stands for a question the disk has not answered yet, so that a
// second caller does not wait for it again.
class Recent {
  public:
    std::optional<FileCheck> find(const std::filesystem::path& path) {
        std::lock_guard guard(_lock);
        auto it = _answers.find(path);
        if (it == _answers.end() || Clock::now() - it->second.when > KEEP_ANSWER) return {};
        return it->second.check;
    }
    void keep(const std::filesystem::path& path, FileCheck check) {
        std::lock_guard guard(_lock);
        _put(path, check);
    }
    // Unless the answer came in the meantime.
    void keep_unanswered(const std::filesystem::path& path) {
        std::lock_guard guard(_lock);
        auto it = _answers.find(path);
        if (it == _answers.end() || Clock::now() - it->second.when > KEEP_ANSWER)
            _put(path, FileCheck::unknown);
    }

  private:
    std::mutex _lock;
    std::map<std::filesystem::path, Answer> _answers;

    void _put(const std::filesystem::path& path, FileCheck check) {
        const auto now = Clock::now();
        if (_answers.size() >= KEPT_MOST) {
            for (auto it = _answers.begin(); it != _answers.end();)
                it = now - it->second.when > KEEP_ANSWER ? _answers.erase(it) : std::next(it);
            if (_answers.size() >= KEPT_MOST) _answers.clear();
        }
        _answers[path] = Answer{check, now};
    }
};

// Never destroyed: a check that a stalled disk answers only during exit still finds it.
Recent& recent() {
    static Recent* const r = new Recent;
    return *r;
}

std::atomic<int> outstanding{0};

// One question, shared by the asker and the thread that answers it (which may outlive the asker).
struct Question {
    std::mutex lock;
    std::condition_variable answered;
    std::optional<bool> present;
};

}  // namespace

FileCheck check_media_file(const std::filesystem::path& path, std::chrono::milliseconds patience) {
    if (auto known = recent().find(path)) return *known;
    if (outstanding.load() >= OUTSTANDING_MOST) return FileCheck::unknown;
    auto question = std::make_shared<Question>();
    try {
        ++outstanding;
        std::thread([question, path] {
            const bool present = is_media_file(path);
            recent().keep(path, present ? FileCheck::present : FileCheck::absent);
            {
                std::lock_guard guard(question->lock);
                question->present = present;
            }
            question->answered.notify_all();
            --outstanding;
        }).detach();
    } catch (const std::system_error&) {
        --outstanding;
        return FileCheck::unknown;
    }
    std::unique_lock guard(question->lock);
    if (!question->answered.wait_for(guard, patience,
                                     [&] { return question->present.has_value(); })) {
        guard.unlock();
        recent().keep_unanswered(path);
        return FileCheck::unknown;
    }
    return *question->present ? FileCheck::present : FileCheck::absent;
}

}  // namespace quorvel
