#include "audio/dsp/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quorvel {

namespace {

// Output frames asked for, or 0 when the common preamble says the result is empty.
std::size_t requested_length(const AudioView& src, double ratio,
                             std::optional<std::int64_t> out_len, double src_start) {
    if (src.data == nullptr || src.frames == 0 || src.channels == 0) return 0;
    if (!(ratio > 0.0) || !std::isfinite(ratio) || !std::isfinite(src_start)) return 0;
    if (out_len) return *out_len <= 0 ? 0 : static_cast<std::size_t>(*out_len);
    // Beyond 2^53 frames positions could no longer be told apart; clamp before converting.
    const double wanted = std::floor(static_cast<double>(src.frames) / ratio);
    return static_cast<std::size_t>(std::min(wanted, 9007199254740992.0));
}

bool exact_copy(double ratio, double src_start) {
    return std::fabs(ratio - 1.0) < 1e-9 && std::fabs(src_start) < 1e-9;
}

ResampleResult empty_result(const AudioView& src) {
    ResampleResult r;
    r.output.channels = std::max<std::size_t>(src.channels, 1);
    return r;
}

ResampleResult copy_result(const AudioView& src, std::size_t out_len) {
    ResampleResult r = empty_result(src);
    r.produced = std::min(out_len, src.frames);
    r.output.samples.assign(src.data, src.data + r.produced * src.channels);
    return r;
}

inline double position(double src_start, double ratio, std::size_t k) {
    return src_start + static_cast<double>(k) * ratio;
}

// The first k in [0, len] whose position is at or beyond `bound` (positions only grow with k).
std::size_t first_at_or_beyond(double src_start, double ratio, std::size_t len, double bound) {
    std::size_t lo = 0, hi = len;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (position(src_start, ratio, mid) >= bound)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// Whole part (rounded down) and fraction of a position. Positions far outside the source are
// pinned just outside it with fraction 0, which keeps the integer conversion defined; every
// read there is clamped or counted as silence anyway.
inline void split_floor(double pos, double limit, std::int64_t& i0, double& frac) {
    if (pos >= 0.0 && pos < limit) {
        i0 = static_cast<std::int64_t>(pos);  // truncation is floor for non-negative values
        frac = pos - static_cast<double>(i0);
    } else if (pos < -limit) {
        i0 = -static_cast<std::int64_t>(limit);
        frac = 0.0;
    } else if (pos >= limit) {
        i0 = static_cast<std::int64_t>(limit);
        frac = 0.0;
    } else {
        const double fl = std::floor(pos);
        i0 = static_cast<std::int64_t>(fl);
        frac = pos - fl;
    }
}

inline std::int64_t clamp_index(std::int64_t i, std::int64_t n) {
    return i < 0 ? 0 : (i >= n ? n - 1 : i);
}

inline float hermite(float xm, float x0, float x1, float x2, float f) {
    const float c0 = x0;
    const float c1 = 0.5f * (x1 - xm);
    const float c2 = xm - 2.5f * x0 + 2.0f * x1 - 0.5f * x2;
    const float c3 = 0.5f * (x2 - xm) + 1.5f * (x0 - x1);
    return ((c3 * f + c2) * f + c1) * f + c0;
}

}  // namespace

double semitones_to_ratio(double semitones) {
    return std::pow(2.0, semitones / 12.0);
}

// ---------------------------------------------------------------------------------------------
// Linear

ResampleResult resample_linear(AudioView src, double ratio, std::optional<std::int64_t> out_len,
                               double src_start) {
    const std::size_t len = requested_length(src, ratio, out_len, src_start);
    if (len == 0) return empty_result(src);
    const auto n = static_cast<std::int64_t>(src.frames);
    const std::size_t ch = src.channels;

    // Usable while the frame after the whole part (truncated toward zero) exists: a position
    // below n - 1 (below or at -1 for a one-frame source).
    const std::size_t produced =
        n >= 2 ? first_at_or_beyond(src_start, ratio, len, static_cast<double>(n - 1))
               : first_at_or_beyond(src_start, ratio, len, std::nextafter(-1.0, 0.0));
    ResampleResult r = empty_result(src);
    if (produced == 0) return r;
    r.produced = produced;
    r.output.samples.resize(produced * ch);
    float* out = r.output.samples.data();
    const double limit = static_cast<double>(n) + 8.0;
    for (std::size_t k = 0; k < produced; ++k) {
        const double pos = position(src_start, ratio, k);
        std::int64_t i0;
        double frac;
        split_floor(pos, limit, i0, frac);
        if (pos < 0.0 && frac > 0.0) {  // truncate toward zero, not down
            i0 += 1;
            frac -= 1.0;
        }
        const float f = static_cast<float>(frac);
        const float* a = src.data + clamp_index(i0, n) * ch;
        const float* b = src.data + clamp_index(i0 + 1, n) * ch;
        for (std::size_t c = 0; c < ch; ++c) out[k * ch + c] = a[c] * (1.0f - f) + b[c] * f;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Cubic Hermite

std::size_t resample_hermite_into(AudioView src, double ratio, std::size_t out_len,
                                  double src_start, float* out) noexcept {
    if (out == nullptr) return 0;
    const std::size_t len =
        requested_length(src, ratio, static_cast<std::int64_t>(out_len), src_start);
    if (len == 0) return 0;
    const std::size_t ch = src.channels;
    if (exact_copy(ratio, src_start)) {
        const std::size_t produced = std::min(len, src.frames);
        std::memcpy(out, src.data, produced * ch * sizeof(float));
        return produced;
    }
    const auto n = static_cast<std::int64_t>(src.frames);
    if (n < 4) return 0;  // no position has a frame before it and two after it

    // Usable positions (whole part 1 .. n - 3) form one run; the output holds that many
    // positions counted from the first one.
    const std::size_t first_usable = first_at_or_beyond(src_start, ratio, len, 1.0);
    const std::size_t past_usable =
        first_at_or_beyond(src_start, ratio, len, static_cast<double>(n - 2));
    if (past_usable <= first_usable) return 0;
    const std::size_t produced = past_usable - first_usable;

    const float* s = src.data;
    // Positions before the first usable one lack lookback; the edge frame stands in for frames
    // outside the source (only whole buffers read from offset 0, or a negative offset, get here).
    const std::size_t edge_end = std::min(first_usable, produced);
    const double limit = static_cast<double>(n) + 8.0;
    for (std::size_t k = 0; k < edge_end; ++k) {
        std::int64_t i0;
        double frac;
        split_floor(position(src_start, ratio, k), limit, i0, frac);
        const float f = static_cast<float>(frac);
        const float* pm = s + clamp_index(i0 - 1, n) * ch;
        const float* p0 = s + clamp_index(i0, n) * ch;
        const float* p1 = s + clamp_index(i0 + 1, n) * ch;
        const float* p2 = s + clamp_index(i0 + 2, n) * ch;
        for (std::size_t c = 0; c < ch; ++c)
            out[k * ch + c] = hermite(pm[c], p0[c], p1[c], p2[c], f);
    }

    // From here on every position has whole part 1 .. n - 3, so all four frames exist and the
    // whole part is the truncated position.
    std::size_t k = std::max(first_usable, edge_end);
#if defined(__SSE2__)
    if (ch == 2 && n < (std::int64_t{1} << 30)) {
        // Two stereo frames per step, lanes L0 R0 L1 R1; the same float operations in the same
        // order as the scalar form, so the results are identical.
        const __m128d start = _mm_set1_pd(src_start);
        const __m128d step = _mm_set1_pd(ratio);
        const __m128d two = _mm_set1_pd(2.0);
        __m128d kk = _mm_set_pd(static_cast<double>(k + 1), static_cast<double>(k));
        const __m128 half = _mm_set1_ps(0.5f), one_half = _mm_set1_ps(1.5f),
                     two_half = _mm_set1_ps(2.5f), twos = _mm_set1_ps(2.0f);
        auto pair = [](const float* a, const float* b) {
            return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a)),
                                reinterpret_cast<const __m64*>(b));
        };
        for (; k + 2 <= produced; k += 2) {
            const __m128d pos = _mm_add_pd(start, _mm_mul_pd(kk, step));
            kk = _mm_add_pd(kk, two);
            const __m128i whole = _mm_cvttpd_epi32(pos);
            const __m128 f2 = _mm_cvtpd_ps(_mm_sub_pd(pos, _mm_cvtepi32_pd(whole)));
            const __m128 f = _mm_unpacklo_ps(f2, f2);
            const int ia = _mm_cvtsi128_si32(whole);
            const int ib = _mm_cvtsi128_si32(_mm_shuffle_epi32(whole, 1));
            const float* pa = s + 2 * static_cast<std::ptrdiff_t>(ia - 1);
            const float* pb = s + 2 * static_cast<std::ptrdiff_t>(ib - 1);
            const __m128 xm = pair(pa, pb), x0 = pair(pa + 2, pb + 2), x1 = pair(pa + 4, pb + 4),
                         x2 = pair(pa + 6, pb + 6);
            const __m128 c1 = _mm_mul_ps(half, _mm_sub_ps(x1, xm));
            const __m128 c2 = _mm_sub_ps(
                _mm_add_ps(_mm_sub_ps(xm, _mm_mul_ps(two_half, x0)), _mm_mul_ps(twos, x1)),
                _mm_mul_ps(half, x2));
            const __m128 c3 = _mm_add_ps(_mm_mul_ps(half, _mm_sub_ps(x2, xm)),
                                         _mm_mul_ps(one_half, _mm_sub_ps(x0, x1)));
            const __m128 y = _mm_add_ps(
                _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, f), c2), f), c1), f),
                x0);
            _mm_storeu_ps(out + 2 * k, y);
        }
    }
