#pragma once
// A short Schroeder reverberator (four feedback combs into two allpasses) that lets a stopped
// track die away on the master bus, and reports when the bus has gone silent.
//
// Thread use: constructed on the UI thread (it allocates its delay lines there, once);
// process() runs on the audio thread under the engine lock and never allocates, frees, waits or
// logs; alive() and last_energy() are read under the same lock. Destroying a tail frees its
// delay lines, so the last owner must drop it off the audio thread.
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "audio/dsp/stereo_buffer.h"

namespace quorvel {

class ReverbTail {
  public:
    static constexpr std::size_t COMBS = 4;
    static constexpr std::size_t ALLPASSES = 2;
    static constexpr double COMB_SECONDS[COMBS] = {0.0297, 0.0371, 0.0411, 0.0437};
    static constexpr double ALLPASS_SECONDS[ALLPASSES] = {0.0053, 0.0017};
    static constexpr float ALLPASS_COEFF = 0.5f;
    static constexpr float RIGHT_SCALE = 0.97f;
    static constexpr double SILENCE_RMS = 1e-5;

    // `mix` is clamped to 0..1. Rates too low for a one-sample delay line and decay times of 0 or
    // less would make the lines empty or the feedback unstable, so both are raised to the
    // smallest workable value instead.
    explicit ReverbTail(int sample_rate, double decay_seconds = 0.8, double mix = 0.35);

    // Adds the reverb of the block's channel mean to `frames` interleaved frames of `channels`
    // samples in place (full level left, 0.97 right, nothing beyond the second channel),
    // soft-limits the block and measures its RMS; below -100 dBFS the tail is no longer alive.
    // A dead tail leaves blocks untouched. An empty block changes nothing.
    void process(float* block, std::size_t frames, std::size_t channels) noexcept;
    StereoBuffer& process(StereoBuffer& block) noexcept {
        process(block.data(), block.frames(), 2);
        return block;
    }

    // The same tail for another sample rate (UI thread; it allocates): its echoes keep their
    // times and their levels, so a tail that is dying away goes on doing so after a restart at
    // another rate.
    std::unique_ptr<ReverbTail> for_rate(int sample_rate) const;

    bool alive() const noexcept { return _alive; }
    double last_energy() const noexcept { return _last_energy; }
    int sample_rate() const noexcept { return _rate; }
    double mix() const noexcept { return _mix; }
    const std::array<std::size_t, COMBS>& comb_lengths() const noexcept { return _comb_len; }
    const std::array<float, COMBS>& comb_gains() const noexcept { return _comb_gain; }
    const std::array<std::size_t, ALLPASSES>& allpass_lengths() const noexcept {
        return _allpass_len;
    }

  private:
    int _rate;
    double _decay;
    double _mix;
    bool _alive = true;
    double _last_energy = 1.0;
    std::array<std::size_t, COMBS> _comb_len{};
    std::array<float, COMBS> _comb_gain{};
    std::array<std::size_t, ALLPASSES> _allpass_len{};
    // All six delay lines live in one allocation; each has its start offset and position.
    std::vector<float> _lines;
    std::array<std::size_t, COMBS + ALLPASSES> _offset{};
    std::array<std::size_t, COMBS + ALLPASSES> _pos{};
};

}  // namespace quorvel
