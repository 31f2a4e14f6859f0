/*
 * Runs a body on its own thread and ends it within a deadline. Both sides meet in one State,
 * shared by pointer: stop and wake set flags in it and notify, the body sees them through Control,
 * and the thread sets done once the body returns. Each start makes a new State, so a detached
 * thread keeps the old one.
 */
#include "core/worker.h"

#include "core/thread_name.h"

namespace quorvel {

struct Worker::Control::State {
    std::mutex lock;
    std::condition_variable changed;
    bool stop = false;
    bool woken = false;
    bool done = false;
};

bool Worker::Control::stopping() const {
    std::lock_guard guard(_state->lock);
    return _state->stop;
}

bool Worker::Control::wait(std::chrono::milliseconds time) {
    std::unique_lock lock(_state->lock);
    _state->changed.wait_for(lock, time, [this] { return _state->stop || _state->woken; });
    // A wake that comes between waits is kept for the next one, then used up here; stop stays set,
    // so later waits return at once.
    _state->woken = false;
    return _state->stop;
}

void Worker::start(std::string name, Body body) {
    stop();
    _state = std::make_shared<Control::State>();
    _thread = std::thread([state = _state, name = std::move(name), body = std::move(body)] {
        name_this_thread(name);
        Control control(state);
        body(control);
        std::lock_guard guard(state->lock);
        state->done = true;
        state->changed.notify_all();
    });
}

void Worker::wake() {
    if (!_state) return;
    std::lock_guard guard(_state->lock);
    _state->woken = true;
    _state->changed.notify_all();
}

bool Worker::stop(std::chrono::milliseconds deadline) {
    if (!_thread.joinable()) return true;
    bool ended = false;
    {
        std::unique_lock lock(_state->lock);
        _state->stop = true;
        _state->changed.notify_all();
        ended = _state->changed.wait_for(lock, deadline, [this] { return _state->done; });
    }
    if (ended) {
        _thread.join();
    } else {
        _thread.detach();  // it holds all it uses; it ends when its call returns
    }
    _state.reset();
    return ended;
}

}  // namespace quorvel
