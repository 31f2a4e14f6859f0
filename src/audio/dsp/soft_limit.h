#pragma once
// Soft limiter: samples above the threshold bend smoothly towards full scale with a tanh knee,
// so many voices summed together never clip hard.
// Thread use: pure function, any thread; real-time safe.
#include <cstddef>

namespace quorvel {

inline constexpr float SOFT_LIMIT_THRESHOLD = 0.9f;

// Limits `count` samples in place (any channel layout, the curve is per sample).
void apply_soft_limit(float* samples, std::size_t count,
                      float threshold = SOFT_LIMIT_THRESHOLD) noexcept;

}  // namespace quorvel
