// SpeechSynth on libespeak-ng, in its synchronous mode: espeak_Synth returns once the whole
// sentence has passed through the callback, which collects the samples.
#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <mutex>

#include "audio/speech/speech_synth.h"

namespace quorvel {

namespace {

// The library keeps one global state: every synthesizer of the process shares it.
std::mutex& espeak_lock() {
    static std::mutex lock;
    return lock;
}

int collect(short* wave, int count, espeak_EVENT* events) {
    if (wave == nullptr || count <= 0 || events == nullptr) return 0;
    auto* out = static_cast<std::vector<float>*>(events->user_data);
    if (out == nullptr) return 0;
    out->reserve(out->size() + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) out->push_back(static_cast<float>(wave[i]) / 32768.0f);
    return 0;  // go on
}

class EspeakSynth : public SpeechSynth {
  public:
    EspeakSynth() {
        std::lock_guard guard(espeak_lock());
        // Once per process: initialising again races with the thread the library started the
        // first time.
        static const int rate = [] {
            const int r = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr,
                                            espeakINITIALIZE_DONT_EXIT);
            if (r > 0) espeak_SetSynthCallback(collect);
            return r;
        }();
        _rate = rate;
        if (_rate <= 0) {
            _error = "The speech synthesizer could not start.";
            return;
        }
        if (espeak_SetVoiceByName("en-us") != EE_OK) espeak_SetVoiceByName("en");
    }

    bool ok() const override { return _rate > 0; }
    std::string error() const override { return _error; }

    bool set_voice(const std::string& name) override {
        if (!ok()) return false;
        std::lock_guard guard(espeak_lock());
        if (espeak_SetVoiceByName(name.c_str()) != EE_OK) return false;
        _voice = name;
        return true;
    }

    void set_rate(int words_per_minute) override {
        _words_per_minute = std::clamp(words_per_minute, espeakRATE_MINIMUM, espeakRATE_MAXIMUM);
    }

    SpeechAudio render(std::string_view text) override {
        SpeechAudio audio;
        if (!ok() || text.empty()) return audio;
        const std::string sentence(text);
        std::lock_guard guard(espeak_lock());
        // Another synthesizer may have changed the shared state since.
        espeak_SetVoiceByName(_voice.c_str());
        espeak_SetParameter(espeakRATE, _words_per_minute, 0);
        const espeak_ERROR result =
            espeak_Synth(sentence.c_str(), sentence.size() + 1, 0, POS_CHARACTER, 0,
                         espeakCHARS_UTF8, nullptr, &audio.samples);
        if (result != EE_OK) {
            audio.samples.clear();
            return audio;
        }
        espeak_Synchronize();
        audio.rate = _rate;
        trim_silence(audio.samples);
        return audio;
    }

  private:
    int _rate = 0;
    std::string _error;
    std::string _voice = "en-us";
    int _words_per_minute = espeakRATE_NORMAL;
};

}  // namespace

std::unique_ptr<SpeechSynth> make_speech_synth() {
    return std::make_unique<EspeakSynth>();
}

}  // namespace quorvel
