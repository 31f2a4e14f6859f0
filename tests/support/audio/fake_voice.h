#pragma once
// A music-like voice for engine tests: plays a constant level for a set number of frames with
// two routing gains, and reports how it was rendered.
#include <algorithm>
#include <atomic>
#include <optional>
#include <string>

#include "audio/mix_voice.h"

namespace quorvel::test {

class FakeVoice : public MixVoice {
public:
    FakeVoice(std::string label, float level, std::size_t frames, double route_master = 1.0,
              double route_monitor = 1.0, bool cue = false)
        : _label(std::move(label)), _level(level), _left(frames), _master(route_master),
          _monitor(route_monitor), _cue(cue) {}

    bool finished() const noexcept override { return _finished; }
    bool user_stopped() const noexcept override { return _user_stopped; }
    bool is_cue() const noexcept override { return _cue; }
    std::string label() const override { return _label; }
    std::optional<std::string> error_text() const override { return error; }
    void stop() override {
        _user_stopped = true;
        _finished = true;
    }

    void render(float* master, float* monitor, std::size_t frames, double gain, double) noexcept override {
        ++separate_renders;
        play(master, frames, gain * _master);
        _left += std::min(frames, _played_last);  // same frames go to both buses
        play(monitor, frames, gain * _monitor);
    }
    void render_single(float* bus, std::size_t frames, double gain, double) noexcept override {
        ++single_renders;
        play(bus, frames, gain * std::max(_master, _monitor));
    }

    // Ends by itself, as if the file ran out, with an optional reading error.
    void end_naturally(std::optional<std::string> failure = std::nullopt) {
        error = std::move(failure);
        _finished = true;
    }
    void set_routing(double master, double monitor) {
        _master = master;
        _monitor = monitor;
    }

    std::optional<std::string> error;
    int single_renders = 0;
    int separate_renders = 0;

private:
    void play(float* bus, std::size_t frames, double gain) noexcept {
        const std::size_t n = std::min(frames, _left);
        const float g = static_cast<float>(gain) * _level;
        for (std::size_t i = 0; i < 2 * n; ++i) bus[i] += g;
        _left -= n;
        _played_last = n;
        if (_left == 0) _finished = true;
    }

    std::string _label;
    float _level;
    std::size_t _left;
    std::size_t _played_last = 0;
    double _master;
    double _monitor;
    bool _cue;
    bool _finished = false;
    bool _user_stopped = false;
};

}  // namespace quorvel::test
