/*
 * Adds one constant level to the buses it is handed until its frame count runs out, so a test can
 * predict the mix exactly. Both render paths go through play(), which counts down _left and sets
 * _finished at zero; stop() and end_naturally() set the same flag directly. Setters such as those
 * for pitch, loop and seek only store values to be read back, while the routing gains scale later
 * blocks.
 */
#pragma once
// A music-like voice for engine tests: plays a constant level for a set number of frames with
// two routing gains, and reports how it was rendered.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "audio/engine/mix_voice.h"

namespace quorvel::test {

class FakeVoice : public MixVoice {
  public:
    FakeVoice(std::string label, float level, std::size_t frames, double route_master = 1.0,
              double route_monitor = 1.0, bool cue = false)
        : _label(std::move(label)),
          _level(level),
          _left(frames),
          _master(route_master),
          _monitor(route_monitor),
          _cue(cue) {}
    ~FakeVoice() override {
        // Calling an empty std::function throws, so the hook is tested first and stays optional.
        if (on_destroy) on_destroy();
    }

    bool finished() const noexcept override { return _finished; }
    bool user_stopped() const noexcept override { return _user_stopped; }
    bool is_cue() const noexcept override { return _cue; }
    std::string label() const override { return _label; }
    std::optional<std::string> error_text() const override { return error; }
    const std::filesystem::path& path() const override { return _path; }
    // Ends the voice at once with both flags set; mark_user_stopped() sets only the first, so the
    // voice plays on until its frames run out.
    void stop() override {
        _user_stopped = true;
        _finished = true;
    }
    void mark_user_stopped() noexcept override { _user_stopped = true; }
    // Only noted: the fake keeps its level (the streaming voice's fades have their own tests).
    void start_fade_out(double seconds) override { _fade_out = std::max(0.05, seconds); }
    double fade_out_total() const override { return _fade_out; }
    void set_pitch(double semitones) override { _pitch = semitones; }
    void set_loop(bool enabled) override { loop = enabled; }
    void set_markers(std::optional<double> in, std::optional<double> out) override {
        intro = in;
        outro = out;
    }
    void seek_to(double seconds) override { sought = seconds; }
    void set_paused(bool paused) override { _paused = paused; }
    double pitch() const noexcept override { return _pitch; }
    bool paused() const noexcept override { return _paused; }
    double played_seconds() const noexcept override { return 0.0; }
    double pitch_fade_gain() const noexcept override { return _pitch_fade_gain; }
    // Only stored for pitch_fade_gain() to return; play() does not apply it.
    void set_pitch_fade_gain(double gain) noexcept override { _pitch_fade_gain = gain; }

    void render(float* master, float* monitor, std::size_t frames, double gain,
                double) noexcept override {
        ++separate_renders;
        play(master, frames, gain * _master);
        // play() has just taken its frames off _left, so they are put back before the monitor
        // pass. With 100 frames left and a block of 256, the first pass plays 100 and leaves 0,
        // this restores 100, and the second pass plays 100 again.
        _left += std::min(frames, _played_last);  // same frames go to both buses
        play(monitor, frames, gain * _monitor);
    }
    void render_single(float* bus, std::size_t frames, double gain, double) noexcept override {
        ++single_renders;
        // The single bus gets the louder of the two routes: gains of 0.0 and 0.8 give 0.8, not
        // silence.
        play(bus, frames, gain * std::max(_master, _monitor));
    }

    // Ends by itself, as if the file ran out, with an optional reading error.
    void end_naturally(std::optional<std::string> failure = std::nullopt) {
        error = std::move(failure);
        _finished = true;
    }
    void set_routing(double master, double monitor) noexcept override {
        _master = master;
        _monitor = monitor;
    }

    std::optional<std::string> error;
    bool loop = false;
    std::optional<double> intro;
    std::optional<double> outro;
    std::optional<double> sought;
    int single_renders = 0;
    int separate_renders = 0;
    // Called by the destructor, on whichever thread releases the voice.
    std::function<void()> on_destroy;

  private:
    void play(float* bus, std::size_t frames, double gain) noexcept {
        const std::size_t n = std::min(frames, _left);
        const float g = static_cast<float>(gain) * _level;
        // Two interleaved samples per frame, added to what the bus already holds. Samples past n
        // stay untouched when the voice ends inside the block.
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
    // Built from _label, which must stay declared above it because members are initialised in
    // declaration order.
    std::filesystem::path _path = _label + ".wav";
    double _fade_out = 0.0;
    double _pitch = 0.0;
    bool _paused = false;
    double _pitch_fade_gain = 1.0;
};

}  // namespace quorvel::test