#endif
    for (; k < produced; ++k) {
        const double pos = position(src_start, ratio, k);
        const auto i0 = static_cast<std::int64_t>(pos);
        const float f = static_cast<float>(pos - static_cast<double>(i0));
        const float* p = s + (i0 - 1) * static_cast<std::int64_t>(ch);
        float* o = out + k * ch;
        if (ch == 2) {
            o[0] = hermite(p[0], p[2], p[4], p[6], f);
            o[1] = hermite(p[1], p[3], p[5], p[7], f);
        } else {
            for (std::size_t c = 0; c < ch; ++c)
                o[c] = hermite(p[c], p[ch + c], p[2 * ch + c], p[3 * ch + c], f);
        }
    }
    return produced;
}

ResampleResult resample_hermite(AudioView src, double ratio, std::optional<std::int64_t> out_len,
                                double src_start) {
    const std::size_t len = requested_length(src, ratio, out_len, src_start);
    if (len == 0) return empty_result(src);
    if (exact_copy(ratio, src_start)) return copy_result(src, len);
    ResampleResult r = empty_result(src);
    // Never more than the usable positions, which end before (frames + |offset|) / ratio.
    const double bound =
        std::ceil((static_cast<double>(src.frames) + std::fabs(src_start)) / ratio) + 2.0;
    const std::size_t most =
        bound >= static_cast<double>(len) ? len : static_cast<std::size_t>(bound);
    r.output.samples.resize(most * src.channels);
    r.produced = resample_hermite_into(src, ratio, most, src_start, r.output.samples.data());
    r.output.samples.resize(r.produced * src.channels);
    return r;
}

