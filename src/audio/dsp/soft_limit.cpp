#include "audio/dsp/soft_limit.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// tanh as a rational function, evaluated in double: within one float step of the library's
// tanh after the knee's scaling, the curve keeps its order, and it costs a fraction of the
// library call, which matters when a loud mix sends most samples through the knee.
inline double knee_tanh(double x) noexcept {
    constexpr double limit = 7.90531110763549805;  // beyond it tanh is 1 to float precision
    x = std::min(x, limit);
    const double x2 = x * x;
    double p = -2.76076847742355e-16;
    p = p * x2 + 2.00018790482477e-13;
    p = p * x2 - 8.60467152213735e-11;
    p = p * x2 + 5.12229709037114e-08;
    p = p * x2 + 1.48572235717979e-05;
    p = p * x2 + 6.37261928875436e-04;
    p = p * x2 + 4.89352455891786e-03;
    double q = 1.19825839466702e-06;
    q = q * x2 + 1.18534705686654e-04;
    q = q * x2 + 2.26843463243900e-03;
    q = q * x2 + 4.89352518554385e-03;
    return x * p / q;
}

}  // namespace

void apply_soft_limit(float* samples, std::size_t count, float threshold) noexcept {
    const float t = threshold;
    const float knee = 1.0f - t;
    // Branch-free, so the loop vectorises: a loud mix of many voices puts about every other
    // sample over the threshold at random, and a branch per sample would mostly mispredict.
    // Below the threshold the knee adds exactly zero and the sample passes unchanged.
    // NaN (from whatever went wrong upstream) becomes silence and an infinity the ceiling, so the
    // output is always finite.
    for (std::size_t i = 0; i < count; ++i) {
        const float s = samples[i];
        const float m = std::fabs(s);
        const float a = m == m ? m : 0.0f;
        const float over = std::max(a - t, 0.0f);
        const float bent = std::min(a, t) + knee * static_cast<float>(knee_tanh(over / knee));
        samples[i] = std::copysign(bent, s);
    }
}

}  // namespace quorvel
