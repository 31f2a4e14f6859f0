#pragma once
// A disk that hangs, as a sleeping drive or a stalled network share does: the chosen accesses
// (reads, opens, existence checks) to files whose name starts with "stalled" wait until the test
// releases the disk. The wait also ends by itself after `limit`, so that a regression fails its
// timing checks instead of hanging the run. One at a time: the file layer has one hook.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <initializer_list>
#include <mutex>

#include "audio/media/audio_file_reader.h"

namespace quorvel::test {

class StalledDisk {
  public:
    explicit StalledDisk(std::initializer_list<FileAccess> stalled = {FileAccess::read},
                         std::chrono::seconds limit = std::chrono::seconds(20)) {
        {
            std::lock_guard guard(lock());
            released() = false;
            limit_value() = limit;
            for (FileAccess access : {FileAccess::open, FileAccess::read, FileAccess::check})
                stalls(access) = false;
            for (FileAccess access : stalled) stalls(access) = true;
        }
        set_file_access_hook(&hook);
    }
    ~StalledDisk() {
        release();
        set_file_access_hook(nullptr);
    }
    StalledDisk(const StalledDisk&) = delete;
    StalledDisk& operator=(const StalledDisk&) = delete;

    void release() {
        {
            std::lock_guard guard(lock());
            released() = true;
        }
        wake().notify_all();
    }
    // Accesses waiting right now.
    int stuck() const { return stuck_count().load(); }

  private:
    static void hook(FileAccess access, const std::filesystem::path& path) {
        if (!path.filename().string().starts_with("stalled")) return;
        std::unique_lock guard(lock());
        if (!stalls(access)) return;
        ++stuck_count();
        wake().wait_for(guard, limit_value(), [] { return released(); });
        --stuck_count();
    }
    // Shared with the hook, which is a plain function.
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static std::condition_variable& wake() {
        static std::condition_variable c;
        return c;
    }
    static bool& released() {
        static bool r = false;
        return r;
    }
    static bool& stalls(FileAccess access) {
        static bool s[3] = {};
        return s[static_cast<int>(access)];
    }
    static std::chrono::seconds& limit_value() {
        static std::chrono::seconds l{20};
        return l;
    }
    static std::atomic<int>& stuck_count() {
        static std::atomic<int> n{0};
        return n;
    }
};

}  // namespace quorvel::test
