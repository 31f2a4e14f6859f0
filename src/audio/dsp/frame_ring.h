#pragma once
// A fixed-capacity single-producer/single-consumer ring of interleaved sample frames. The storage
// is allocated once, at construction; `write` and `read` never allocate, free or wait.
// Thread use: one producer thread calls write, one consumer thread calls read; `readable` is for
// the consumer, `writable` for the producer.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

namespace quorvel {

class FrameRing {
  public:
    FrameRing(std::size_t capacity_frames, int channels)
        : _channels(static_cast<std::size_t>(channels)),
          _capacity(capacity_frames),
          _samples(capacity_frames * _channels, 0.0f) {}

    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    std::size_t capacity() const { return _capacity; }
    int channels() const { return static_cast<int>(_channels); }

    // Frames the consumer may read now.
    std::size_t readable() const noexcept {
        return _written.load(std::memory_order_acquire) - _read.load(std::memory_order_relaxed);
    }
    // Frames the producer may write now.
    std::size_t writable() const noexcept {
        return _capacity -
               (_written.load(std::memory_order_relaxed) - _read.load(std::memory_order_acquire));
    }

    // Copies in as many of `frames` as fit, oldest first; returns how many did.
    std::size_t write(const float* frames_in, std::size_t frames) noexcept {
        const std::size_t n = std::min(frames, writable());
        const std::size_t start = _written.load(std::memory_order_relaxed) % _capacity;
        const std::size_t first = std::min(n, _capacity - start);
        std::memcpy(_samples.data() + start * _channels, frames_in,
                    first * _channels * sizeof(float));
        std::memcpy(_samples.data(), frames_in + first * _channels,
                    (n - first) * _channels * sizeof(float));
        _written.fetch_add(n, std::memory_order_release);
        return n;
    }

    // Copies out up to `frames` frames, oldest first; returns how many.
    std::size_t read(float* frames_out, std::size_t frames) noexcept {
        const std::size_t n = std::min(frames, readable());
        const std::size_t start = _read.load(std::memory_order_relaxed) % _capacity;
        const std::size_t first = std::min(n, _capacity - start);
        std::memcpy(frames_out, _samples.data() + start * _channels,
                    first * _channels * sizeof(float));
        std::memcpy(frames_out + first * _channels, _samples.data(),
                    (n - first) * _channels * sizeof(float));
        _read.fetch_add(n, std::memory_order_release);
        return n;
    }

  private:
    std::size_t _channels;
    std::size_t _capacity;
    std::vector<float> _samples;
    // Frames ever written and read; their difference is the fill.
    std::atomic<std::size_t> _written{0};
    std::atomic<std::size_t> _read{0};
};

}  // namespace quorvel
