#include "audio/voice_reaper.h"

#include <system_error>
#include <utility>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace quorvel {

VoiceReaper::VoiceReaper() {
    try {
        _thread = std::thread([this] { _run(); });
    } catch (const std::system_error&) {
        // No thread to be had: hand_over then releases voices on the calling thread, as before.
    }
}

VoiceReaper::~VoiceReaper() {
    {
        std::lock_guard guard(_lock);
        _quit = true;
    }
    _wake.notify_all();
    if (_thread.joinable()) _thread.join();
    _queue.clear();
}

void VoiceReaper::hand_over(std::shared_ptr<MixVoice> voice) {
    if (!voice) return;
    {
        std::lock_guard guard(_lock);
        if (_thread.joinable()) {
            _queue.push_back(std::move(voice));
        }
    }
    _wake.notify_one();
    // Without a thread `voice` is still here and ends with this call.
}

void VoiceReaper::hand_over(std::vector<std::shared_ptr<MixVoice>>& voices) {
    {
        std::lock_guard guard(_lock);
        if (!_thread.joinable()) return;  // released by the caller when it clears the list
        for (auto& voice : voices) {
            if (voice) _queue.push_back(std::move(voice));
        }
    }
    voices.clear();
    _wake.notify_one();
}

bool VoiceReaper::idle() const {
    std::lock_guard guard(_lock);
    return _queue.empty() && !_busy;
}

void VoiceReaper::_run() {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "voice-reaper");
#endif
    std::unique_lock guard(_lock);
    for (;;) {
        _wake.wait(guard, [this] { return _quit || !_queue.empty(); });
        if (_queue.empty()) return;  // quitting with nothing left
        std::shared_ptr<MixVoice> voice = std::move(_queue.front());
        _queue.pop_front();
        _busy = true;
        guard.unlock();
        // May join a reader thread that is stuck in a read; only this thread waits for it.
        voice.reset();
        guard.lock();
        _busy = false;
    }
}

}  // namespace quorvel
