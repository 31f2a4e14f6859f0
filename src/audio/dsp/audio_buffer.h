#pragma once
// Interleaved 32-bit float audio of any channel count, owned (AudioBuffer) or borrowed (AudioView).
// Plain data: no thread rules of its own.
#include <cstddef>
#include <vector>

#include "audio/dsp/stereo_buffer.h"

namespace quorvel {

struct AudioBuffer {
    std::vector<float> samples;  // frame after frame, `channels` samples each
    std::size_t channels = 1;

    std::size_t frames() const noexcept { return channels ? samples.size() / channels : 0; }
};

// A read-only window on interleaved frames; it does not own the samples it points at.
struct AudioView {
    const float* data = nullptr;
    std::size_t frames = 0;
    std::size_t channels = 1;

    AudioView() = default;
    AudioView(const float* samples, std::size_t frame_count, std::size_t channel_count)
        : data(samples), frames(frame_count), channels(channel_count) {}
    AudioView(const AudioBuffer& buffer)  // NOLINT: a buffer is usable wherever a view is
        : data(buffer.samples.data()), frames(buffer.frames()), channels(buffer.channels) {}
    AudioView(const StereoBuffer& buffer)  // NOLINT
        : data(buffer.data()), frames(buffer.frames()), channels(2) {}
};

}  // namespace quorvel
