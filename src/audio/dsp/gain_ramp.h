#pragma once
// Linear gain ramps over a block; every music fade is built from these.
// Thread use: any thread; the audio callback calls it per block (never allocates).
#include <cstddef>

#include "audio/dsp/stereo_buffer.h"

namespace quorvel {

// Multiplies `frames` interleaved frames of `channels` samples in place by a gain that moves in a
// straight line from `gain_start` on the first frame to `gain_end` on the last (both ends exact).
// A constant gain of exactly 1.0 leaves the block untouched.
void apply_gain_ramp(float* block, std::size_t frames, std::size_t channels, double gain_start,
                     double gain_end) noexcept;

inline void apply_gain_ramp(StereoBuffer& block, double gain_start, double gain_end) noexcept {
    apply_gain_ramp(block.data(), block.frames(), 2, gain_start, gain_end);
}

}  // namespace quorvel
