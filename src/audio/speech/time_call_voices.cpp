#include "audio/speech/time_call_voices.h"

#include <algorithm>

#include "audio/dsp/resample.h"

#if defined(__linux__)
#include <pthread.h>
#endif

namespace quorvel {

TimeCallVoices::TimeCallVoices(std::unique_ptr<SpeechSynth> synth) : _synth(std::move(synth)) {
    _thread = std::thread([this] { _main(); });
}

TimeCallVoices::~TimeCallVoices() {
    {
        std::lock_guard guard(_lock);
        _quit = true;
    }
    _wake.notify_all();
    _thread.join();
}

bool TimeCallVoices::ok() const {
    return _synth && _synth->ok();
}

void TimeCallVoices::configure(const std::string& voice, int words_per_minute, int output_rate) {
    std::lock_guard guard(_lock);
    if (voice == _voice && words_per_minute == _words_per_minute && output_rate == _output_rate)
        return;
    _voice = voice;
    _words_per_minute = words_per_minute;
    _output_rate = output_rate;
    ++_generation;
    _kept.clear();
}

void TimeCallVoices::request(const std::string& text) {
    if (text.empty()) return;
    {
        std::lock_guard guard(_lock);
        if (_kept.count(text) || std::find(_queue.begin(), _queue.end(), text) != _queue.end())
            return;
        _queue.push_back(text);
    }
    _wake.notify_all();
}

TimeCallVoices::Sound TimeCallVoices::find(const std::string& text) const {
    std::lock_guard guard(_lock);
    const auto it = _kept.find(text);
    // A sentence the synthesizer could not speak is kept empty, so it is not tried again.
    return it == _kept.end() || it->second->empty() ? nullptr : it->second;
}

std::size_t TimeCallVoices::pending() const {
    std::lock_guard guard(_lock);
    return _queue.size() + (_busy ? 1 : 0);
}

std::vector<float> TimeCallVoices::render_call(SpeechSynth& synth, std::string_view text,
                                               int output_rate) {
    SpeechAudio speech = synth.render(text);
    if (speech.samples.empty() || speech.rate <= 0 || output_rate <= 0) return {};
    if (speech.rate == output_rate) return std::move(speech.samples);
    const double ratio = static_cast<double>(speech.rate) / output_rate;
    ResampleResult out =
        resample_quality(AudioView(speech.samples.data(), speech.samples.size(), 1), ratio);
    out.output.samples.resize(out.produced);
    return std::move(out.output.samples);
}

void TimeCallVoices::_main() {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "time-calls");
#endif
    std::unique_lock lock(_lock);
    for (;;) {
        _wake.wait(lock, [this] { return _quit || !_queue.empty(); });
        if (_quit) return;
        const std::string text = _queue.front();
        _queue.pop_front();
        const std::string voice = _voice;
        const int words_per_minute = _words_per_minute;
        const int output_rate = _output_rate;
        const std::size_t generation = _generation;
        _busy = true;
        lock.unlock();
        std::vector<float> samples;
        if (ok()) {
            try {
                _synth->set_voice(voice);
                _synth->set_rate(words_per_minute);
                samples = render_call(*_synth, text, output_rate);
            } catch (...) {
                // Out of memory while rendering: the call is not said.
                samples.clear();
            }
        }
        auto sound = std::make_shared<const std::vector<float>>(std::move(samples));
        lock.lock();
        _busy = false;
        if (generation == _generation) _kept[text] = std::move(sound);
    }
}

}  // namespace quorvel
