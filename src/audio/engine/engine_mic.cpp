// AudioEngine: the microphone queue between the input and the master callback, the microphone in
// the mix, switching it at run time, and the ducking gain of the music (effects and talkover).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/engine/engine.h"
#include "audio/engine/setting_ranges.h"
#include "core/config.h"

namespace quorvel {

// ---- queue (audio threads, engine lock held) ----

void AudioEngine::_clear_mic_queue() noexcept {
    _mic_read = 0;
    _mic_count = 0;
    _mic_waiting_ = true;
    _mic_pending = false;
}

void AudioEngine::_mic_push(const float* samples, std::size_t n, std::size_t stride) noexcept {
    constexpr std::size_t cap = MIC_FIFO_FRAMES;
    if (n == 0 || stride == 0) return;
    // A block as long as the whole queue keeps its newest samples, one less than the capacity.
    if (n >= cap) {
        samples += (n - (cap - 1)) * stride;
        n = cap - 1;
    }
    if (_mic_count + n > cap) {
        const std::size_t excess = _mic_count + n - cap;
        _mic_read = (_mic_read + excess) % cap;
        _mic_count -= excess;
    }
    std::size_t at = (_mic_read + _mic_count) % cap;
    float* ring = _mic_fifo.data();
    if (stride == 1) {
        const std::size_t first = std::min(n, cap - at);
        std::memcpy(ring + at, samples, first * sizeof(float));
        std::memcpy(ring, samples + first, (n - first) * sizeof(float));
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            ring[at] = samples[i * stride];  // a microphone is mono: the first channel only
            at = at + 1 == cap ? 0 : at + 1;
        }
    }
    _mic_count += n;
}

bool AudioEngine::_mic_pull(std::size_t frames) noexcept {
    constexpr std::size_t cap = MIC_FIFO_FRAMES;
    frames = std::min(frames, _mic_block.size());
    if (frames == 0) return false;
    if (_mic_count == 0) _mic_waiting_ = true;
    bool resumes = false;
    if (_mic_waiting_) {
        if (_mic_count < MIC_CUSHION_BLOCKS * frames) return false;
        _mic_waiting_ = false;
        resumes = true;
    }
    // A queue that grew too long (the input's clock runs fast) is cut back to the cushion.
    if (_mic_count > MIC_MAX_BLOCKS * frames) {
        const std::size_t keep = MIC_CUSHION_BLOCKS * frames;
        _mic_read = (_mic_read + (_mic_count - keep)) % cap;
        _mic_count = keep;
    }
    const std::size_t n = std::min(frames, _mic_count);
    float* block = _mic_block.data();
    const std::size_t first = std::min(n, cap - _mic_read);
    std::memcpy(block, _mic_fifo.data() + _mic_read, first * sizeof(float));
    std::memcpy(block + first, _mic_fifo.data(), (n - first) * sizeof(float));
    std::fill(block + n, block + frames, 0.0f);
    _mic_read = (_mic_read + n) % cap;
    _mic_count -= n;

    const std::size_t k = std::min(MIC_EDGE_FADE, n);
    if (resumes) {
        // k points from 0 to 1, both ends included.
        for (std::size_t i = 0; i < k; ++i) {
            block[i] *=
                k > 1 ? static_cast<float>(static_cast<double>(i) / static_cast<double>(k - 1))
                      : 0.0f;
        }
    }
    if (n < frames) {
        // Ran dry: fade the last samples out and refill the cushion before playing again.
        for (std::size_t i = 0; i < k; ++i) {
            const double ramp =
                k > 1 ? 1.0 - static_cast<double>(i) / static_cast<double>(k - 1) : 1.0;
            block[n - k + i] *= static_cast<float>(ramp);
        }
        _mic_waiting_ = true;
    }
    return true;
}

// ---- render-cycle steps (audio thread, engine lock held) ----

void AudioEngine::_mix_mic(std::size_t frames, bool single) noexcept {
    _mic_pending = _mic_pull(frames);
    const double gain = _mic_active ? _mic_gain : 0.0;
    if (!(gain > 0.0) || !_mic_pending) return;
    const bool to_main = _settings.mic_route_to_main;
    const bool to_monitor = _settings.mic_monitor;
    const float g = static_cast<float>(gain);
    const float* block = _mic_block.data();
    auto add = [&](StereoBuffer& bus) {
        float* out = bus.data();
        for (std::size_t i = 0; i < frames; ++i) {
            const float s = block[i] * g;
            out[2 * i] += s;
            out[2 * i + 1] += s;
        }
    };
    if (single) {
        // One output: routed anywhere means heard once.
        if (to_main || to_monitor) add(_master);
    } else {
        if (to_main) add(_master);
        if (to_monitor) add(_monitor);
    }
}

