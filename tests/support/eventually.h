#pragma once
// The one way a test waits for something another thread, process or server does: poll the
// condition until it holds or a generous time-out passes, never a fixed sleep. `eventually`
// sleeps briefly between polls; eventually_qt.h's `eventually_processing` turns the Qt event loop
// instead, for conditions the window's timers and queued calls bring about.
#include <chrono>
#include <thread>

namespace quorvel::test {

// Long enough for a loaded machine under the sanitizers; a condition that holds costs nothing.
inline constexpr std::chrono::milliseconds PATIENCE{30000};

// Polls `condition`, running `step` between polls; false when the time-out passed first.
template <typename Condition, typename Step>
bool poll_until(Condition&& condition, std::chrono::milliseconds timeout, Step&& step) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        step();
    }
    return true;
}

template <typename Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds timeout = PATIENCE,
                std::chrono::microseconds poll = std::chrono::milliseconds(1)) {
    return poll_until(condition, timeout, [poll] { std::this_thread::sleep_for(poll); });
}

}  // namespace quorvel::test