// ---------------------------------------------------------------------------------------------
// Windowed sinc

namespace {

constexpr double kPi = std::numbers::pi;
// Kernels are reused for positions whose fraction matches within this much; the difference is
// far below what a 32-bit float output can show.
constexpr double kPhaseTolerance = 1e-9;
constexpr std::size_t kMaxPhases = 4096;

class SincKernel {
  public:
    SincKernel(std::int64_t half, double cutoff) : _half(half), _cutoff(cutoff) {
        _taps = static_cast<std::size_t>(2 * half + 1);
        _window.resize(_taps);
        for (std::int64_t j = -half; j <= half; ++j) {
            _window[static_cast<std::size_t>(j + half)] =
                half == 0 ? 1.0
                          : 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(j + half) /
                                                 static_cast<double>(2 * half));
        }
    }

    std::size_t taps() const { return _taps; }

    // h(j) = sinc(c * (j - f)) * w(j), divided by the sum of all taps.
    void make(double f, double* h) const {
        double sum = 0.0;
        for (std::size_t t = 0; t < _taps; ++t) {
            const double x =
                _cutoff * (static_cast<double>(static_cast<std::int64_t>(t) - _half) - f);
            const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
            h[t] = sinc * _window[t];
            sum += h[t];
        }
        if (sum != 0.0 && std::isfinite(sum))
            for (std::size_t t = 0; t < _taps; ++t) h[t] /= sum;
    }

