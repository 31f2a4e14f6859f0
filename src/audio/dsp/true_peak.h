#pragma once
// TruePeakMeter: the highest inter-sample peak of a stream of stereo or mono frames, found by
// four-times oversampling with a Hann-windowed sinc interpolator (12 taps per phase),
// the method EBU R128 meters use below 96 kHz; two times from 96 kHz and the sample peak from
// 192 kHz, where the samples already lie that close.
//
// A block whose samples cannot reach the peak found so far, whatever the interpolator makes of
// them (its largest sum of absolute taps times the block's largest sample), is not interpolated:
// the answer is the same, and most blocks of music are like that.
//
// Thread use: one thread at a time. `add` never allocates; construction does.
#include <array>
#include <cstddef>
#include <vector>

namespace quorvel {

class TruePeakMeter {
  public:
    // Frames `add` takes at most in one call; longer runs are cut into calls of this size.
    static constexpr std::size_t MAX_FRAMES = 8192;
    static constexpr std::size_t TAPS_PER_PHASE = 12;

    TruePeakMeter(int channels, int rate);

    // `frames` interleaved frames of `channels()` channels.
    void add(const float* interleaved, std::size_t frames) noexcept;
    // Linear peak of channel `c` so far (0 for silence).
    double peak(int c) const noexcept;
    int channels() const noexcept { return _channels; }
    // 4, 2 or 1.
    int factor() const noexcept { return _factor; }

  private:
    void _add_channel(int c, std::size_t frames) noexcept;

    int _channels;
    int _factor;
    // Phases 1 .. factor-1; phase 0 is the sample itself. Taps are kept newest-sample first.
    std::array<std::array<float, TAPS_PER_PHASE>, 3> _taps{};
    float _reach = 1.0f;  // the largest sum of absolute taps of any phase
    std::array<float, 2> _peak{};
    // Per channel: TAPS_PER_PHASE - 1 samples of history, then the block.
    std::array<std::vector<float>, 2> _lane;
};

}  // namespace quorvel
