#pragma once
// VoiceReaper: a background thread that destroys finished music voices.
//
// Destroying a music voice joins its reader thread, and a reader looks for a stop only between
// blocks: a read stuck on a sleeping disk or a stalled network share would hold whoever destroys
// the voice until it returns. The engine hands such voices here instead, so the UI thread never
// waits for a reader.
//
// Thread use:
// - UI thread (or whichever thread owns the engine): hand_over, idle, construction, destruction.
//   hand_over takes a brief lock of its own and may allocate; never call it on an audio thread.
// - the reaper thread: releases the voices, one at a time, in the order handed over.
// Destruction waits up to `patience` for every voice handed over to be released. A reader stuck
// longer is left behind with the reaper thread and the voices still waiting: the process can end
// without it, as it can without any reader.
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/engine/mix_voice.h"
#include "core/worker.h"

namespace quorvel {

class VoiceReaper {
  public:
    static constexpr std::chrono::milliseconds PATIENCE{1000};

    explicit VoiceReaper(std::chrono::milliseconds patience = PATIENCE);
    ~VoiceReaper();
    VoiceReaper(const VoiceReaper&) = delete;
    VoiceReaper& operator=(const VoiceReaper&) = delete;

    // Takes the caller's references; empty pointers are skipped.
    void hand_over(std::shared_ptr<MixVoice> voice);
    void hand_over(std::vector<std::shared_ptr<MixVoice>>& voices);
    // True when nothing handed over is still waiting or being released.
    bool idle() const;

  private:
    // Owned together by this object and the reaper thread, which may outlive it.
    struct State {
        mutable std::mutex lock;
        std::deque<std::shared_ptr<MixVoice>> queue;
        bool busy = false;
    };
    static void _run(const std::shared_ptr<State>& state, Worker::Control& control);

    const std::chrono::milliseconds _patience;
    std::shared_ptr<State> _state = std::make_shared<State>();
    Worker _worker;  // last: starts once everything above exists
};

}  // namespace quorvel
