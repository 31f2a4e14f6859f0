#include "audio/engine/sfx_voice.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

namespace quorvel {

namespace {

// Asks the cache for a line that will be read soon; a hint only, never a fault.
inline void prefetch_read(const void* address) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address, 0, 3);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
    (void)address;
#endif
}

constexpr std::size_t CACHE_LINE_FLOATS = 64 / sizeof(float);

}  // namespace

SfxVoice::SfxVoice(std::shared_ptr<const StereoBuffer> data_, std::string label_, float gain_,
                   bool loop_)
    : data(std::move(data_)),
      label(std::move(label_)),
      gain(std::isfinite(gain_) && gain_ >= 0.0f ? gain_ : 1.0f),
      loop(loop_) {}

void SfxVoice::fade_out(std::size_t frames) noexcept {
    frames = std::max<std::size_t>(frames, 1);
    if (fade_total != 0 && fade_left <= frames) return;
    fade_total = frames;
    fade_left = frames;
}

void SfxVoice::render(float* bus, std::size_t frames) noexcept {
    const std::size_t length = data ? data->frames() : 0;
    if (loop && length > 0) {
        // Round and round, from the top each time, until a stop or a fade ends it.
        std::size_t filled = 0;
        while (filled < frames && !done) {
            if (pos >= length) pos = 0;
            const std::size_t n = std::min(frames - filled, length - pos);
            _render_piece(bus + 2 * filled, n, length);
            filled += n;
        }
        return;
    }
    const std::size_t left = length > pos ? length - pos : 0;
    const std::size_t n = std::min(frames, left);
    if (n == 0) {
        done = true;
        return;
    }
    _render_piece(bus, n, length);
    if (pos >= length) done = true;
}

void SfxVoice::_render_piece(float* bus, std::size_t n, std::size_t length) noexcept {
    sounded = true;
    if (fade_total != 0) {
        n = std::min(n, fade_left);
        const float* src = data->data() + 2 * pos;
        const float step = gain / static_cast<float>(fade_total);
        for (std::size_t i = 0; i < n; ++i) {
            const float g = step * static_cast<float>(fade_left - i);
            bus[2 * i] += src[2 * i] * g;
            bus[2 * i + 1] += src[2 * i + 1] * g;
        }
        fade_left -= n;
        pos += n;
        if (fade_left == 0) done = true;
        return;
    }
    // The bus never overlaps the shared data; saying so lets the compiler vectorise the sum.
    float* __restrict out = bus;
    const float* __restrict src = data->data() + 2 * pos;
    if (gain == 1.0f) {
        for (std::size_t i = 0; i < 2 * n; ++i) out[i] += src[i];
    } else {
        const float g = gain;
        for (std::size_t i = 0; i < 2 * n; ++i) out[i] += src[i] * g;
    }
    pos += n;
    if (pos >= length) return;
    // Many effects together read more than the caches hold, so each block would start with
    // misses: ask for this voice's next block now, to arrive while the other voices mix.
    const std::size_t next = 2 * std::min(n, length - pos);
    const float* ahead = data->data() + 2 * pos;
    for (std::size_t i = 0; i < next; i += CACHE_LINE_FLOATS) prefetch_read(ahead + i);
}

}  // namespace quorvel
