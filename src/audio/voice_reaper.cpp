#include "audio/voice_reaper.h"

#include <system_error>
#include <utility>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace quorvel {

VoiceReaper::VoiceReaper(std::chrono::milliseconds patience) : _patience(patience) {
    try {
        _thread = std::thread([state = _state] { _run(state); });
    } catch (const std::system_error&) {
        // No thread to be had: hand_over then releases voices on the calling thread, as before.
    }
}

VoiceReaper::~VoiceReaper() {
    if (!_thread.joinable()) return;
    std::unique_lock guard(_state->lock);
    _state->quit = true;
    _state->wake.notify_all();
    if (_state->done.wait_for(guard, _patience, [this] { return _state->ended; })) {
        guard.unlock();
        _thread.join();
        return;
    }
    // A reader is stuck in a read: its voice, and any behind it, stay with the reaper thread,
    // which keeps the state alive and finishes the work if the read ever returns.
    guard.unlock();
    _thread.detach();
}

void VoiceReaper::hand_over(std::shared_ptr<MixVoice> voice) {
    if (!voice) return;
    {
        std::lock_guard guard(_state->lock);
        if (_thread.joinable()) {
            _state->queue.push_back(std::move(voice));
        }
    }
    _state->wake.notify_one();
    // Without a thread `voice` is still here and ends with this call.
}

void VoiceReaper::hand_over(std::vector<std::shared_ptr<MixVoice>>& voices) {
    {
        std::lock_guard guard(_state->lock);
        if (!_thread.joinable()) return;  // released by the caller when it clears the list
        for (auto& voice : voices) {
            if (voice) _state->queue.push_back(std::move(voice));
        }
    }
    voices.clear();
    _state->wake.notify_one();
}

bool VoiceReaper::idle() const {
    std::lock_guard guard(_state->lock);
    return _state->queue.empty() && !_state->busy;
}

void VoiceReaper::_run(const std::shared_ptr<State>& state) {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "voice-reaper");
#endif
    std::unique_lock guard(state->lock);
    for (;;) {
        state->wake.wait(guard, [&] { return state->quit || !state->queue.empty(); });
        if (state->queue.empty()) break;  // quitting with nothing left
        std::shared_ptr<MixVoice> voice = std::move(state->queue.front());
        state->queue.pop_front();
        state->busy = true;
        guard.unlock();
        // May join a reader thread that is stuck in a read; only this thread waits for it.
        voice.reset();
        guard.lock();
        state->busy = false;
    }
    state->ended = true;
    state->done.notify_all();
}

}  // namespace quorvel
