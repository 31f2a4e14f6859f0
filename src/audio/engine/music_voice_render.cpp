// MusicVoice: the audio-thread half. Takes ready blocks without waiting, applies the fades and the
// gains and adds into the buses. Nothing here allocates, frees, touches a file or waits for
// anything but the voice lock (held briefly by whoever has it).
#include <algorithm>
#include <cstring>

#include "audio/dsp/gain_ramp.h"
#include "audio/engine/music_voice.h"

namespace quorvel {

void MusicVoice::render(float* master, float* monitor, std::size_t frames, double gain,
                        double dt) noexcept {
    _render_into(master, route_master(), monitor, route_monitor(), frames, gain, dt);
}

void MusicVoice::render_single(float* bus, std::size_t frames, double gain, double dt) noexcept {
    // One output only: the voice is heard once, at the stronger of its two routings.
    const double strongest = std::max(route_master(), route_monitor());
    if (!(strongest > 0.0)) return;
    _render_into(bus, strongest, nullptr, 0.0, frames, gain, dt);
}

void MusicVoice::_render_into(float* a, double gain_a, float* b, double gain_b, std::size_t frames,
                              double gain, double dt) noexcept {
    if (frames <= READER_CHUNK_OUT) {
        _render_piece(a, gain_a, b, gain_b, frames, gain, dt);
        return;
    }
    // Engine blocks longer than the scratch block go in pieces; fade time is shared out by length.
    for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(frames - done, READER_CHUNK_OUT);
        const double piece_dt = dt * static_cast<double>(n) / static_cast<double>(frames);
        _render_piece(a ? a + 2 * done : nullptr, gain_a, b ? b + 2 * done : nullptr, gain_b, n,
                      gain, piece_dt);
        done += n;
    }
}

void MusicVoice::_release_block(int block) noexcept {
    // The free ring holds every block of the pool, so this never fails.
    _free.try_push(block);
}

void MusicVoice::_update_heard_from_carry() noexcept {
    if (!_span_taken) return;
    double heard = _span_end;
    if (_carry_block >= 0 && _carry_offset < _carry_total) {
        const double rest = static_cast<double>(_carry_total - _carry_offset);
        const double total = static_cast<double>(std::max<std::size_t>(_carry_total, 1));
        heard = _span_end - (_span_end - _span_start) * (rest / total);
    }
    _played_seconds.store(heard, std::memory_order_relaxed);
}

void MusicVoice::_render_piece(float* a, double gain_a, float* b, double gain_b, std::size_t frames,
                               double gain, double dt) noexcept {
    // Paused: nothing is taken, nothing is added and no fade time passes.
    if (paused() || finished()) return;
    float* block = _scratch.data();
    std::fill(block, block + 2 * frames, 0.0f);
    std::size_t filled = 0;
    // Blocks made for an output rate that has changed since would play at the wrong pitch.
    const std::uint32_t generation = _generation.load(std::memory_order_acquire);
    if (_carry_block >= 0 && _carry_generation != generation) {
        _release_block(_carry_block);
        _carry_block = -1;
    }

    if (_carry_block >= 0) {
        const float* src =
            _pool.data() + static_cast<std::size_t>(_carry_block) * READER_CHUNK_OUT * 2;
        const std::size_t n = std::min(_carry_total - _carry_offset, frames);
        std::memcpy(block, src + 2 * _carry_offset, n * 2 * sizeof(float));
        _carry_offset += n;
        filled = n;
        if (_carry_offset >= _carry_total) {
            _release_block(_carry_block);
            _carry_block = -1;
        }
        _update_heard_from_carry();
    }

    while (filled < frames) {
        Item item;
        if (!_ready.try_pop(item)) break;  // the reader is late: the rest stays silent
        _queued.fetch_sub(1, std::memory_order_release);
        if (item.block < 0) {  // end marker
            _finished.store(true, std::memory_order_release);
            break;
        }
        if (item.generation != generation) {
            _release_block(item.block);
            continue;
        }
        _span_taken = true;
        _span_start = item.start;
        _span_end = item.end;
        const float* src =
            _pool.data() + static_cast<std::size_t>(item.block) * READER_CHUNK_OUT * 2;
        const std::size_t need = frames - filled;
        if (item.frames <= need) {
            std::memcpy(block + 2 * filled, src, item.frames * 2 * sizeof(float));
            filled += item.frames;
            _release_block(item.block);
            _played_seconds.store(_span_end, std::memory_order_relaxed);
        } else {
            std::memcpy(block + 2 * filled, src, need * 2 * sizeof(float));
            _carry_block = item.block;
            _carry_generation = item.generation;
            _carry_offset = need;
            _carry_total = item.frames;
            filled = frames;
            _update_heard_from_carry();
        }
    }
    if (filled == 0) return;

    _apply_envelope(block, frames, dt);
    gain *= _level_gain;
    if (gain != 1.0) {
        const float g = static_cast<float>(gain);
        for (std::size_t i = 0; i < 2 * frames; ++i) block[i] *= g;
    }
    if (a != nullptr && gain_a > 0.0) {
        const float g = static_cast<float>(gain_a);
        for (std::size_t i = 0; i < 2 * frames; ++i) a[i] += block[i] * g;
    }
    if (b != nullptr && gain_b > 0.0) {
        const float g = static_cast<float>(gain_b);
        for (std::size_t i = 0; i < 2 * frames; ++i) b[i] += block[i] * g;
    }
}

void MusicVoice::_apply_envelope(float* block, std::size_t frames, double dt) noexcept {
    if (_fade_in_total > 0.0) {
        const double g0 = std::min(1.0, _fade_in_elapsed / _fade_in_total);
        const double g1 = std::min(1.0, (_fade_in_elapsed + dt) / _fade_in_total);
        _fade_in_elapsed += dt;
        apply_gain_ramp(block, frames, 2, g0, g1);
    }
    bool fading = false;
    bool ended = false;
    double g0 = 1.0;
    double g1 = 1.0;
    {
        // The reader may replace the fade at any moment; read and advance the pair as one.
        std::lock_guard<std::recursive_mutex> lock(_lock);
        if (_fade_out_total > 0.0) {
            fading = true;
            g0 = std::min(1.0, _fade_out_remaining / _fade_out_total);
            g1 = std::max(0.0, (_fade_out_remaining - dt) / _fade_out_total);
            _fade_out_remaining = std::max(0.0, _fade_out_remaining - dt);
            ended = _fade_out_remaining <= 0.0;
        }
    }
    if (!fading) return;
    apply_gain_ramp(block, frames, 2, g0, g1);
    // This last block, faded to 0, is still mixed.
    if (ended) _finished.store(true, std::memory_order_release);
}

}  // namespace quorvel
