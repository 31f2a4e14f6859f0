#pragma once
// Sample-rate and pitch conversion: linear, cubic Hermite (Catmull-Rom) and Hann-windowed sinc
// resamplers sharing one calling convention, a chooser for whole buffers, and the rule that brings
// decoded audio of any channel count to stereo.
//
// Calling convention: `ratio` is source frames per output frame (above 1 reads faster, e.g. 2.0
// is an octave up); output frame k sits at source position src_start + k * ratio. Without
// `out_len` the output asks for floor(frames / ratio) frames. Each resampler returns its output
// and `produced`, the number of frames it could make (never more than asked); callers streaming
// through a source advance by produced * ratio. An empty source, a ratio of 0 or below (or not a
// number) or a length of 0 gives an empty result. Reads never leave the source.
//
// Thread use: all of these are pure functions and may run on any thread. The allocating forms
// are for the UI thread (decoding) and the music reader; resample_hermite_into and
// mix_stereo_into write into caller-owned storage, never allocate, and are safe per block.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "audio/dsp/audio_buffer.h"
#include "audio/dsp/stereo_buffer.h"

namespace quorvel {

// Whole sound-effect buffers up to this many output frames (4 s at 44100 Hz) take the sinc path.
inline constexpr std::int64_t SINC_MAX_OUT_FRAMES = 176400;
inline constexpr int SINC_DEFAULT_TAPS = 48;

struct ResampleResult {
    AudioBuffer output;  // `produced` frames, the source's channel count
    std::size_t produced = 0;
};

// 2 to the power semitones / 12: +12 gives 2.0, -12 gives 0.5, 0 gives exactly 1.0.
double semitones_to_ratio(double semitones);

// Straight-line interpolation between two neighbouring frames.
ResampleResult resample_linear(AudioView src, double ratio,
                               std::optional<std::int64_t> out_len = std::nullopt,
                               double src_start = 0.0);

// Catmull-Rom through four neighbouring frames. A position needs one frame before it and two
// after it; callers streaming a file put lookback frames in front of the first position. Same
// rate and offset 0 copy the source bit for bit.
ResampleResult resample_hermite(AudioView src, double ratio,
                                std::optional<std::int64_t> out_len = std::nullopt,
                                double src_start = 0.0);

// The Hermite step without allocation: writes up to `out_len` frames of src.channels samples
// into `out` (which must hold out_len * src.channels floats) and returns `produced`.
std::size_t resample_hermite_into(AudioView src, double ratio, std::size_t out_len,
                                  double src_start, float* out) noexcept;

// Hann-windowed sinc with 2 * (taps / 2) + 1 taps, cut off at the output's Nyquist frequency when
// downsampling; each position's kernel is normalised to unity gain at DC. Taps beyond the source
// count as silence, so the output tapers at the edges.
ResampleResult resample_sinc(AudioView src, double ratio,
                             std::optional<std::int64_t> out_len = std::nullopt,
                             double src_start = 0.0, int taps = SINC_DEFAULT_TAPS);

// Whole-buffer chooser: same rate at offset 0 copies; outputs up to SINC_MAX_OUT_FRAMES take
// sinc with the default taps; longer ones take Hermite.
ResampleResult resample_quality(AudioView src, double ratio,
                                std::optional<std::int64_t> out_len = std::nullopt,
                                double src_start = 0.0);

// Stereo from any channel count: mono goes to both sides, stereo passes, and beyond two channels
// only the first two remain (the rest are dropped, not mixed in).
StereoBuffer mix_stereo(AudioView decoded);

// The same rule into caller-owned storage of decoded.frames * 2 floats; never allocates.
void mix_stereo_into(AudioView decoded, float* out) noexcept;

}  // namespace quorvel
