/*
 * Bends samples beyond the threshold along a tanh curve towards full scale.
 */
#include "audio/soft_limit.h"

#include <cmath>

namespace quorvel {

void apply_soft_limit(float* samples, std::size_t count, float threshold) noexcept {
    const float t = threshold;
    const float knee = 1.0f - t;
    for (std::size_t i = 0; i < count; ++i) {
        const float s = samples[i];
        const float a = std::fabs(s);
        if (a <= t) continue;
        // With t = 0.8, a sample of 1.0 becomes 0.8 + 0.2 * tanh(1), about 0.952.
        const float bent = t + knee * std::tanh((a - t) / knee);
        samples[i] = std::copysign(bent, s);
    }
}

}  // namespace quorvel
