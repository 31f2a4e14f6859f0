#pragma once
// The engine lock: a recursive mutex that knows whether the calling thread holds it, so that a
// test can count what is allocated under it (the callback waits for whoever holds it).
// Thread use: any thread.
#include <mutex>

namespace quorvel {

class EngineMutex {
  public:
    void lock() {
        _mutex.lock();
        ++_held_here;
    }
    void unlock() {
        --_held_here;
        _mutex.unlock();
    }
    bool try_lock() {
        if (!_mutex.try_lock()) return false;
        ++_held_here;
        return true;
    }
    // Whether this thread holds an engine lock now.
    static bool held_by_this_thread() noexcept { return _held_here > 0; }

  private:
    std::recursive_mutex _mutex;
    static thread_local int _held_here;
};

}  // namespace quorvel
