#pragma once
// The engine's internals that tests (and the render benchmarks) look at or drive directly: the
// render cycle and callbacks, device resolution, the buses of the last block, voice counts.
// Kept out of the engine's public part, which holds only what the interface may call.
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/dsp/reverb_tail.h"
#include "audio/engine/engine.h"

namespace quorvel::test {

struct EngineTestAccess {
    static constexpr int RING_BLOCKS = AudioEngine::RING_BLOCKS;
    static constexpr std::size_t MIC_FIFO_FRAMES = AudioEngine::MIC_FIFO_FRAMES;
    static constexpr std::size_t MIC_CUSHION_BLOCKS = AudioEngine::MIC_CUSHION_BLOCKS;
    static constexpr std::size_t MIC_MAX_BLOCKS = AudioEngine::MIC_MAX_BLOCKS;
    static constexpr std::size_t EVENT_CAPACITY = AudioEngine::EVENT_CAPACITY;

    AudioEngine& engine;

    void _render(std::size_t frames) noexcept { engine._render(frames); }
    void _master_callback(float* output, unsigned long frames, unsigned status) noexcept {
        engine._master_callback(output, frames, status);
    }
    void _monitor_callback(float* output, unsigned long frames, unsigned status) noexcept {
        engine._monitor_callback(output, frames, status);
    }
    void _input_callback(const float* input, unsigned long frames, unsigned status) noexcept {
        engine._input_callback(input, frames, status);
    }
    double _pitch_fade_gain_for(MixVoice& voice, double dt) noexcept {
        return engine._pitch_fade_gain_for(voice, dt);
    }

    // Device choice by the name of its setting ("output_device", "monitor_device", "input_device").
    static const DeviceKeys& device_keys(std::string_view name) {
        if (name == keys::audio::monitor.name.key) return keys::audio::monitor;
        if (name == keys::audio::input.name.key) return keys::audio::input;
        return keys::audio::output;
    }
    std::optional<int> _resolve_device(std::string_view name) const {
        return engine._resolve_device(device_keys(name));
    }
    std::string _device_name(std::string_view name) const {
        return engine._device_name(device_keys(name));
    }
    std::optional<int> _api_default(bool output) const { return engine._api_default(output); }
    std::optional<int> _default_input() const { return engine._default_input(); }
    std::string _device_label(int index) const { return engine._device_label(index); }
    static std::string _short_error(const BackendError& error) {
        return AudioEngine::_short_error(error);
    }
    static std::string _quoted(std::string_view text) { return AudioEngine::_quoted(text); }

    void _start_reverb_tail(double tail_time) { engine._start_reverb_tail(tail_time); }
    bool _reverb_tail_active() const { return engine._reverb_tail_active(); }
    // The rate the reverb tail runs at, 0 without one.
    int _reverb_rate() const {
        std::lock_guard guard(engine._lock);
        return engine._reverb ? engine._reverb->sample_rate() : 0;
    }
    std::size_t _sfx_voice_count() const { return engine._sfx_voice_count(); }
    void _add_music_voice(std::shared_ptr<MixVoice> voice, bool main, bool cue) {
        engine._add_music_voice(std::move(voice), main, cue);
    }
    void _add_monitor_voice(std::shared_ptr<MixVoice> voice) {
        engine._add_monitor_voice(std::move(voice));
    }
    MixSettings _mix_settings() const { return engine._mix_settings(); }
    double mic_gain() const { return engine._mic_gain_value(); }
    double duck_gain() const { return engine._duck_gain_value(); }
    std::size_t _mic_queued() const { return engine._mic_queued(); }
    bool _mic_waiting() const { return engine._mic_waiting(); }
    bool _voices_ready() const { return engine._voices_ready(); }
    const StereoBuffer& _master_bus() const { return engine._master_bus(); }
    const StereoBuffer& _monitor_bus() const { return engine._monitor_bus(); }
    int _ring_count() const { return engine._ring_count(); }
    // One look of the device watch at time `now`.
    void _watch_step(std::chrono::steady_clock::time_point now) { engine._watch_step(now); }
    static constexpr auto STALL_LIMIT = AudioEngine::STALL_LIMIT;
    static constexpr auto RETRY_INTERVAL = AudioEngine::RETRY_INTERVAL;
    // True when no finished voice waits for the reaper or is being released by it.
    bool _reaper_idle() const { return engine._reaper.idle(); }
    // The voices as the engine holds them now.
    std::shared_ptr<MixVoice> _main_voice() const {
        std::lock_guard guard(engine._lock);
        return engine._main_voice;
    }
    std::vector<std::shared_ptr<MixVoice>> _music_voices() const {
        std::lock_guard guard(engine._lock);
        return engine._music_voices;
    }
};

inline EngineTestAccess internals(AudioEngine& engine) {
    return EngineTestAccess{engine};
}

}  // namespace quorvel::test
