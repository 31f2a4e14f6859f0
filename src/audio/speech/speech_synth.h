#pragma once
// SpeechSynth: turns a short sentence into mono audio at the synthesizer's own rate. Each platform
// has one implementation (libespeak-ng here, the system speech API on Windows); the time-call
// worker is its only user.
//
// Thread use: one thread at a time per synthesizer (the time-call worker, or a benchmark); never
// the audio thread, since rendering allocates and may take milliseconds.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct SpeechAudio {
    std::vector<float> samples;  // mono, -1..1
    int rate = 0;
};

class SpeechSynth {
  public:
    virtual ~SpeechSynth() = default;
    // False, with `error()` saying why, when the synthesizer is not usable.
    virtual bool ok() const = 0;
    virtual std::string error() const = 0;
    // A voice by its synthesizer name ("en-us"); false when there is none by that name (the voice
    // in use stays).
    virtual bool set_voice(const std::string& name) = 0;
    // Speaking rate in words per minute.
    virtual void set_rate(int words_per_minute) = 0;
    // The sentence as audio; empty samples when it could not be spoken.
    virtual SpeechAudio render(std::string_view text) = 0;
};

// The platform's synthesizer.
std::unique_ptr<SpeechSynth> make_speech_synth();

// Leading and trailing stretches below `threshold` cut off, so that a call starts sounding on its
// first sample and its onset falls on its mark.
void trim_silence(std::vector<float>& samples, float threshold = 1e-3f);

}  // namespace quorvel
