#pragma once
// The engine's stereo buffer: frames of two 32-bit float samples, left then right, interleaved
// (samples[2 * i] is the left and samples[2 * i + 1] the right sample of frame i), nominal range
// -1.0 to 1.0. Buses are sized once with StereoBuffer(frames); decoded effects are shared as
// std::shared_ptr<const StereoBuffer>. Plain data: no thread rules of its own.
#include <cstddef>
#include <utility>
#include <vector>

namespace quorvel {

struct StereoBuffer {
    std::vector<float> samples;

    StereoBuffer() = default;
    explicit StereoBuffer(std::size_t frames) : samples(frames * 2, 0.0f) {}
    explicit StereoBuffer(std::vector<float> interleaved) : samples(std::move(interleaved)) {}

    std::size_t frames() const noexcept { return samples.size() / 2; }
    bool empty() const noexcept { return samples.size() < 2; }
    float* data() noexcept { return samples.data(); }
    const float* data() const noexcept { return samples.data(); }
};

}  // namespace quorvel
