#include "audio/dsp/gain_ramp.h"

#include <cmath>

namespace quorvel {

void apply_gain_ramp(float* block, std::size_t frames, std::size_t channels, double gain_start,
                     double gain_end) noexcept {
    if (frames == 0 || channels == 0 || block == nullptr) return;
    if (std::fabs(gain_start - gain_end) < 1e-6) {
        if (gain_start == 1.0) return;
        const float g = static_cast<float>(gain_start);
        for (std::size_t i = 0, n = frames * channels; i < n; ++i) block[i] *= g;
        return;
    }
    // Evenly spaced gains computed in double, applied as float; the last frame gets gain_end
    // exactly so that a ramp continued in the next block starts on the same value.
    const double step =
        frames > 1 ? (gain_end - gain_start) / static_cast<double>(frames - 1) : 0.0;
    for (std::size_t k = 0; k < frames; ++k) {
        const double gd =
            (k + 1 == frames && frames > 1) ? gain_end : gain_start + static_cast<double>(k) * step;
        const float g = static_cast<float>(gd);
        float* frame = block + k * channels;
        for (std::size_t c = 0; c < channels; ++c) frame[c] *= g;
    }
}

}  // namespace quorvel
