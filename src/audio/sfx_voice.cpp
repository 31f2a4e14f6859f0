#include "audio/sfx_voice.h"

#include <algorithm>
#include <utility>

namespace quorvel {

SfxVoice::SfxVoice(std::shared_ptr<const StereoBuffer> data_, std::string label_)
    : data(std::move(data_)), label(std::move(label_)) {}

void SfxVoice::render(float* bus, std::size_t frames) noexcept {
    const std::size_t length = data ? data->frames() : 0;
    const std::size_t left = length > pos ? length - pos : 0;
    const std::size_t n = std::min(frames, left);
    if (n == 0) {
        done = true;
        return;
    }
    // The bus never overlaps the shared data; saying so lets the compiler vectorise the sum.
    float* __restrict out = bus;
    const float* __restrict src = data->data() + 2 * pos;
    for (std::size_t i = 0; i < 2 * n; ++i) out[i] += src[i];
    pos += n;
    if (pos >= length) done = true;
}

}  // namespace quorvel
