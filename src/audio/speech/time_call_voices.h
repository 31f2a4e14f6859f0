#pragma once
// TimeCallVoices: the worker that renders time calls ahead of their marks and keeps them. A
// sentence asked for is spoken by the synthesizer on the worker thread ("time-calls"), resampled
// to the engine's rate and kept, so that numbers and phrases said again cost nothing. The audio
// thread never meets the synthesizer: it only plays a finished buffer the interface thread hands
// to AudioEngine::arm_time_call.
//
// Thread use: construction, configure, request, find, pending and destruction on the interface
// thread (or a benchmark's); the worker thread renders. `render_call` is a pure helper for any
// thread but the audio thread.
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "audio/speech/speech_synth.h"
#include "core/setting_keys.h"
#include "core/worker.h"

namespace quorvel {

class TimeCallVoices {
  public:
    // Mono samples at the output rate, shared by the keeper and the engine.
    using Sound = std::shared_ptr<const std::vector<float>>;

    explicit TimeCallVoices(std::unique_ptr<SpeechSynth> synth);
    ~TimeCallVoices();
    TimeCallVoices(const TimeCallVoices&) = delete;
    TimeCallVoices& operator=(const TimeCallVoices&) = delete;

    bool ok() const;
    // A change of voice, speaking rate or output rate drops what was rendered before.
    void configure(const std::string& voice, int words_per_minute, int output_rate);
    // Renders `text` on the worker unless it is kept or on its way already.
    void request(const std::string& text);
    // The rendered sentence, or nothing while it is not ready (or could not be spoken).
    Sound find(const std::string& text) const;
    // Sentences asked for and not rendered yet.
    std::size_t pending() const;

    // The sentence spoken by `synth` at `output_rate`, mono.
    static std::vector<float> render_call(SpeechSynth& synth, std::string_view text,
                                          int output_rate);

  private:
    // Everything the rendering thread uses, shared with it: a thread left inside a synthesizer
    // that never returns reaches into nothing that is gone.
    struct Core {
        std::unique_ptr<SpeechSynth> synth;  // the thread's alone once it runs
        mutable std::mutex lock;
        std::deque<std::string> queue;
        std::map<std::string, Sound, std::less<>> kept;
        std::string voice{keys::time_calls::voice.fallback};
        int words_per_minute = keys::time_calls::rate.fallback;
        int output_rate = 44100;
        // Counts configuration changes; a render made under an older one is thrown away.
        std::size_t generation = 0;
        bool busy = false;
    };
    static void _run(const std::shared_ptr<Core>& core, Worker::Control& control);

    std::shared_ptr<Core> _core = std::make_shared<Core>();
    bool _ok = false;  // the synthesizer's answer at the start, asked once
    Worker _worker;    // last: starts once everything above exists
};

}  // namespace quorvel