  private:
    std::int64_t _half;
    double _cutoff;
    std::size_t _taps;
    std::vector<double> _window;
};

// The smallest number of output frames after which the fractions repeat (ratio close to p / q),
// or 0 when there is none small enough to be worth a table.
std::size_t phase_period(double ratio, std::size_t out_len) {
    const std::size_t max_q = std::min(kMaxPhases, out_len / 2);
    for (std::size_t q = 1; q <= max_q; ++q) {
        const double x = static_cast<double>(q) * ratio;
        if (std::fabs(x - std::nearbyint(x)) < 1e-9) return q;
    }
    return 0;
}

// Interior stereo position: every tap inside the source.
inline void sinc_stereo_inside(const float* p, const double* h, std::size_t taps, float* o) {
#if defined(__SSE2__)
    // Four partial sums shorten the dependency chain; left and right share each lane pair.
    __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), a2 = _mm_setzero_pd(),
            a3 = _mm_setzero_pd();
    auto frame = [p](std::size_t t) {
        return _mm_cvtps_pd(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2 * t))));
    };
    std::size_t t = 0;
    for (; t + 4 <= taps; t += 4) {
        a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_set1_pd(h[t]), frame(t)));
        a1 = _mm_add_pd(a1, _mm_mul_pd(_mm_set1_pd(h[t + 1]), frame(t + 1)));
        a2 = _mm_add_pd(a2, _mm_mul_pd(_mm_set1_pd(h[t + 2]), frame(t + 2)));
        a3 = _mm_add_pd(a3, _mm_mul_pd(_mm_set1_pd(h[t + 3]), frame(t + 3)));
    }
    for (; t < taps; ++t) a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_set1_pd(h[t]), frame(t)));
    const __m128d acc = _mm_add_pd(_mm_add_pd(a0, a1), _mm_add_pd(a2, a3));
    double lr[2];
    _mm_storeu_pd(lr, acc);
    o[0] = static_cast<float>(lr[0]);
    o[1] = static_cast<float>(lr[1]);
#else
    double l = 0.0, r = 0.0;
    for (std::size_t t = 0; t < taps; ++t) {
        l += h[t] * p[2 * t];
        r += h[t] * p[2 * t + 1];
    }
    o[0] = static_cast<float>(l);
    o[1] = static_cast<float>(r);
#endif
}

}  // namespace

