/*
 * Renders sentences on a worker thread and keeps the samples by text. request puts a sentence on
 * the queue and wakes the worker; _run takes it with a copy of the settings, renders it without
 * the lock and stores the result where find looks it up. The queue, settings and results live in
 * Core under one mutex, and a generation number ties each render to the configuration it was made
 * with.
 */
#include "audio/speech/time_call_voices.h"

#include <algorithm>

#include "audio/dsp/resample.h"

namespace quorvel {

TimeCallVoices::TimeCallVoices(std::unique_ptr<SpeechSynth> synth) {
    _core->synth = std::move(synth);
    // Asked before the worker starts, while no other thread can be using the synthesizer.
    _ok = _core->synth && _core->synth->ok();
    // The thread captures the shared core and not this object, so the core lives as long as either
    // needs it.
    _worker.start("time-calls", [core = _core](Worker::Control& control) { _run(core, control); });
}

// A synthesizer that never returns is left behind with the thread after the worker's deadline.
TimeCallVoices::~TimeCallVoices() = default;

bool TimeCallVoices::ok() const {
    return _ok;
}

void TimeCallVoices::configure(const std::string& voice, int words_per_minute, int output_rate) {
    std::lock_guard guard(_core->lock);
    Core& c = *_core;
    // Repeating the same settings must not empty the kept sentences.
    if (voice == c.voice && words_per_minute == c.words_per_minute && output_rate == c.output_rate)
        return;
    c.voice = voice;
    c.words_per_minute = words_per_minute;
    c.output_rate = output_rate;
    // The queue stays: waiting sentences are rendered with the new settings, while one being
    // rendered now is dropped when it finishes.
    ++c.generation;
    c.kept.clear();
}

void TimeCallVoices::request(const std::string& text) {
    if (text.empty()) return;
    {
        std::lock_guard guard(_core->lock);
        Core& c = *_core;
        if (c.kept.count(text) || std::find(c.queue.begin(), c.queue.end(), text) != c.queue.end())
            return;
        c.queue.push_back(text);
    }
    _worker.wake();
}

TimeCallVoices::Sound TimeCallVoices::find(const std::string& text) const {
    std::lock_guard guard(_core->lock);
    const auto it = _core->kept.find(text);
    // A sentence the synthesizer could not speak is kept empty, so it is not tried again.
    return it == _core->kept.end() || it->second->empty() ? nullptr : it->second;
}

std::size_t TimeCallVoices::pending() const {
    std::lock_guard guard(_core->lock);
    // The sentence in work has left the queue, so the busy flag counts it.
    return _core->queue.size() + (_core->busy ? 1 : 0);
}

std::vector<float> TimeCallVoices::render_call(SpeechSynth& synth, std::string_view text,
                                               int output_rate) {
    SpeechAudio speech = synth.render(text);
    if (speech.samples.empty() || speech.rate <= 0 || output_rate <= 0) return {};
    if (speech.rate == output_rate) return std::move(speech.samples);
    // Input frames per output frame: 22050 to 44100 gives 0.5.
    const double ratio = static_cast<double>(speech.rate) / output_rate;
    ResampleResult out =
        resample_quality(AudioView(speech.samples.data(), speech.samples.size(), 1), ratio);
    out.output.samples.resize(out.produced);
    return std::move(out.output.samples);
}

void TimeCallVoices::_run(const std::shared_ptr<Core>& core, Worker::Control& control) {
    const bool ok = core->synth && core->synth->ok();
    while (!control.stopping()) {
        std::unique_lock lock(core->lock);
        if (core->queue.empty()) {
            lock.unlock();
            // A request wakes the wait; the hour only bounds it.
            control.wait(std::chrono::hours(1));
            continue;
        }
        const std::string text = core->queue.front();
        core->queue.pop_front();
        // Settings are copied under the lock, since configure may change them during the render.
        const std::string voice = core->voice;
        const int words_per_minute = core->words_per_minute;
        const int output_rate = core->output_rate;
        const std::size_t generation = core->generation;
        core->busy = true;
        // Rendering can take long; holding the lock would block find and request on the interface
        // thread.
        lock.unlock();
        std::vector<float> samples;
        if (ok) {
            try {
                core->synth->set_voice(voice);
                core->synth->set_rate(words_per_minute);
                samples = render_call(*core->synth, text, output_rate);
            } catch (...) {
                // Out of memory while rendering: the call is not said.
                samples.clear();
            }
        }
        // A failed render is stored too, as an empty buffer, which find reports as nothing.
        auto sound = std::make_shared<const std::vector<float>>(std::move(samples));
        lock.lock();
        core->busy = false;
        if (generation == core->generation) core->kept[text] = std::move(sound);
    }
}

}  // namespace quorvel
