#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "audio/dsp/reverb_tail.h"

namespace quorvel {
namespace {

double rms(const std::vector<float>& v) {
    double s = 0;
    for (float x : v) s += double(x) * x;
    return v.empty() ? 0.0 : std::sqrt(s / v.size());
}

std::vector<float> noise(std::size_t samples, float level, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(-level, level);
    std::vector<float> v(samples);
    for (auto& x : v) x = dist(gen);
    return v;
}

TEST(ReverbTail, DelayLinesAndGainsFollowTheSampleRate) {
    struct Case {
        int rate;
        std::array<std::size_t, 4> combs;
        std::array<std::size_t, 2> allpasses;
    };
    const Case cases[] = {
        {44100, {1309, 1636, 1812, 1927}, {233, 74}},
        {48000, {1425, 1780, 1972, 2097}, {254, 81}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        ReverbTail tail(c.rate);
        EXPECT_EQ(tail.comb_lengths(), c.combs);
        EXPECT_EQ(tail.allpass_lengths(), c.allpasses);
        EXPECT_TRUE(tail.alive());
        EXPECT_EQ(tail.last_energy(), 1.0);
        EXPECT_DOUBLE_EQ(tail.mix(), 0.35);
        // Each comb's echoes fall by 60 dB over the decay time.
        for (std::size_t i = 0; i < 4; ++i) {
            const double per_second =
                std::pow(double(tail.comb_gains()[i]), double(c.rate) / double(c.combs[i]));
            EXPECT_NEAR(20 * std::log10(std::pow(per_second, 0.8)), -60.0, 1e-3);
        }
    }
    ReverbTail at44(44100);
    const double expected[] = {0.774, 0.726, 0.701, 0.686};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(at44.comb_gains()[i], expected[i], 1e-3);
}

// A tail that is sounding when the engine changes its rate goes on at the new rate with its
// echoes where they were in time: an impulse 10 ms before the change still comes back after the
// shortest comb's 29.7 ms, and the tail dies away as fast as it would have.
TEST(ReverbTail, ATailTakenToAnotherRateKeepsItsEchoTimesAndItsDecay) {
    struct Heard {
        double first_echo_ms = -1.0;
        double level_after_300ms = 0.0;
    };
    // From 10 ms after the impulse on: when the first echo comes, and how loud the tail is 300 ms
    // later.
    const auto listen = [](ReverbTail& tail, int rate) {
        Heard heard;
        std::vector<float> silence(static_cast<std::size_t>(rate) * 3 / 10, 0.0f);
        tail.process(silence.data(), silence.size(), 1);
        for (std::size_t i = 0; i < silence.size(); ++i) {
            if (std::fabs(silence[i]) > 1e-4f) {
                heard.first_echo_ms = 10.0 + 1000.0 * double(i) / rate;
                break;
            }
        }
        std::vector<float> later(static_cast<std::size_t>(rate) / 50, 0.0f);  // 20 ms
        tail.process(later.data(), later.size(), 1);
        heard.level_after_300ms = rms(later);
        return heard;
    };
    ReverbTail original(44100);
    std::vector<float> impulse(441, 0.0f);  // 10 ms
    impulse[0] = 1.0f;
    original.process(impulse.data(), impulse.size(), 1);
    const std::unique_ptr<ReverbTail> moved = original.for_rate(48000);
    EXPECT_EQ(moved->sample_rate(), 48000);
    EXPECT_EQ(moved->comb_lengths(), ReverbTail(48000).comb_lengths());
    EXPECT_TRUE(moved->alive());

    const Heard stayed = listen(original, 44100);
    const Heard went = listen(*moved, 48000);
    EXPECT_NEAR(stayed.first_echo_ms, 29.7, 0.1);
    EXPECT_NEAR(went.first_echo_ms, stayed.first_echo_ms, 0.1);
    EXPECT_GT(stayed.level_after_300ms, 0.0);
    EXPECT_NEAR(20 * std::log10(went.level_after_300ms / stayed.level_after_300ms), 0.0, 1.0);
}

TEST(ReverbTail, MixIsClampedAndOutOfRangeParametersStayUsable) {
    EXPECT_EQ(ReverbTail(44100, 0.8, 2.0).mix(), 1.0);
    EXPECT_EQ(ReverbTail(44100, 0.8, -1.0).mix(), 0.0);
    EXPECT_EQ(ReverbTail(44100, 0.8, std::nan("")).mix(), 0.0);

    // A rate too low for the short allpass and a zero or negative decay must neither crash nor
    // feed back without bound.
    for (double decay : {0.0, -1.0, std::nan("")}) {
        for (int rate : {100, 0, -44100}) {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " decay " << decay);
            ReverbTail tail(rate, decay, 1.0);
            for (auto len : tail.comb_lengths()) EXPECT_GE(len, 1u);
            for (auto len : tail.allpass_lengths()) EXPECT_GE(len, 1u);
            for (auto g : tail.comb_gains()) EXPECT_LT(g, 1.0f);
            auto block = noise(2 * 512, 0.9f, 3);
            tail.process(block.data(), 512, 2);
            for (float x : block) ASSERT_LE(std::fabs(x), 1.0f);
        }
    }
}

TEST(ReverbTail, SilenceRightAfterConstructionAddsNothingAndEndsTheTail) {
    ReverbTail tail(44100);
    StereoBuffer block(256);
    tail.process(block);
    for (float x : block.samples) EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(tail.last_energy(), 0.0);
    EXPECT_FALSE(tail.alive());
}

TEST(ReverbTail, EmptyBlockChangesNothing) {
    ReverbTail tail(44100);
    StereoBuffer empty;
    tail.process(empty);
    tail.process(nullptr, 0, 2);
    EXPECT_TRUE(tail.alive());
    EXPECT_EQ(tail.last_energy(), 1.0);
}

TEST(ReverbTail, FirstEchoArrivesAfterTheShortestCombThroughBothAllpasses) {
    const int rate = 44100;
    ReverbTail tail(rate);
    const std::size_t first = tail.comb_lengths()[0];
    StereoBuffer block(first + 8);
    block.samples[0] = 0.5f;  // left only: the tail hears the mean, 0.25
    block.samples[1] = 0.0f;
    tail.process(block);
    EXPECT_EQ(block.samples[0], 0.5f);
    for (std::size_t k = 1; k < first; ++k) {
        ASSERT_EQ(block.samples[2 * k], 0.0f) << k;
        ASSERT_EQ(block.samples[2 * k + 1], 0.0f) << k;
    }
    // comb output 0.25, times mix/4, through two allpasses with no history: (-0.5) * (-0.5).
    const float wet = 0.25f * 0.35f / 4.0f * 0.25f;
    EXPECT_NEAR(block.samples[2 * first], wet, 1e-7);
    EXPECT_NEAR(block.samples[2 * first + 1], 0.97f * wet, 1e-7);
}

TEST(ReverbTail, RightChannelCarriesExactlyPointNinetySevenOfTheLeft) {
    ReverbTail tail(44100);
    auto loud = noise(2 * 1024, 0.5f, 1);
    tail.process(loud.data(), 1024, 2);
    for (int b = 0; b < 10; ++b) {
        StereoBuffer block(512);
        tail.process(block);
        for (std::size_t k = 0; k < 512; ++k)
            ASSERT_EQ(block.samples[2 * k + 1], 0.97f * block.samples[2 * k]) << b << "/" << k;
    }
}

TEST(ReverbTail, ChannelLayouts) {
    // The same mono input, as a mono block, a stereo block and a four-channel block.
    const std::size_t frames = 3000;
    const auto mono_in = noise(frames, 0.3f, 7);
    ReverbTail mono_tail(44100), stereo_tail(44100), quad_tail(44100);

    auto mono = mono_in;
    mono_tail.process(mono.data(), frames, 1);
    std::vector<float> stereo(2 * frames), quad(4 * frames);
    for (std::size_t k = 0; k < frames; ++k) {
        stereo[2 * k] = stereo[2 * k + 1] = mono_in[k];
        for (int c = 0; c < 4; ++c) quad[4 * k + c] = mono_in[k];
    }
    stereo_tail.process(stereo.data(), frames, 2);
    quad_tail.process(quad.data(), frames, 4);
    for (std::size_t k = 0; k < frames; ++k) {
        ASSERT_FLOAT_EQ(mono[k], stereo[2 * k]) << k;
        ASSERT_FLOAT_EQ(quad[4 * k], stereo[2 * k]) << k;
        ASSERT_FLOAT_EQ(quad[4 * k + 1], stereo[2 * k + 1]) << k;
        // Channels beyond the second receive nothing.
        ASSERT_EQ(quad[4 * k + 2], mono_in[k]) << k;
        ASSERT_EQ(quad[4 * k + 3], mono_in[k]) << k;
    }
    // Past the first echo there really is reverb on the mono block.
    double diff = 0;
    for (std::size_t k = 1309; k < frames; ++k) diff += std::fabs(mono[k] - mono_in[k]);
    EXPECT_GT(diff, 1.0);
}

TEST(ReverbTail, BlockSizeDoesNotChangeTheResult) {
    const std::size_t frames = 10000;
    const auto input = noise(2 * frames, 0.4f, 11);
    ReverbTail whole(48000), pieces(48000);
    auto a = input;
    whole.process(a.data(), frames, 2);
    auto b = input;
    const std::size_t sizes[] = {1, 7, 256, 4096, 33, 500};
    std::size_t at = 0, i = 0;
    while (at < frames) {
        const std::size_t n = std::min(sizes[i++ % 6], frames - at);
        pieces.process(b.data() + 2 * at, n, 2);
        at += n;
    }
    ASSERT_TRUE(pieces.alive());
    for (std::size_t k = 0; k < a.size(); ++k) ASSERT_EQ(a[k], b[k]) << k;
}

TEST(ReverbTail, OutputIsLimitedBelowFullScale) {
    ReverbTail tail(44100, 0.8, 1.0);
    for (int b = 0; b < 40; ++b) {
        StereoBuffer block(256);
        for (std::size_t k = 0; k < 256; ++k) {
            block.samples[2 * k] = (k / 32) % 2 ? 1.5f : -1.5f;
            block.samples[2 * k + 1] = 1.0f;
        }
        tail.process(block);
        // In float arithmetic the knee rounds to exactly 1.0 for very loud input; never above.
        for (float x : block.samples) ASSERT_LE(std::fabs(x), 1.0f);
    }
    // Below the threshold the limiter leaves samples alone: a mix of 0 passes the block through.
    ReverbTail dry(44100, 0.8, 0.0);
    auto block = noise(2 * 256, 0.9f, 5);
    const auto before = block;
    dry.process(block.data(), 256, 2);
    EXPECT_EQ(block, before);
    // Above it the soft knee of the master bus applies.
    std::vector<float> hot = {0.95f, -1.0f, 1.2f, 0.9f};
    dry.process(hot.data(), 2, 2);
    EXPECT_NEAR(hot[0], 0.94621f, 1e-5);
    EXPECT_NEAR(hot[1], -0.97616f, 1e-5);
    EXPECT_NEAR(hot[2], 0.99951f, 1e-5);
    EXPECT_EQ(hot[3], 0.9f);
}

TEST(ReverbTail, DecaysSixtyDecibelsOverTheDecayTimeAndDiesOnceSilent) {
    const int rate = 44100;
    const std::size_t frames = 256;
    ReverbTail tail(rate);
    // A tenth of a second of loud noise, then silence.
    for (int b = 0; b < 17; ++b) {
        auto block = noise(2 * frames, 0.5f, 100 + b);
        tail.process(block.data(), frames, 2);
    }
    std::vector<double> energies;
    int died_at = -1;
    for (int b = 0; b < 2000 && died_at < 0; ++b) {
        StereoBuffer block(frames);
        tail.process(block);
        energies.push_back(tail.last_energy());
        EXPECT_DOUBLE_EQ(tail.last_energy(), rms(block.samples));
        if (!tail.alive())
            died_at = b;
        else
            EXPECT_GE(tail.last_energy(), ReverbTail::SILENCE_RMS) << b;
    }
    ASSERT_GE(died_at, 0) << "the tail never ended";
    EXPECT_LT(energies.back(), ReverbTail::SILENCE_RMS);

    // Level over 0.8 s (about 138 blocks), measured from a tenth of a second into the silence.
    const std::size_t from = 17, to = from + std::size_t(0.8 * rate / frames);
    ASSERT_LT(to, energies.size());
    const double drop_db = 20 * std::log10(energies[to] / energies[from]);
    EXPECT_NEAR(drop_db, -60.0, 6.0);

    // Dead for good: loud blocks now pass untouched and the tail stays dead.
    auto loud = noise(2 * frames, 0.5f, 9);
    const auto before = loud;
    tail.process(loud.data(), frames, 2);
    EXPECT_EQ(loud, before);
    EXPECT_FALSE(tail.alive());
}

// One block carrying NaN or infinities (from anywhere on the master bus) must not stay in the
// delay lines: the tail's output stays finite and it still dies once the bus is silent.
TEST(ReverbTail, ABadBlockLeavesNoTraceAndTheTailStillDies) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::size_t frames = 256;
    const struct {
        const char* name;
        float left, right;
    } cases[] = {{"NaN", nan, 0.1f}, {"+Inf", inf, 0.1f}, {"Inf - Inf", inf, -inf}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReverbTail tail(44100);
        auto block = noise(2 * frames, 0.5f, 3);
        tail.process(block.data(), frames, 2);
        block = noise(2 * frames, 0.5f, 4);
        block[40] = c.left;
        block[41] = c.right;
        tail.process(block.data(), frames, 2);
        int non_finite = 0;
        int blocks = 0;
        for (; tail.alive() && blocks < 2000; ++blocks) {
            for (float s : block) non_finite += !std::isfinite(s);
            StereoBuffer silence(frames);
            tail.process(silence);
            block = silence.samples;
            EXPECT_TRUE(std::isfinite(tail.last_energy())) << blocks;
        }
        EXPECT_EQ(non_finite, 0);
        EXPECT_FALSE(tail.alive()) << "the tail never ended";
        EXPECT_LT(blocks, 400);  // the same length as after any loud block
    }
}

}  // namespace
}  // namespace quorvel