void AudioEngine::_update_duck(std::size_t frames, double dt) noexcept {
    const MixSettings& s = _settings;
    const double amount = s.duck_enabled ? std::clamp(s.duck_amount, 0.0, 0.9) : 0.0;
    const double sfx_target = _sfx_voices.empty() ? 1.0 : 1.0 - amount;
    const double sfx_release = std::max(0.01, s.duck_release);

    bool heard = false;
    if (s.talkover_enabled && _mic_active && _mic_gain > 0.05 && _mic_pending) {
        double sum = 0.0;
        const float* block = _mic_block.data();
        for (std::size_t i = 0; i < frames; ++i) sum += static_cast<double>(block[i]) * block[i];
        const double level =
            std::sqrt(sum / static_cast<double>(std::max<std::size_t>(frames, 1))) * _mic_gain;
        if (level > 0.01) {
            _talk_hold = TALK_HOLD;
            heard = true;
        } else if (_talk_hold > 0.0) {
            _talk_hold -= dt;
            heard = true;
        }
    }
    const double talk_level = std::clamp(s.talk_duck_level, 0.0, 1.0);
    const double attack = std::max(0.01, s.talk_attack_time);
    const double talk_release = std::max(0.01, s.talk_release_time);
    const double talk_target = heard ? talk_level : 1.0;
    const double target = std::min(sfx_target, talk_target);

    double rate_time;
    if (target < _duck_gain) {
        rate_time = attack;
    } else {
        rate_time = _talkover_active ? talk_release : sfx_release;
    }
    const double step = std::min(1.0, dt / rate_time);
    if (_duck_gain < target) {
        _duck_gain = std::min(target, _duck_gain + step);
    } else if (_duck_gain > target) {
        _duck_gain = std::max(target, _duck_gain - step);
    }
    _talkover_active = heard;
}

// ---- switching at run time (UI thread) ----

std::optional<std::string> AudioEngine::refresh_mic() {
    std::lock_guard device(_device_lock);
    return try_refresh_mic().problem;
}

AudioEngine::MicRefresh AudioEngine::try_refresh_mic() {
    const bool enabled = _config.read(keys::mic::enabled) && !_config.read(keys::mic::muted);
    const double gain = usable_mic_gain(_config.read(keys::mic::gain));
    bool need_input = false;
    bool outputs_running = false;
    {
        std::lock_guard guard(_lock);
        need_input = enabled && _audio_ok && !_input_open;
        outputs_running = !_streams.empty();
    }
    std::unique_lock device(_device_lock, std::defer_lock);
    // Only an input to open needs the device layer; without one nothing waits.
    if (need_input && !device.try_lock_for(BRIEF_WAIT)) return {false, std::nullopt};
    {
        std::lock_guard guard(_lock);
        _mic_gain = gain;
    }
    if (need_input && !outputs_running) {
        // Nothing plays that a restart could interrupt.
        const StartResult restarted = restart();
        if (!restarted.ok) {
            std::lock_guard guard(_lock);
            _mic_active = false;
            return {true, restarted.message};
        }
    } else if (need_input) {
        // The input alone: the music on the outputs must not gap for the microphone.
        _open_mic_stream();
    }
    std::lock_guard guard(_lock);
    if (need_input && !_input_open) {
        _mic_active = false;
        return {true, "No microphone input was found. Choose one in Settings, Audio."};
    }
    _mic_active = enabled && _input_open;
    return {true, std::nullopt};
}

void AudioEngine::_open_mic_stream() {
    std::lock_guard device(_device_lock);
    std::optional<int> input = _resolve_device(keys::audio::input);
    if (!input) input = _default_input();
    if (!input) return;
    BackendError error;
    const std::optional<StreamId> stream = _open_input(*input, error);
    if (!stream) return;
    std::lock_guard guard(_lock);
    _clear_mic_queue();
    _streams.push_back(*stream);
    _stream_of[INPUT_STREAM] = stream;
    _input_open = true;
}

bool AudioEngine::mic_active() const {
    std::lock_guard guard(_lock);
    return _mic_active;
}

double AudioEngine::_mic_gain_value() const {
    std::lock_guard guard(_lock);
    return _mic_gain;
}

double AudioEngine::_duck_gain_value() const {
    std::lock_guard guard(_lock);
    return _duck_gain;
}

std::size_t AudioEngine::_mic_queued() const {
    std::lock_guard guard(_lock);
    return _mic_count;
}

bool AudioEngine::_mic_waiting() const {
    std::lock_guard guard(_lock);
    return _mic_waiting_;
}

}  // namespace quorvel
