#pragma once
// Decoders hand on what a file holds; a damaged 32-bit float file can hold NaN and infinities,
// which no resampler, filter or sum recovers from. Each reader calls this where decoded frames
// come out, before anything else touches them.
//
// Thread use: pure function, any thread; real-time safe.
#include <cfloat>
#include <cmath>
#include <cstddef>

namespace quorvel {

// Replaces every NaN and infinity among `count` samples with silence (0).
inline void silence_non_finite(float* samples, std::size_t count) noexcept {
    // A compare and a select rather than a branch: the loop vectorises, and NaN fails the compare.
    for (std::size_t i = 0; i < count; ++i) {
        const float s = samples[i];
        samples[i] = std::fabs(s) <= FLT_MAX ? s : 0.0f;
    }
}

}  // namespace quorvel