ResampleResult resample_sinc(AudioView src, double ratio, std::optional<std::int64_t> out_len,
                             double src_start, int taps) {
    const std::size_t len = requested_length(src, ratio, out_len, src_start);
    if (len == 0) return empty_result(src);
    if (exact_copy(ratio, src_start)) return copy_result(src, len);

    const std::int64_t half = taps >= 2 ? taps / 2 : 0;
    const auto n = static_cast<std::int64_t>(src.frames);
    const std::size_t ch = src.channels;

    // A position has a tap inside while its whole part lies in -half .. n - 1 + half; the output
    // holds that many positions counted from the first.
    const std::size_t first_inside =
        first_at_or_beyond(src_start, ratio, len, static_cast<double>(-half));
    const std::size_t past_inside =
        first_at_or_beyond(src_start, ratio, len, static_cast<double>(n + half));
    ResampleResult r = empty_result(src);
    if (past_inside <= first_inside) return r;
    const std::size_t produced = past_inside - first_inside;
    r.produced = produced;
    r.output.samples.resize(produced * ch);
    float* out = r.output.samples.data();

    const SincKernel kernel(half, 1.0 / std::max(ratio, 1.0));
    const std::size_t nt = kernel.taps();
    // One kernel per phase when the fractions repeat (48000 -> 44100 Hz repeats every 147
    // frames); each position still checks that its own fraction matches before reusing one.
    const std::size_t period = phase_period(ratio, produced);
    std::vector<double> table(period * nt);
    std::vector<double> table_frac(period, -1.0);
    std::vector<double> scratch(nt);

    const double limit = static_cast<double>(n + half) + 8.0;
    for (std::size_t k = 0; k < produced; ++k) {
        std::int64_t i0;
        double f;
        split_floor(position(src_start, ratio, k), limit, i0, f);

        const double* h;
        if (period != 0) {
            const std::size_t phase = k % period;
            double* entry = table.data() + phase * nt;
            if (table_frac[phase] < 0.0) {
                kernel.make(f, entry);
                table_frac[phase] = f;
                h = entry;
            } else if (std::fabs(table_frac[phase] - f) <= kPhaseTolerance) {
                h = entry;
            } else {
                kernel.make(f, scratch.data());
                h = scratch.data();
            }
        } else {
            kernel.make(f, scratch.data());
            h = scratch.data();
        }

        float* o = out + k * ch;
        const std::int64_t first_src = i0 - half;
        if (first_src >= 0 && i0 + half < n) {
            const float* p = src.data + first_src * static_cast<std::int64_t>(ch);
            if (ch == 2) {
                sinc_stereo_inside(p, h, nt, o);
            } else {
                for (std::size_t c = 0; c < ch; ++c) {
                    double acc = 0.0;
                    for (std::size_t t = 0; t < nt; ++t) acc += h[t] * p[t * ch + c];
                    o[c] = static_cast<float>(acc);
                }
            }
        } else {
            // Near the edges only the taps inside contribute; the others count as silence.
            const std::int64_t t_lo = std::max<std::int64_t>(0, -first_src);
            const std::int64_t t_hi =
                std::min<std::int64_t>(static_cast<std::int64_t>(nt), n - first_src);
            for (std::size_t c = 0; c < ch; ++c) {
                double acc = 0.0;
                for (std::int64_t t = t_lo; t < t_hi; ++t)
                    acc += h[t] * src.data[(first_src + t) * static_cast<std::int64_t>(ch) + c];
                o[c] = static_cast<float>(acc);
            }
        }
    }
    return r;
}

// ---------------------------------------------------------------------------------------------
// Chooser and stereo rule

ResampleResult resample_quality(AudioView src, double ratio, std::optional<std::int64_t> out_len,
                                double src_start) {
    if (exact_copy(ratio, src_start)) return resample_hermite(src, ratio, out_len, src_start);
    std::int64_t wanted;
    if (out_len) {
        wanted = *out_len;
    } else if (ratio > 0.0 && std::isfinite(ratio)) {
        wanted = static_cast<std::int64_t>(
            std::min(std::floor(static_cast<double>(src.frames) / ratio), 9007199254740992.0));
    } else {
        wanted = 0;
    }
    if (wanted <= SINC_MAX_OUT_FRAMES)
        return resample_sinc(src, ratio, out_len, src_start, SINC_DEFAULT_TAPS);
    return resample_hermite(src, ratio, out_len, src_start);
}

void mix_stereo_into(AudioView decoded, float* out) noexcept {
    if (out == nullptr || decoded.frames == 0) return;
    const std::size_t ch = decoded.channels;
    const float* in = decoded.data;
    if (ch == 0 || in == nullptr) {
        std::fill(out, out + decoded.frames * 2, 0.0f);
    } else if (ch == 1) {
        for (std::size_t k = 0; k < decoded.frames; ++k) out[2 * k] = out[2 * k + 1] = in[k];
    } else if (ch == 2) {
        std::memcpy(out, in, decoded.frames * 2 * sizeof(float));
    } else {
        for (std::size_t k = 0; k < decoded.frames; ++k) {
            out[2 * k] = in[k * ch];
            out[2 * k + 1] = in[k * ch + 1];
        }
    }
}

StereoBuffer mix_stereo(AudioView decoded) {
    StereoBuffer out(decoded.frames);
    mix_stereo_into(decoded, out.data());
    return out;
}

}  // namespace quorvel
