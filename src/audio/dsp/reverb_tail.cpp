#include "audio/dsp/reverb_tail.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp/scrub.h"
#include "audio/dsp/soft_limit.h"

namespace quorvel {

namespace {

std::size_t delay_samples(int rate, double seconds) {
    const auto n = static_cast<std::size_t>(std::floor(static_cast<double>(rate) * seconds));
    return std::max<std::size_t>(n, 1);
}

}  // namespace

ReverbTail::ReverbTail(int sample_rate, double decay_seconds, double mix)
    : _rate(std::max(sample_rate, 1)),
      _decay(decay_seconds > 1e-3 ? decay_seconds : 1e-3),  // keeps every comb gain below 1
      _mix(std::isnan(mix) ? 0.0 : std::clamp(mix, 0.0, 1.0)) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < COMBS; ++i) {
        _comb_len[i] = delay_samples(_rate, COMB_SECONDS[i]);
        _comb_gain[i] = static_cast<float>(
            std::pow(10.0, -3.0 * static_cast<double>(_comb_len[i]) / (_rate * _decay)));
        _offset[i] = total;
        total += _comb_len[i];
    }
    for (std::size_t i = 0; i < ALLPASSES; ++i) {
        _allpass_len[i] = delay_samples(_rate, ALLPASS_SECONDS[i]);
        _offset[COMBS + i] = total;
        total += _allpass_len[i];
    }
    _lines.assign(total, 0.0f);
}

std::unique_ptr<ReverbTail> ReverbTail::for_rate(int sample_rate) const {
    auto tail = std::make_unique<ReverbTail>(sample_rate, _decay, _mix);
    tail->_alive = _alive;
    tail->_last_energy = _last_energy;
    const double step = static_cast<double>(_rate) / static_cast<double>(tail->_rate);
    for (std::size_t line = 0; line < COMBS + ALLPASSES; ++line) {
        const std::size_t old_len = line < COMBS ? _comb_len[line] : _allpass_len[line - COMBS];
        const std::size_t new_len =
            line < COMBS ? tail->_comb_len[line] : tail->_allpass_len[line - COMBS];
        const float* from = _lines.data() + _offset[line];
        float* to = tail->_lines.data() + tail->_offset[line];
        // A line holds the last `len` samples it was given, the oldest at its position. Sample k
        // of the new line (the oldest at 0) lies (new_len - k) new samples back in time.
        const auto aged = [&](std::size_t age) { return from[(_pos[line] + age) % old_len]; };
        for (std::size_t k = 0; k < new_len; ++k) {
            const double back = static_cast<double>(new_len - k) * step;
            double at = static_cast<double>(old_len) - back;
            at = std::clamp(at, 0.0, static_cast<double>(old_len - 1));
            const auto i = static_cast<std::size_t>(at);
            const double frac = at - static_cast<double>(i);
            const float a = aged(i);
            const float b = aged(std::min(i + 1, old_len - 1));
            to[k] = static_cast<float>(a + (b - a) * frac);
        }
        tail->_pos[line] = 0;
    }
    return tail;
}

void ReverbTail::process(float* block, std::size_t frames, std::size_t channels) noexcept {
    if (!_alive || frames == 0 || channels == 0 || block == nullptr) return;
    const float wet_scale = static_cast<float>(_mix / 4.0);
    const float inv_channels = 1.0f / static_cast<float>(channels);
    float* lines = _lines.data();

    // The combs and allpasses are independent per sample, so one pass over the block gives the
    // same values as running each line over the whole block in turn.
    for (std::size_t k = 0; k < frames; ++k) {
        float* frame = block + k * channels;
        float in;
        if (channels == 2) {
            in = (frame[0] + frame[1]) / 2.0f;
        } else {
            float sum = 0.0f;
            for (std::size_t c = 0; c < channels; ++c) sum += frame[c];
            in = channels == 1 ? sum : sum * inv_channels;
        }
        // NaN or an infinity would stay in the feedback lines for good; the limiter below keeps
        // the block itself finite.
        in = scrub_sample(in);

        float comb_sum = 0.0f;
        for (std::size_t i = 0; i < COMBS; ++i) {
            float* line = lines + _offset[i];
            std::size_t& pos = _pos[i];
            const float y = line[pos];
            line[pos] = in + _comb_gain[i] * y;
            if (++pos == _comb_len[i]) pos = 0;
            comb_sum += y;
        }
        float a = comb_sum * wet_scale;
        for (std::size_t i = 0; i < ALLPASSES; ++i) {
            float* line = lines + _offset[COMBS + i];
            std::size_t& pos = _pos[COMBS + i];
            const float y = line[pos];
            line[pos] = a + ALLPASS_COEFF * y;
            if (++pos == _allpass_len[i]) pos = 0;
            a = y - ALLPASS_COEFF * a;
        }

        frame[0] += a;
        if (channels >= 2) frame[1] += RIGHT_SCALE * a;
    }

    const std::size_t count = frames * channels;
    apply_soft_limit(block, count);
    double sum_sq = 0.0;
    for (std::size_t i = 0; i < count; ++i) sum_sq += static_cast<double>(block[i]) * block[i];
    _last_energy = std::sqrt(sum_sq / static_cast<double>(count));
    if (!(_last_energy >= SILENCE_RMS)) _alive = false;
}

}  // namespace quorvel
