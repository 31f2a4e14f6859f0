// AudioEngine: time calls in the headphones. The interface thread arms a rendered call for a
// position of the main track; the render cycle starts it in the block in which the track passes
// that position, to the frame, so the onset follows pause, seek and pitch without any timer.
#include <algorithm>
#include <cmath>

#include "audio/dsp/resample.h"
#include "audio/engine/engine.h"

namespace quorvel {

namespace {

// How far behind its mark an armed call may still start (a call armed a moment late); a mark
// further behind was skipped by a seek and the call is dropped.
constexpr double LATE_START = 0.1;

}  // namespace

void AudioEngine::arm_time_call(std::shared_ptr<const std::vector<float>> sound,
                                std::optional<double> at, double gain) {
    if (!sound || sound->empty()) return;
    std::shared_ptr<const std::vector<float>> released;
    {
        std::lock_guard guard(_lock);
        released = std::move(_call_armed.sound);
        _call_armed.sound = std::move(sound);
        _call_armed.at = at;
        _call_armed.track = at ? _main_voice.get() : nullptr;
        _call_armed.gain = static_cast<float>(std::clamp(gain, 0.0, 1.0));
        _call_armed.armed = !at || _call_armed.track != nullptr;
    }
    // A sound no longer used is freed here, outside the lock.
}

void AudioEngine::cancel_time_call() {
    std::shared_ptr<const std::vector<float>> armed;
    std::shared_ptr<const std::vector<float>> sounding;
    std::lock_guard guard(_lock);
    armed = std::move(_call_armed.sound);
    _call_armed = TimeCall{};
    sounding = std::move(_call_sound);
    _call_sounding = false;
    // Both are freed on leaving, after the lock (declared before the guard).
}

bool AudioEngine::time_call_armed() const {
    std::lock_guard guard(_lock);
    return _call_armed.armed;
}

bool AudioEngine::time_call_sounding() const {
    std::lock_guard guard(_lock);
    return _call_sounding;
}

void AudioEngine::_render_time_call(std::size_t frames, const MixVoice* main_before,
                                    double heard_before, bool single) noexcept {
    if (frames == 0) return;
    if (_call_armed.armed) {
        std::optional<std::size_t> start;
        if (!_call_armed.at) {
            start = 0;
        } else if (_call_armed.track != main_before || main_before == nullptr) {
            _call_armed.armed = false;  // another track, or none: the call is stale
        } else {
            // The span of the track this block played. A seek or a loop makes the position jump,
            // so the block's start is taken from its length at the voice's pitch rather than
            // from where the track was before.
            const double after = main_before->played_seconds();
            const double length =
                static_cast<double>(frames) / _rate * semitones_to_ratio(main_before->pitch());
            const double begin =
                after >= heard_before ? std::max(heard_before, after - length) : after - length;
            const double at = *_call_armed.at;
            if (after > begin && at < after) {
                if (at < begin - LATE_START) {
                    _call_armed.armed = false;  // taken past its mark
                } else {
                    const double part = std::max(0.0, at - begin) / (after - begin);
                    start = std::min(frames - 1, static_cast<std::size_t>(part * frames));
                }
            }
        }
        if (start) {
            std::swap(_call_sound, _call_armed.sound);
            _call_armed.armed = false;
            _call_gain = _call_armed.gain;
            _call_next = 0;
            _call_delay = *start;
            _call_sounding = true;
        }
    }
    if (!_call_sounding) return;
    const std::vector<float>& sound = *_call_sound;
    const std::size_t from = std::min(_call_delay, frames);
    const std::size_t n = std::min(frames - from, sound.size() - _call_next);
    // Without a separate monitor output the call passes unheard: the monitor bus would reach the
    // main output.
    if (!single) {
        float* out = _monitor.data() + 2 * from;
        const float* in = sound.data() + _call_next;
        for (std::size_t i = 0; i < n; ++i) {
            const float s = in[i] * _call_gain;
            out[2 * i] += s;
            out[2 * i + 1] += s;
        }
    }
    _call_next += n;
    _call_delay = 0;
    if (_call_next >= sound.size()) _call_sounding = false;
}

}  // namespace quorvel
