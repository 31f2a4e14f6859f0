/*
 * Splits interleaved frames into one lane per channel and keeps a running peak for each. The
 * constructor prepares the filter taps; add() cuts its input into runs that fit a lane, and
 * _add_channel() scans the raw samples first, then the interpolated phases if they could raise the
 * peak. The end of each run stays at the front of its lane, so the filter carries on across calls
 * and blocks must arrive in stream order.
 */
#include "audio/dsp/true_peak.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUORVEL_TRUE_PEAK_SSE 1
#endif

namespace quorvel {

namespace {

constexpr std::size_t HISTORY = TruePeakMeter::TAPS_PER_PHASE - 1;

#if defined(QUORVEL_TRUE_PEAK_SSE)
float largest_abs(const float* x, std::size_t n) noexcept {
    // -0.0f has only the sign bit set, so and-not with it yields the absolute value of four
    // samples at once.
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 top = _mm_setzero_ps();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) top = _mm_max_ps(top, _mm_andnot_ps(sign, _mm_loadu_ps(x + i)));
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, top);
    float best = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    for (; i < n; ++i) best = std::max(best, std::fabs(x[i]));
    return best;
}

// The largest |sum of taps[j] * x[m - j]| over the block, four outputs at a time.
float largest_phase(const float* lane, std::size_t frames, const float* taps) noexcept {
    const __m128 sign = _mm_set1_ps(-0.0f);
    __m128 top = _mm_setzero_ps();
    const float* now = lane + HISTORY;
    std::size_t m = 0;
    for (; m + 4 <= frames; m += 4) {
        __m128 acc = _mm_mul_ps(_mm_set1_ps(taps[0]), _mm_loadu_ps(now + m));
        // Stepping the load back by j gives each of the four outputs m to m + 3 its own sample of
        // age j. At m = 0 the oldest tap reads lane[0], the first history sample.
        for (std::size_t j = 1; j < TruePeakMeter::TAPS_PER_PHASE; ++j)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(taps[j]), _mm_loadu_ps(now + m - j)));
        top = _mm_max_ps(top, _mm_andnot_ps(sign, acc));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, top);
    float best = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
    // Takes the last zero to three outputs: with 10 frames the vectors cover 0 to 7 and this loop
    // 8 and 9.
    for (; m < frames; ++m) {
        float acc = 0.0f;
        for (std::size_t j = 0; j < TruePeakMeter::TAPS_PER_PHASE; ++j) acc += taps[j] * now[m - j];
        best = std::max(best, std::fabs(acc));
    }
    return best;
}
#else
float largest_abs(const float* x, std::size_t n) noexcept {
    float best = 0.0f;
    for (std::size_t i = 0; i < n; ++i) best = std::max(best, std::fabs(x[i]));
    return best;
}

float largest_phase(const float* lane, std::size_t frames, const float* taps) noexcept {
    const float* now = lane + HISTORY;
    float best = 0.0f;
    for (std::size_t m = 0; m < frames; ++m) {
        float acc = 0.0f;
        for (std::size_t j = 0; j < TruePeakMeter::TAPS_PER_PHASE; ++j) acc += taps[j] * now[m - j];
        best = std::max(best, std::fabs(acc));
    }
    return best;
}
#endif

}  // namespace

// The channel count is clamped because the lanes and peaks have room for two.
TruePeakMeter::TruePeakMeter(int channels, int rate)
    : _channels(std::clamp(channels, 1, 2)),
      _factor(rate < 96000    ? 4
              : rate < 192000 ? 2
                              : 1) {
    // On the oversampled grid: n = 0 .. 12 * factor, centred; a tap of phase p and age j sits at
    // n = p + factor * j.
    const int span = static_cast<int>(TAPS_PER_PHASE) * _factor;
    const double centre = span / 2.0;
    for (int p = 1; p < _factor; ++p) {
        float reach = 0.0f;
        for (std::size_t j = 0; j < TAPS_PER_PHASE; ++j) {
            const double n = p + static_cast<double>(_factor * j);
            // t is never 0, which would divide by zero below: centre is a multiple of the factor
            // and n is not, as p runs from 1 to factor - 1. At factor 4, centre is 24; p = 2, j =
            // 5 gives n = 22 and t = -0.5.
            const double t = (n - centre) / _factor;
            const double sinc = std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
            const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / span);
            _taps[static_cast<std::size_t>(p - 1)][j] = static_cast<float>(sinc * hann);
            reach += std::fabs(_taps[static_cast<std::size_t>(p - 1)][j]);
        }
        _reach = std::max(_reach, reach);
    }
    for (int c = 0; c < _channels; ++c)
        _lane[static_cast<std::size_t>(c)].assign(HISTORY + MAX_FRAMES, 0.0f);
}

void TruePeakMeter::add(const float* interleaved, std::size_t frames) noexcept {
    const auto ch = static_cast<std::size_t>(_channels);
    while (frames > 0) {
        // 20000 frames go through as 8192, 8192 and 3616.
        const std::size_t n = std::min(frames, MAX_FRAMES);
        for (std::size_t c = 0; c < ch; ++c) {
            float* lane = _lane[c].data() + HISTORY;
            for (std::size_t i = 0; i < n; ++i) lane[i] = interleaved[i * ch + c];
            _add_channel(static_cast<int>(c), n);
        }
        interleaved += n * ch;
        frames -= n;
    }
}

void TruePeakMeter::_add_channel(int c, std::size_t frames) noexcept {
    const auto ci = static_cast<std::size_t>(c);
    float* lane = _lane[ci].data();
    float& peak = _peak[ci];
    // The history belongs to outputs of this block too: the bound must see it.
    const float loudest = largest_abs(lane, HISTORY + frames);
    peak = std::max(peak, largest_abs(lane + HISTORY, frames));
    // No interpolated value can exceed loudest * _reach: with 0.4, a reach of 2 and a peak of 0.9,
    // the bound is 0.8 and the filter is skipped.
    if (_factor > 1 && loudest * _reach > peak) {
        for (int p = 1; p < _factor; ++p)
            peak = std::max(
                peak, largest_phase(lane, frames, _taps[static_cast<std::size_t>(p - 1)].data()));
    }
    // With fewer than 11 new frames this keeps part of the old history too. The ranges then
    // overlap, which a forward copy to a lower address allows.
    std::copy(lane + frames, lane + frames + HISTORY, lane);
}

double TruePeakMeter::peak(int c) const noexcept {
    if (c < 0 || c >= _channels) return 0.0;
    return _peak[static_cast<std::size_t>(c)];
}

}  // namespace quorvel
