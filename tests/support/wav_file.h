#pragma once
// Audio files written at test time with libsndfile.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <vector>

namespace quorvel::test {

// Writes an audio file (by default a 32-bit float WAV); returns the samples given, interleaved.
inline std::vector<float> write_wav(const std::filesystem::path& path, int rate, int channels,
                                    std::size_t frames,
                                    const std::function<float(std::size_t, int)>& sample,
                                    int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    std::vector<float> data(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) data[f * channels + c] = sample(f, c);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (file == nullptr) return data;
    EXPECT_EQ(sf_writef_float(file, data.data(), static_cast<sf_count_t>(frames)),
              static_cast<sf_count_t>(frames));
    sf_close(file);
    return data;
}

// A stereo float WAV of `seconds` holding one constant level on each channel: a level at an
// output port then tells which file sounds there. Returns the path.
inline std::filesystem::path write_level_wav(const std::filesystem::path& path, double seconds,
                                             float left, float right, int rate = 44100) {
    const auto frames = static_cast<std::size_t>(std::lround(seconds * rate));
    write_wav(path, rate, 2, frames, [&](std::size_t, int c) { return c == 0 ? left : right; });
    return path;
}

}  // namespace quorvel::test
