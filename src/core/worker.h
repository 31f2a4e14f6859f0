#pragma once
// A named thread that a stop with a deadline always gets rid of. The thread is told to end and
// waited for; one still busy when the deadline passes (stuck in a disk, a socket or a library
// call) is left to end on its own, detached, and the stop says so. So that a left thread never
// touches freed memory, its body may use only what it holds itself (the shared state it was
// given), never its owner.
// Thread use: start, wake and stop on the owner's thread; the body on its own.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quorvel {

class Worker {
  public:
    // What the body asks: whether to end, and a wait that a stop or a wake ends early.
    class Control {
      public:
        bool stopping() const;
        // Waits up to `time`; true when the worker is to stop.
        bool wait(std::chrono::milliseconds time);

      private:
        friend class Worker;
        struct State;
        explicit Control(std::shared_ptr<State> state) : _state(std::move(state)) {}
        std::shared_ptr<State> _state;
    };
    using Body = std::function<void(Control&)>;

    // Long enough for a healthy disk or socket to finish, short enough that nobody waits on a
    // stuck one.
    static constexpr std::chrono::milliseconds DEFAULT_DEADLINE{2000};

    Worker() = default;
    ~Worker() { stop(DEFAULT_DEADLINE); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Starts the thread named `name` running `body`. A worker still running is stopped first.
    void start(std::string name, Body body);
    // Ends a wait of the body early, without asking it to stop.
    void wake();
    // Asks the body to end and waits up to `deadline`. True when it ended (or none ran); false
    // when it was left running.
    bool stop(std::chrono::milliseconds deadline = DEFAULT_DEADLINE);
    bool running() const { return _thread.joinable(); }

  private:
    std::shared_ptr<Control::State> _state;
    std::thread _thread;
};

}  // namespace quorvel
