/*
 * Holds linear, Hermite, sinc and "quality" resampling to their output lengths, sample values and
 * edge behaviour, and checks the semitone ratio and the stereo mix beside them. The resamplers
 * share one calling shape: interleaved frames, a ratio in source frames per output frame, an
 * optional output length and a start position, so output frame k belongs to source position start
 * + k * ratio. Rules they have in common run through one table of named callables; the others call
 * one resampler directly. Inputs are seeded noise, tones and ramps, so expected values come from
 * position arithmetic, from the source itself or from a slow reference kernel. The tests share
 * only constant data and need no order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "audio/dsp/resample.h"

namespace quorvel {
namespace {

using Resampler =
    std::function<ResampleResult(AudioView, double, std::optional<std::int64_t>, double)>;

// The name is more than a trace label: the stereo test picks its tolerance by comparing this text,
// so a renamed entry would silently be held to exact equality.
struct Named {
    const char* name;
    Resampler run;
};

// The order matters: the same-rate copy test takes entries 1 to 3 by index to leave linear out.
// The lambdas pass four arguments, so sinc runs here with its default number of taps.
const Named kResamplers[] = {
    {"linear", [](AudioView s, double r, auto n, double o) { return resample_linear(s, r, n, o); }},
    {"hermite",
     [](AudioView s, double r, auto n, double o) { return resample_hermite(s, r, n, o); }},
    {"sinc", [](AudioView s, double r, auto n, double o) { return resample_sinc(s, r, n, o); }},
    {"quality",
     [](AudioView s, double r, auto n, double o) { return resample_quality(s, r, n, o); }},
};

// A fixed seed gives the same samples on every run, and a failure can be repeated. Noise has no
// pattern, so a frame taken from the wrong place or the wrong channel shows up in the comparison.
AudioBuffer noise(std::size_t frames, std::size_t channels, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-0.8f, 0.8f);
    AudioBuffer b;
    b.channels = channels;
    b.samples.resize(frames * channels);
    for (auto& x : b.samples) x = dist(gen);
    return b;
}

// The peak is 0.5, which gives an RMS of 0.5 / sqrt(2) that the cut-off test divides by. Each
// channel is one radian ahead of the one before it, so channels differ.
AudioBuffer tone(std::size_t frames, std::size_t channels, double cycles_per_frame) {
    AudioBuffer b;
    b.channels = channels;
    b.samples.resize(frames * channels);
    for (std::size_t k = 0; k < frames; ++k)
        for (std::size_t c = 0; c < channels; ++c)
            b.samples[k * channels + c] =
                static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * cycles_per_frame * k + c));
    return b;
}

// Straightforward windowed sinc, one kernel per position, to hold the fast path to its numbers.
AudioBuffer reference_sinc(const AudioBuffer& src, double ratio, std::size_t count, double start,
                           int taps) {
    // Taps on each side of the centre: 48 gives 24 and so 49 taps in all, 7 gives 3, and 0 or 1
    // leaves the centre tap alone.
    const long half = taps >= 2 ? taps / 2 : 0;
    // The cut-off as a share of the source's Nyquist frequency. Ratio 2 halves it, so that what
    // the lower output rate cannot hold is removed; below ratio 1 it stays at 1.
    const double c = 1.0 / std::max(ratio, 1.0);
    const long n = static_cast<long>(src.frames());
    AudioBuffer out;
    out.channels = src.channels;
    out.samples.resize(count * src.channels);
    for (std::size_t k = 0; k < count; ++k) {
        // Multiplied out from the start for each frame rather than summed step by step, so
        // rounding errors do not build up over a long output.
        const double pos = start + k * ratio;
        // Floor, not a cast, keeps the fraction in 0 to 1 before the source too: position -2.5
        // gives frame -3 and fraction 0.5, where a cast would give -2 and -0.5.
        const long i0 = static_cast<long>(std::floor(pos));
        const double f = pos - i0;
        std::vector<double> h;
        double sum = 0;
        for (long j = -half; j <= half; ++j) {
            // A Hann window centred on tap 0, not on the fractional position: it is 1 at j = 0 and
            // 0 at both ends. The single-tap case is split off because it would divide by zero.
            const double w =
                half == 0 ? 1.0
                          : 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (j + half) / (2.0 * half));
            const double x = c * (j - f);
            // At x = 0 the quotient would be 0 / 0; the limit of the sinc there is 1.
            const double s = x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            h.push_back(s * w);
            // Sums the whole kernel, including taps that will fall outside the source. Dividing by
            // it gives a constant signal a gain of 1 inside the source and lets the level fall at
            // the edges instead of being scaled back up.
            sum += s * w;
        }
        for (std::size_t ch = 0; ch < src.channels; ++ch) {
            double acc = 0;
            for (long j = -half; j <= half; ++j) {
                const long i = i0 + j;
                // Frames outside the source count as silence. The cast to signed long above makes
                // the comparison with a negative index work.
                if (i >= 0 && i < n) acc += h[j + half] / sum * src.samples[i * src.channels + ch];
            }
            out.samples[k * src.channels + ch] = static_cast<float>(acc);
        }
    }
    return out;
}

// Takes sample indexes, not frames, over the half-open range from..to. The range must not be
// empty, or the mean divides by zero.
double rms(const std::vector<float>& v, std::size_t from, std::size_t to) {
    double s = 0;
    for (std::size_t i = from; i < to; ++i) s += double(v[i]) * v[i];
    return std::sqrt(s / double(to - from));
}

TEST(SemitonesToRatio, PowersOfTwoPerOctave) {
    // Whole octaves are powers of two, which a double holds exactly, so they are compared without
    // tolerance. The other steps are irrational: -4 semitones is 2^(-1/3), about 0.7937.
    EXPECT_EQ(semitones_to_ratio(0), 1.0);
    EXPECT_EQ(semitones_to_ratio(12), 2.0);
    EXPECT_EQ(semitones_to_ratio(-12), 0.5);
    EXPECT_EQ(semitones_to_ratio(24), 4.0);
    EXPECT_NEAR(semitones_to_ratio(-4), 0.7937, 1e-4);
    EXPECT_NEAR(semitones_to_ratio(7), 1.49831, 1e-5);
}

TEST(Resamplers, InvalidInputGivesAnEmptyResultWithTheSourceChannels) {
    // Three channels, so that a result falling back to mono or stereo would fail the channel check
    // below.
    const auto src = noise(100, 3, 1);
    struct Case {
        const char* name;
        AudioView view;
        double ratio;
        std::optional<std::int64_t> out_len;
        double start;
    };
    const Case cases[] = {
        {"empty source", AudioView(src.samples.data(), 0, 3), 1.5, std::nullopt, 0.0},
        {"zero ratio", src, 0.0, std::nullopt, 0.0},
        {"negative ratio", src, -1.0, 10, 0.0},
        {"nan ratio", src, std::nan(""), 10, 0.0},
        {"infinite ratio", src, INFINITY, 10, 0.0},
        {"zero length", src, 1.5, 0, 0.0},
        {"negative length", src, 1.5, -7, 0.0},
        {"nan offset", src, 1.5, 10, std::nan("")},
    };
    // An invalid argument is reported through an empty result, not an exception, and the channel
    // count survives so that callers can still use the output's layout.
    for (const auto& r : kResamplers) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(r.name) + ": " + c.name);
            const auto res = r.run(c.view, c.ratio, c.out_len, c.start);
            EXPECT_EQ(res.produced, 0u);
            EXPECT_EQ(res.output.frames(), 0u);
            EXPECT_EQ(res.output.channels, 3u);
        }
    }
}

TEST(Resamplers, OutputLengthIsProducedFramesAndNeverAboveTheRequest) {
    const double ratios[] = {48000.0 / 44100.0, 44100.0 / 48000.0, 2.0, 0.5, 0.7937, 1.0 / 3.0};
    const double starts[] = {0.0, 0.25, 5.5, -3.0};
    for (const auto& r : kResamplers) {
        for (std::size_t ch : {1u, 2u, 5u}) {
            const auto src = noise(997, ch, 7);
            // 997 is prime and so no multiple of the block sizes or periods a fast path may work
            // in, which leaves a remainder to handle.
            for (double ratio : ratios) {
                for (double start : starts) {
                    for (std::optional<std::int64_t> len :
                         {std::optional<std::int64_t>{}, std::optional<std::int64_t>{100},
                          std::optional<std::int64_t>{5000}}) {
                        SCOPED_TRACE(testing::Message() << r.name << " ch " << ch << " ratio "
                                                        << ratio << " start " << start);
                        const auto res = r.run(src, ratio, len, start);
                        // Without a request the limit is the source length over the ratio, rounded
                        // down: 997 frames at ratio 2 allow 498. The 5000-frame request goes
                        // beyond what the source can fill at these ratios.
                        const std::size_t asked = len ? *len : std::size_t(997 / ratio);
                        EXPECT_LE(res.produced, asked);
                        EXPECT_EQ(res.output.frames(), res.produced);
                        EXPECT_EQ(res.output.channels, ch);
                        // Stops at the first bad sample. A NaN or infinity would be the sign of a
                        // division by zero or of reading outside the source.
                        for (float x : res.output.samples) ASSERT_TRUE(std::isfinite(x));
                    }
                }
            }
        }
    }
}

TEST(Resamplers, SameRateFromTheStartCopiesExceptLinear) {
    // 50 frames against requests of 20, 50, 80 and none: the copy ends at the request or at the
    // source's end, whichever comes first. Ratios and starts off by 1e-10 still count as the same
    // rate from the start.
    const auto src = noise(50, 2, 3);
    struct Case {
        double ratio, start;
        std::optional<std::int64_t> len;
        std::size_t expect;
    };
    const Case cases[] = {
        {1.0, 0.0, std::nullopt, 50},
        {1.0, 1e-10, 20, 20},
        {1.0 + 1e-10, -1e-10, 80, 50},
        {1.0 - 1e-10, 0.0, 50, 50},
    };
    for (const auto& c : cases) {
        for (const auto& r : {kResamplers[1], kResamplers[2], kResamplers[3]}) {
            SCOPED_TRACE(testing::Message()
                         << r.name << " ratio " << c.ratio << " start " << c.start);
            const auto res = r.run(src, c.ratio, c.len, c.start);
            ASSERT_EQ(res.produced, c.expect);
            // Compared bit for bit: interpolation that merely came close would not pass as a copy.
            EXPECT_EQ(std::memcmp(res.output.samples.data(), src.samples.data(),
                                  c.expect * 2 * sizeof(float)),
                      0);
        }
    }
    // Linear has no copy path: its last position needs a frame after it.
    const auto lin = resample_linear(src, 1.0);
    // Position 49 would need frame 50, which is not there, so 50 source frames give 49.
    ASSERT_EQ(lin.produced, 49u);
    for (std::size_t i = 0; i < 49 * 2; ++i) EXPECT_EQ(lin.output.samples[i], src.samples[i]);
}

TEST(ResampleLinear, InterpolatesBetweenNeighbours) {
    // Each frame's value is its own index, so a correct output sample equals its source position
    // and the expected lists can be read as positions.
    const float ramp[] = {0, 1, 2, 3};
    const AudioView src(ramp, 4, 1);
    struct Case {
        double ratio;
        std::optional<std::int64_t> len;
        double start;
        std::vector<float> expect;
    };
    const Case cases[] = {
        {0.5, std::nullopt, 0.0, {0, 0.5f, 1, 1.5f, 2, 2.5f}},
        {1.5, std::nullopt, 0.0, {0, 1.5f}},
        {0.75, 10, 0.5, {0.5f, 1.25f, 2, 2.75f}},
        // Truncation toward zero: a position just below 0 extrapolates from frames 0 and 1.
        {1.0, 2, -0.5, {-0.5f, 0.5f}},
    };
    // Ratio 0.5 asks for 8 frames but gets 6: positions 0 to 2.5 have a right neighbour, while 3.0
    // would need frame 4. In the third case 10 are asked for and 4 fit, as the fifth position
    // would be 3.5.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << " start " << c.start);
        const auto res = resample_linear(src, c.ratio, c.len, c.start);
        ASSERT_EQ(res.produced, c.expect.size());
        for (std::size_t k = 0; k < c.expect.size(); ++k)
            EXPECT_FLOAT_EQ(res.output.samples[k], c.expect[k]) << k;
    }
}

TEST(ResampleHermite, WholeFramePositionsAtRatioOneReproduceTheSource) {
    const auto src = noise(40, 2, 5);
    // From frame 4 the output runs to frame N - 3; the last two frames are lookahead only.
    const auto res = resample_hermite(src, 1.0, std::nullopt, 4.0);
    // Positions 4 to 37 are 34 frames: 37 + 2 is 39, the last frame of 40. The 8 below skips four
    // stereo frames to line the source up with the start.
    ASSERT_EQ(res.produced, 40u - 6u);
    EXPECT_EQ(std::memcmp(res.output.samples.data(), src.samples.data() + 8,
                          res.produced * 2 * sizeof(float)),
              0);
    // The request is now below what the source could give, so it sets the length, and the samples
    // must not change with it.
    const auto shorter = resample_hermite(src, 1.0, 10, 4.0);
    ASSERT_EQ(shorter.produced, 10u);
    EXPECT_EQ(
        std::memcmp(shorter.output.samples.data(), src.samples.data() + 8, 10 * 2 * sizeof(float)),
        0);
}

TEST(ResampleHermite, NeedsOneFrameBeforeAndTwoAfter) {
    const float three[] = {0.1f, 0.2f, 0.3f};
    // With three frames no position qualifies: whole part 1 has a frame before it but would need
    // frame 3 after it. The result is empty rather than a guess at the missing frame.
    EXPECT_EQ(resample_hermite(AudioView(three, 3, 1), 0.5).produced, 0u);
    EXPECT_EQ(resample_hermite(AudioView(three, 3, 1), 1.5, 4, 1.0).produced, 0u);

    const float four[] = {0.1f, 0.2f, 0.3f, 0.4f};
    const auto res = resample_hermite(AudioView(four, 4, 1), 0.5, 10, 1.0);
    // Position 2.0 would need frame 4, so the request for 10 ends here. The midpoint of evenly
    // spaced 0.2 and 0.3 lies on their line, at 0.25.
    ASSERT_EQ(res.produced, 2u);  // positions 1.0 and 1.5
    EXPECT_EQ(res.output.samples[0], 0.2f);
    EXPECT_FLOAT_EQ(res.output.samples[1], 0.25f);
}

TEST(ResampleHermite, FirstPositionsWithoutLookbackStayInsideTheSource) {
    // From offset 0 below ratio 1 the first positions have no frame before them; the output
    // still starts with the first frame exactly and holds as many frames as usable positions.
    const auto src = noise(10, 2, 9);
    const auto res = resample_hermite(src, 0.5);
    // The count is taken from the usable positions, 1.0 to 7.5, but the output itself starts at 0,
    // so its 14 frames cover positions 0 to 6.5.
    ASSERT_EQ(res.produced, 14u);  // whole parts 1 .. 7, two positions each
    EXPECT_EQ(res.output.samples[0], src.samples[0]);
    EXPECT_EQ(res.output.samples[1], src.samples[1]);
    EXPECT_EQ(res.output.samples[4], src.samples[2]);  // position 1.0
    // A loose bound: the input stays within 0.8, and a cubic curve may swing somewhat beyond the
    // frames it joins.
    for (float x : res.output.samples) EXPECT_LT(std::fabs(x), 2.0f);

    // A negative offset reads only edge frames for positions before the source.
    const auto before = resample_hermite(src, 0.5, 30, -20.0);
    // 30 steps of 0.5 from -20 reach only -5.5, so every position lies before the source and the
    // first frame is held.
    for (std::size_t k = 0; k < before.produced; ++k) {
        EXPECT_EQ(before.output.samples[2 * k], src.samples[0]) << k;
    }
}

// A cubic through points on a line must give that line back at any fraction, so a wrong weight or
// a slipped position shows as a distance from it. Opposite slopes in the two channels also reveal
// a swap.
TEST(ResampleHermite, ReproducesStraightLines) {
    AudioBuffer ramp;
    ramp.channels = 2;
    for (int i = 0; i < 200; ++i) {
        ramp.samples.push_back(0.004f * i);
        ramp.samples.push_back(-0.003f * i);
    }
    for (double ratio : {0.37, 1.0884, 2.5}) {
        SCOPED_TRACE(ratio);
        // Whole part 1 gives the very first position its frame before, so the special case at the
        // source's start stays out of this test.
        const double start = 1.3;
        const auto res = resample_hermite(ramp, ratio, std::nullopt, start);
        ASSERT_GT(res.produced, 10u);
        for (std::size_t k = 0; k < res.produced; ++k) {
            const double pos = start + k * ratio;
            ASSERT_NEAR(res.output.samples[2 * k], 0.004 * pos, 2e-5) << k;
            ASSERT_NEAR(res.output.samples[2 * k + 1], -0.003 * pos, 2e-5) << k;
        }
    }
}

TEST(ResampleHermite, StreamedBlocksContinueEachOtherLikeOneLongPass) {
    // The music reader's way: blocks of 4096 output frames, each read from four whole frames
    // before its position with the fraction carried in the offset.
    const auto src = noise(60000, 2, 21);
    for (double ratio : {48000.0 / 44100.0 * semitones_to_ratio(3), 44100.0 / 48000.0}) {
        SCOPED_TRACE(ratio);
        const double first = 4.0;
        const auto whole = resample_hermite(src, ratio, std::nullopt, first);
        std::vector<float> streamed;
        std::vector<float> block(4096 * 2);
        // Starts at 4, not 0, because four frames of context are subtracted from an unsigned frame
        // number below; a smaller position would wrap around.
        double pos = first;
        for (;;) {
            const auto start_frame = static_cast<std::size_t>(std::floor(pos));
            const std::size_t context = 4;
            const std::size_t from = start_frame - context;
            // Enough source for 4096 output frames, the context and the lookahead. At the first
            // ratio, about 1.2944, that is 5301 + 8 + 4 = 5313 frames; near the end the next line
            // cuts it to what is left.
            const std::size_t want = static_cast<std::size_t>(4096 * ratio) + 8 + context;
            const std::size_t avail = std::min(want, src.frames() - from);
            // Moving the view's start back by the context puts the wanted position at 4 plus the
            // fraction within it, which is the offset passed on. Losing that fraction would make a
            // jump at each block border.
            const AudioView piece(src.samples.data() + from * 2, avail, 2);
            const std::size_t produced = resample_hermite_into(
                piece, ratio, 4096, context + (pos - start_frame), block.data());
            // Once too few frames are left for the lookahead nothing is produced. This is the
            // loop's only way out, and it must come before the position is moved on.
            if (produced == 0) break;
            streamed.insert(streamed.end(), block.begin(), block.begin() + produced * 2);
            // Advances by what was produced, not by 4096, since the last block may be shorter.
            pos += produced * ratio;
        }
        // Equal sizes show that no frame is lost or repeated at a border. The samples get a small
        // tolerance because the position is summed per block here and reaches slightly different
        // roundings.
        ASSERT_EQ(streamed.size(), whole.output.samples.size());
        for (std::size_t i = 0; i < streamed.size(); ++i)
            ASSERT_NEAR(streamed[i], whole.output.samples[i], 1e-5) << i;
    }
}

TEST(Resamplers, StereoGivesWhatEachChannelGivesAlone) {
    // The stereo paths are specialised; each channel must come out as it does on its own.
    const auto stereo = noise(5000, 2, 17);
    // The channel count is left at the buffer's default; the comparison needs that to be one.
    AudioBuffer left, right;
    for (std::size_t k = 0; k < 5000; ++k) {
        left.samples.push_back(stereo.samples[2 * k]);
        right.samples.push_back(stereo.samples[2 * k + 1]);
    }
    for (const auto& r : kResamplers) {
        for (double ratio : {48000.0 / 44100.0, 0.7937, 1.0884 * 1.5, 0.31}) {
            for (double start : {0.0, 4.37, -2.5}) {
                SCOPED_TRACE(testing::Message()
                             << r.name << " ratio " << ratio << " start " << start);
                const auto both = r.run(stereo, ratio, std::nullopt, start);
                const auto l = r.run(left, ratio, std::nullopt, start);
                const auto rr = r.run(right, ratio, std::nullopt, start);
                ASSERT_EQ(both.produced, l.produced);
                ASSERT_EQ(both.produced, rr.produced);
                // Linear and Hermite must match exactly. Sinc may differ in the last bits, and
                // "quality" shares its tolerance because these lengths, at most 16129 frames, keep
                // it on the sinc side of its limit.
                const float tolerance =
                    std::string(r.name) == "sinc" || std::string(r.name) == "quality" ? 1e-6f
                                                                                      : 0.0f;
                for (std::size_t k = 0; k < both.produced; ++k) {
                    ASSERT_NEAR(both.output.samples[2 * k], l.output.samples[k], tolerance) << k;
                    ASSERT_NEAR(both.output.samples[2 * k + 1], rr.output.samples[k], tolerance)
                        << k;
                }
            }
        }
    }
}

TEST(ResampleSinc, MatchesThePlainPerPositionComputation) {
    struct Case {
        double ratio;
        double start;
        int taps;
        std::size_t channels;
    };
    const Case cases[] = {
        {48000.0 / 44100.0, 0.0, 48, 2},  // repeating fractions, every 147 frames
        {44100.0 / 48000.0, 0.0, 48, 2},  // upsampling, every 160 frames
        {22050.0 / 44100.0, 0.25, 48, 1},
        {2.0, 0.0, 48, 3},
        {1.0 + 1.0 / std::numbers::pi, 0.1, 48, 2},  // no period: a kernel per position
        {1.5, 0.0, 16, 2},
        {1.25, 0.5, 7, 2},  // odd: 3 taps each side
        {0.8, 0.0, 1, 2},   // a single tap
        {0.8, 0.0, 0, 1},
        {1.0, 0.5, 48, 2},  // same rate, half a frame late
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "ratio " << c.ratio << " start " << c.start << " taps "
                                        << c.taps << " channels " << c.channels);
        // Long enough for the 147- and 160-frame patterns to repeat many times, so a kernel reused
        // at the wrong phase would be noticed.
        const auto src = noise(3000, c.channels, 31);
        const auto res = resample_sinc(src, c.ratio, std::nullopt, c.start, c.taps);
        ASSERT_GT(res.produced, 0u);
        // The reference is asked for as many frames as the fast path gave, so this compares values
        // only, including those where the kernel hangs over either end of the source.
        const auto ref = reference_sinc(src, c.ratio, res.produced, c.start, c.taps);
        for (std::size_t i = 0; i < ref.samples.size(); ++i)
            ASSERT_NEAR(res.output.samples[i], ref.samples[i], 2e-6) << i;
    }
}

TEST(ResampleSinc, DefaultLengthIsExactlyFramesOverRatio) {
    for (double ratio : {48000.0 / 44100.0, 44100.0 / 48000.0, 2.0, 0.5, 3.0, 1.0 / 3.0}) {
        // Sources of 1, 2 and 47 frames are shorter than the 49-tap kernel and must still give
        // full length. One frame at ratio 2 rounds down to 0, an empty result that is correct.
        for (std::size_t n : {1u, 2u, 47u, 1000u, 1001u}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << " n " << n);
            const auto src = noise(n, 2, 4);
            EXPECT_EQ(resample_sinc(src, ratio).produced, std::size_t(std::floor(n / ratio)));
        }
    }
}

TEST(ResampleSinc, ExplicitLengthRunsHalfTheTapsPastTheSource) {
    const auto src = noise(100, 1, 6);
    // The last position is 123.5, whose outermost tap lands on frame 123 - 24 = 99, the last of
    // the source. One step further no tap would touch it. With 8 taps the reach is 4 frames, hence
    // 104.
    EXPECT_EQ(resample_sinc(src, 1.0, 1000, 0.5).produced, 100u + 24u);
    EXPECT_EQ(resample_sinc(src, 1.0, 1000, 0.5, 8).produced, 100u + 4u);
    // Positions that start far before the source still count from the first one.
    EXPECT_EQ(resample_sinc(src, 1.0, 1000, -30.5).produced, 100u + 24u + 24u);
}

TEST(ResampleSinc, UnityAtDcAndTaperingEdges) {
    AudioBuffer dc;
    dc.channels = 2;
    dc.samples.assign(4000 * 2, 0.5f);
    for (double ratio : {48000.0 / 44100.0, 0.5, 2.0}) {
        SCOPED_TRACE(ratio);
        const auto res = resample_sinc(dc, ratio);
        const std::size_t n = res.produced;
        // Positions whose 49 taps all lie inside the source.
        for (std::size_t k = 0; k < n; ++k) {
            const double pos = k * ratio;
            // Here the kernel lies wholly inside the source, so its weights add up to 1 and the
            // constant must come through unchanged.
            if (pos >= 24 && pos + 24 < 4000) {
                ASSERT_NEAR(res.output.samples[2 * k], 0.5, 1e-6) << k;
            }
            ASSERT_LE(res.output.samples[2 * k], 0.6f) << k;  // only an edge ripple
        }
    }
    // Past the last frame the output dies away: half level half a frame after it, next to
    // nothing 24 frames on.
    const auto past = resample_sinc(dc, 1.0, 5000, 0.5);
    // 4000 frames plus the 24 that the kernel reaches past the end; an explicit length is needed,
    // as the default would stop at 4000.
    ASSERT_EQ(past.produced, 4024u);
    // Output 3999 sits at position 3999.5, where the source covers one half of the symmetric
    // kernel and silence the other, so 0.5 drops to about 0.25.
    EXPECT_NEAR(past.output.samples[2 * 3999], 0.25, 0.02);
    // At position 4023.5 only the outermost tap still meets the source, and the window has closed
    // there.
    EXPECT_LT(std::fabs(past.output.samples[2 * 4023]), 0.01);
}

TEST(ResampleSinc, CutOffFollowsTheOutputNyquistFrequency) {
    struct Case {
        double ratio;
        double cycles_per_source_frame;
        bool passes;
    };
    const Case cases[] = {
        {2.0, 0.05, true},   // well below the new Nyquist of 0.25
        {2.0, 0.40, false},  // above it: filtered out rather than aliased
        {48000.0 / 44100.0, 0.30, true},
        {48000.0 / 44100.0, 0.49, false},
        {0.5, 0.40, true},  // upsampling keeps the whole source band
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "ratio " << c.ratio << " tone " << c.cycles_per_source_frame);
        const auto src = tone(8000, 1, c.cycles_per_source_frame);
        const auto res = resample_sinc(src, c.ratio);
        // Leaves out 100 frames at each end, where the kernel hangs over the source and the level
        // tapers. Dividing by the tone's own RMS turns the result into a gain, with 1 for a tone
        // that passes untouched.
        const double level =
            rms(res.output.samples, 100, res.produced - 100) / (0.5 / std::sqrt(2.0));
        // Without the filter, 0.40 at ratio 2 would become 0.8 cycles per output frame and fold
        // down to a full-level tone at 0.2. The gain limit of 0.02 is about 34 dB down.
        if (c.passes)
            EXPECT_NEAR(level, 1.0, 0.02);
        else
            EXPECT_LT(level, 0.02);
    }
}

TEST(ResampleQuality, ChoosesSincUpToFourSecondsAtCdRate) {
    const auto src = noise(88201, 2, 8);
    const AudioView exact(src.samples.data(), 88200, 2);
    // Exact float equality is meant: the same method run twice on the same input gives the same
    // samples, so a match tells which one was chosen.
    auto same = [](const ResampleResult& a, const ResampleResult& b) {
        return a.produced == b.produced && a.output.samples == b.output.samples;
    };
    // 88200 frames at ratio 0.5 ask for 176400 output frames: sinc. One frame more: Hermite.
    const auto at_limit = resample_quality(exact, 0.5);
    EXPECT_EQ(at_limit.produced, 176400u);
    EXPECT_TRUE(same(at_limit, resample_sinc(exact, 0.5)));
    // Shows that the two methods do differ on this input; otherwise the matches would say nothing
    // about the choice.
    EXPECT_FALSE(same(at_limit, resample_hermite(exact, 0.5)));
    const auto above = resample_quality(src, 0.5, 176401);
    EXPECT_TRUE(same(above, resample_hermite(src, 0.5, 176401)));
    // The same 88201-frame source as above with one output frame less goes back to sinc: the
    // requested output length decides, not the source's size.
    EXPECT_TRUE(same(resample_quality(src, 0.5, 176400), resample_sinc(src, 0.5, 176400)));
    // Same rate from the start: the exact copy.
    const auto copy = resample_quality(src, 1.0);
    EXPECT_EQ(copy.output.samples, src.samples);
}

TEST(MixStereo, BringsAnyChannelCountToStereo) {
    const float mono[] = {0.5f, -0.5f};
    auto m = mix_stereo(AudioView(mono, 2, 1));
    // Mono goes to both sides at full level, with no reduction for the doubling.
    EXPECT_EQ(m.samples, (std::vector<float>{0.5f, 0.5f, -0.5f, -0.5f}));

    const auto stereo = noise(5, 2, 2);
    EXPECT_EQ(mix_stereo(stereo).samples, stereo.samples);

    // Above two channels the first two are kept as they are and the other four are dropped, not
    // folded in.
    const auto six = noise(4, 6, 3);
    const auto s = mix_stereo(six);
    ASSERT_EQ(s.frames(), 4u);
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(s.samples[2 * k], six.samples[6 * k]);
        EXPECT_EQ(s.samples[2 * k + 1], six.samples[6 * k + 1]);
    }
    EXPECT_TRUE(mix_stereo(AudioView(mono, 0, 1)).empty());

    // Room for 4 stereo frames, which the caller must provide. The 9.0 lies outside the noise's
    // range, so a sample left unwritten would fail the comparison.
    std::vector<float> into(8, 9.0f);
    mix_stereo_into(six, into.data());
    EXPECT_EQ(into, s.samples);
}

}  // namespace
}  // namespace quorvel
