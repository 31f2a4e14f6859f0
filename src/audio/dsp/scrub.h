#pragma once
// Decoders hand on what a file holds; a damaged 32-bit float file can hold NaN, infinities and
// finite values near the float limit, which overflow in the first resampler or sum they meet.
// No resampler, filter or mix recovers from those. Each reader scrubs decoded frames where they
// come out, before anything else touches them.
//
// Thread use: pure functions, any thread; real-time safe.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

namespace quorvel {

// Far beyond any real recording (full scale is 1) and far below where the arithmetic of the
// resamplers, the reverb and a mix of every voice could overflow.
inline constexpr float SAMPLE_CEILING = 1e6f;

// NaN and infinities become silence (0); other values are held within +-SAMPLE_CEILING.
inline float scrub_sample(float s) noexcept {
    // A compare and selects rather than branches: loops over it vectorise, and NaN fails the
    // compare.
    const float finite = std::fabs(s) <= FLT_MAX ? s : 0.0f;
    return std::min(std::max(finite, -SAMPLE_CEILING), SAMPLE_CEILING);
}

inline void scrub_samples(float* samples, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) samples[i] = scrub_sample(samples[i]);
}

}  // namespace quorvel
