#include "audio/engine/voice_reaper.h"

#include <system_error>
#include <utility>

namespace quorvel {

VoiceReaper::VoiceReaper(std::chrono::milliseconds patience) : _patience(patience) {
    try {
        _worker.start("voice-reaper",
                      [state = _state](Worker::Control& control) { _run(state, control); });
    } catch (const std::system_error&) {
        // No thread to be had: hand_over then releases voices on the calling thread, as before.
    }
}

VoiceReaper::~VoiceReaper() {
    // A reader stuck in a read keeps its voice, and any behind it, with the reaper thread, which
    // holds the state and finishes the work if the read ever returns.
    _worker.stop(_patience);
}

void VoiceReaper::hand_over(std::shared_ptr<MixVoice> voice) {
    if (!voice) return;
    {
        std::lock_guard guard(_state->lock);
        if (_worker.running()) {
            _state->queue.push_back(std::move(voice));
        }
    }
    _worker.wake();
    // Without a thread `voice` is still here and ends with this call.
}

void VoiceReaper::hand_over(std::vector<std::shared_ptr<MixVoice>>& voices) {
    {
        std::lock_guard guard(_state->lock);
        if (!_worker.running()) return;  // released by the caller when it clears the list
        for (auto& voice : voices) {
            if (voice) _state->queue.push_back(std::move(voice));
        }
    }
    voices.clear();
    _worker.wake();
}

bool VoiceReaper::idle() const {
    std::lock_guard guard(_state->lock);
    return _state->queue.empty() && !_state->busy;
}

void VoiceReaper::_run(const std::shared_ptr<State>& state, Worker::Control& control) {
    // Waits between voices only while nothing is handed over; a stop still releases every voice
    // handed over before it.
    constexpr std::chrono::hours IDLE{1};
    for (;;) {
        std::shared_ptr<MixVoice> voice;
        {
            std::lock_guard guard(state->lock);
            if (!state->queue.empty()) {
                voice = std::move(state->queue.front());
                state->queue.pop_front();
                state->busy = true;
            }
        }
        if (!voice) {
            if (control.stopping()) return;
            control.wait(IDLE);
            continue;
        }
        // May join a reader thread that is stuck in a read; only this thread waits for it.
        voice.reset();
        std::lock_guard guard(state->lock);
        state->busy = false;
    }
}

}  // namespace quorvel
