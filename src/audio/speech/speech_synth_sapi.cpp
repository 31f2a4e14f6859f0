// SpeechSynth on the Windows speech API (SAPI 5): an ISpVoice speaks into an ISpStream bound to a
// memory stream in a fixed wave format, and the samples are read back from the memory. Written
// from Microsoft's documented interfaces (sapi.h); compiled on Windows only.
#ifdef _WIN32
// windows.h comes before the COM and speech headers, which rely on its types.
#include <objbase.h>
#include <sapi.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "audio/speech/speech_synth.h"

namespace quorvel {

namespace {

constexpr int SAPI_RATE = 22050;

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

template <typename T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

class SapiSynth : public SpeechSynth {
  public:
    SapiSynth() {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        _com_owned = SUCCEEDED(com);
        if (FAILED(CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice,
                                    reinterpret_cast<void**>(&_voice)))) {
            _error = "The speech synthesizer could not start.";
        }
    }
    ~SapiSynth() override {
        release(_voice);
        if (_com_owned) CoUninitialize();
    }

    bool ok() const override { return _voice != nullptr; }
    std::string error() const override { return _error; }

    bool set_voice(const std::string& name) override {
        if (!ok()) return false;
        ISpObjectTokenCategory* category = nullptr;
        IEnumSpObjectTokens* tokens = nullptr;
        bool found = false;
        if (SUCCEEDED(CoCreateInstance(CLSID_SpObjectTokenCategory, nullptr, CLSCTX_ALL,
                                       IID_ISpObjectTokenCategory,
                                       reinterpret_cast<void**>(&category))) &&
            SUCCEEDED(category->SetId(SPCAT_VOICES, FALSE)) &&
            SUCCEEDED(category->EnumTokens(nullptr, nullptr, &tokens))) {
            const std::wstring wanted = widen(name);
            ISpObjectToken* token = nullptr;
            while (!found && tokens->Next(1, &token, nullptr) == S_OK) {
                WCHAR* description = nullptr;
                // The token's default value is the voice's description ("Microsoft Zira ...").
                if (SUCCEEDED(token->GetStringValue(nullptr, &description)) && description) {
                    if (std::wstring(description).find(wanted) != std::wstring::npos)
                        found = SUCCEEDED(_voice->SetVoice(token));
                    CoTaskMemFree(description);
                }
                release(token);
            }
        }
        release(tokens);
        release(category);
        return found;
    }

    void set_rate(int words_per_minute) override {
        // SAPI's rate runs from -10 to 10 around the voice's normal pace (about 175 words a
        // minute), each step roughly a tenth faster.
        if (ok()) _voice->SetRate(std::clamp((words_per_minute - 175) / 18, -10, 10));
    }

    SpeechAudio render(std::string_view text) override {
        SpeechAudio audio;
        if (!ok() || text.empty()) return audio;
        IStream* memory = nullptr;
        ISpStream* stream = nullptr;
        if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &memory))) return audio;
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = SAPI_RATE;
        format.wBitsPerSample = 16;
        format.nBlockAlign = 2;
        format.nAvgBytesPerSec = SAPI_RATE * 2;
        const bool bound =
            SUCCEEDED(CoCreateInstance(CLSID_SpStream, nullptr, CLSCTX_ALL, IID_ISpStream,
                                       reinterpret_cast<void**>(&stream))) &&
            SUCCEEDED(stream->SetBaseStream(memory, SPDFID_WaveFormatEx, &format)) &&
            SUCCEEDED(_voice->SetOutput(stream, TRUE));
        const std::wstring wide = widen(text);
        // Without SPF_ASYNC, Speak returns once the sentence is in the stream.
        if (bound &&
            SUCCEEDED(_voice->Speak(wide.c_str(), SPF_DEFAULT | SPF_IS_NOT_XML, nullptr))) {
            HGLOBAL global = nullptr;
            if (SUCCEEDED(GetHGlobalFromStream(memory, &global))) {
                STATSTG stat{};
                memory->Stat(&stat, STATFLAG_NONAME);
                const auto bytes = static_cast<std::size_t>(stat.cbSize.QuadPart);
                const auto* pcm = static_cast<const std::int16_t*>(GlobalLock(global));
                if (pcm) {
                    audio.samples.resize(bytes / 2);
                    for (std::size_t i = 0; i < audio.samples.size(); ++i)
                        audio.samples[i] = static_cast<float>(pcm[i]) / 32768.0f;
                    GlobalUnlock(global);
                    audio.rate = SAPI_RATE;
                }
            }
        }
        if (_voice) _voice->SetOutput(nullptr, TRUE);
        release(stream);
        release(memory);
        trim_silence(audio.samples);
        return audio;
    }

  private:
    ISpVoice* _voice = nullptr;
    bool _com_owned = false;
    std::string _error;
};

}  // namespace

std::unique_ptr<SpeechSynth> make_speech_synth() {
    return std::make_unique<SapiSynth>();
}

}  // namespace quorvel
#endif
