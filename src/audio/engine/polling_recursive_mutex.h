#pragma once
// A recursive mutex with a timed try that polls. The standard timed mutexes wait in
// pthread_mutex_clocklock, which ThreadSanitizer (GCC 12) does not intercept: it then takes the
// matching unlock for the unlock of a mutex nobody holds, and the sanitizer build of every test
// that touches the lock fails. Polling try_lock keeps each acquisition visible to it; the waits
// here are a few milliseconds on threads that are not real-time, so the polling costs nothing.
//
// Thread use: any thread except an audio callback.
#include <chrono>
#include <mutex>
#include <thread>

namespace quorvel {

class PollingRecursiveMutex {
  public:
    void lock() { _mutex.lock(); }
    void unlock() { _mutex.unlock(); }
    bool try_lock() { return _mutex.try_lock(); }

    template <typename Rep, typename Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
        return try_lock_until(std::chrono::steady_clock::now() + wait);
    }

    template <typename Clock, typename Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        while (!_mutex.try_lock()) {
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return true;
    }

  private:
    std::recursive_mutex _mutex;
};

}  // namespace quorvel
