#pragma once
// Helpers for the AAC and M4A tests: a known signal, its encoding at test time, a straight
// front-to-back decode, and the measures that tell whether decoded sound lines up with its source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "aac_encoder.h"
#include "audio/media/audio_file_reader.h"

namespace quorvel::test {

// Left (and a mono file's only channel): a 440 Hz tone. Right: seven tones at unrelated
// frequencies, whose sum never repeats within a codec frame, so a shifted copy cannot pass for
// an aligned one.
inline std::vector<float> known_signal(std::size_t frames, int channels, int rate) {
    static constexpr double kChord[] = {211.0, 347.3, 590.7, 933.1, 1511.9, 2293.3, 3767.1};
    std::vector<float> v(frames * static_cast<std::size_t>(channels));
    for (std::size_t k = 0; k < frames; ++k) {
        const double t = static_cast<double>(k) / rate;
        v[k * channels] = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * t));
        if (channels > 1) {
            double chord = 0.0;
            for (std::size_t i = 0; i < std::size(kChord); ++i)
                chord += std::sin(2 * std::numbers::pi * kChord[i] * t + 0.7 * i);
            v[k * channels + 1] = static_cast<float>(0.06 * chord);
        }
    }
    return v;
}

// Encodes the known signal; returns it (interleaved) for comparison.
inline std::vector<float> write_known_aac(const std::filesystem::path& path, AacContainer container,
                                          int rate, int channels, std::size_t frames) {
    auto samples = known_signal(frames, channels, rate);
    const std::string error = write_aac(path, container, rate, channels, samples);
    EXPECT_EQ(error, "") << path;
    return samples;
}

// Every frame the reader gives front to back, interleaved.
inline std::vector<float> read_straight(AudioFileReader& reader) {
    const auto ch = static_cast<std::size_t>(reader.channels());
    std::vector<float> all;
    std::vector<float> chunk(4096 * ch);
    for (;;) {
        const std::int64_t got = reader.read(chunk.data(), 4096);
        if (got <= 0) break;
        all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got * ch));
    }
    return all;
}

// Normalised correlation of channel `c` of two interleaved signals, `b` shifted by `lag` frames
// (b[k + lag] against a[k]), over frames [from, to) of `a`.
inline double correlation(const std::vector<float>& a, const std::vector<float>& b,
                          std::size_t channels, std::size_t c, std::int64_t lag, std::size_t from,
                          std::size_t to) {
    double ab = 0, aa = 0, bb = 0;
    const auto b_frames = static_cast<std::int64_t>(b.size() / channels);
    for (std::size_t k = from; k < to && k < a.size() / channels; ++k) {
        const std::int64_t j = static_cast<std::int64_t>(k) + lag;
        if (j < 0 || j >= b_frames) continue;
        const double x = a[k * channels + c];
        const double y = b[static_cast<std::size_t>(j) * channels + c];
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The shift of `b` against `a` (channel `c`) within `reach` frames of `centre` that matches best
// over frames [from, from + span) of `a`.
inline std::int64_t best_lag(const std::vector<float>& a, const std::vector<float>& b,
                             std::size_t channels, std::size_t c, std::int64_t centre,
                             std::int64_t reach, std::size_t from, std::size_t span) {
    std::int64_t best = centre;
    double best_corr = -2.0;
    for (std::int64_t lag = centre - reach; lag <= centre + reach; ++lag) {
        const double r = correlation(a, b, channels, c, lag, from, from + span);
        if (r > best_corr) {
            best_corr = r;
            best = lag;
        }
    }
    return best;
}

}  // namespace quorvel::test
