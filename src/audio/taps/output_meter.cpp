/*
 * Turns output sample blocks into loudness, peak, quiet and clipping figures. `take` pushes frames
 * into the ring and counts those that don't fit; `update` empties the ring into libebur128 and a
 * running block peak, and hands each full block to `_end_block`. An unfinished block carries over
 * to the next `update`, so the peak, quiet and clipping figures move only at block ends.
 */
#include "audio/taps/output_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace quorvel {

namespace {

float linear(double dbfs) {
    return static_cast<float>(std::pow(10.0, dbfs / 20.0));
}

double to_db(double v) {
    return v > 0.0 ? 20.0 * std::log10(v) : -HUGE_VAL;
}

}  // namespace

struct OutputMeter::Loudness {
    explicit Loudness(int rate)
        : state(ebur128_init(2, static_cast<unsigned long>(rate), EBUR128_MODE_S)) {
        if (!state) throw std::bad_alloc();
    }
    ~Loudness() { ebur128_destroy(&state); }
    Loudness(const Loudness&) = delete;
    Loudness& operator=(const Loudness&) = delete;
    ebur128_state* state;
};

// `_rate` is declared first, so it is set before the members sized from it. At 48000 a block is
// 4800 frames; the minimum of 1 gives `_in_block` a length it can reach.
OutputMeter::OutputMeter(int rate, double quiet_dbfs, double ring_seconds)
    : _rate(std::max(rate, 1)),
      _ring(static_cast<std::size_t>(std::max(ring_seconds, 0.1) * _rate), 2),
      _loudness(std::make_unique<Loudness>(_rate)),
      _scratch(2 * 1024),
      _quiet(linear(quiet_dbfs)),
      _block_frames(std::max<std::size_t>(1, static_cast<std::size_t>(_rate * BLOCK_SECONDS))) {}

OutputMeter::~OutputMeter() = default;

void OutputMeter::take(const float* frames, std::size_t count) noexcept {
    const std::size_t kept = _ring.write(frames, count);
    if (kept < count) _dropped.fetch_add(count - kept, std::memory_order_relaxed);
}

void OutputMeter::set_quiet_level(double dbfs) {
    _quiet = linear(dbfs);
}

void OutputMeter::update() {
    for (;;) {
        const std::size_t n = _ring.read(_scratch.data(), _scratch.size() / 2);
        if (n == 0) break;
        ebur128_add_frames_float(_loudness->state, _scratch.data(), n);
        for (std::size_t f = 0; f < n; ++f) {
            const float a = std::max(std::fabs(_scratch[2 * f]), std::fabs(_scratch[2 * f + 1]));
            _block_peak = std::max(_block_peak, a);
            if (++_in_block == _block_frames) _end_block();
        }
    }
    double lufs = -HUGE_VAL;
    // If the query fails, the previous loudness stays.
    if (ebur128_loudness_shortterm(_loudness->state, &lufs) == EBUR128_SUCCESS)
        _figures.short_term_lufs = lufs;
    _figures.dropped = _dropped.load(std::memory_order_relaxed);
}

void OutputMeter::_end_block() {
    _peaks[_next_peak] = _block_peak;
    _next_peak = (_next_peak + 1) % PEAK_BLOCKS;
    if (_block_peak >= _quiet) {
        _quiet_frames = 0;
        _figures.heard = true;
    } else {
        // Quiet time grows by whole blocks: 30 blocks of 4800 frames at 48000 give 3 seconds.
        _quiet_frames += _in_block;
    }
    _figures.quiet_seconds = static_cast<double>(_quiet_frames) / _rate;
    float peak = 0.0f;
    for (float p : _peaks) peak = std::max(peak, p);
    _figures.peak_dbfs = to_db(peak);
    const float clip = linear(CLIP_LEVEL_DBFS);
    std::size_t clipped = 0;
    for (std::size_t k = 1; k <= CLIP_BLOCKS; ++k) {
        // `_next_peak` has already moved on, so k = 1 is the block just stored: from 0 it reads
        // slot 29. Adding PEAK_BLOCKS first keeps the unsigned subtraction from wrapping.
        if (_peaks[(_next_peak + PEAK_BLOCKS - k) % PEAK_BLOCKS] >= clip) ++clipped;
    }
    _figures.clipping_share = static_cast<double>(clipped) / CLIP_BLOCKS;
    _block_peak = 0.0f;
    _in_block = 0;
}

}  // namespace quorvel
