#pragma once
// OutputMeter: what the main output sounds like now, for the level key, the dead-air and clip
// alarms and the meter in the window. As a tap it only copies each block into a ring sized in
// advance; the interface thread reads the ring on its tick and keeps the figures: the short-term
// loudness (3 s, EBU R128) and the peak of the last three seconds, how long the output has been
// quiet, and how much of the last two seconds touched full scale.
//
// Thread use: `take` on the audio thread (engine lock held; never allocates, frees or waits);
// everything else on the UI thread.
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/dsp/frame_ring.h"
#include "audio/roles/taps.h"

namespace quorvel {

class OutputMeter final : public OutputTap {
  public:
    // Blocks of this length make up the peak and quiet figures.
    static constexpr double BLOCK_SECONDS = 0.1;
    static constexpr std::size_t PEAK_BLOCKS = 30;  // three seconds
    static constexpr std::size_t CLIP_BLOCKS = 20;  // two seconds
    // A block whose peak reaches this has been pushed to full scale (the limiter works on it).
    static constexpr double CLIP_LEVEL_DBFS = -0.5;

    struct Figures {
        double short_term_lufs = -HUGE_VAL;
        double peak_dbfs = -HUGE_VAL;
        // Seconds since the output last reached the quiet level, 0 while it does.
        double quiet_seconds = 0.0;
        // Share of the last two seconds' blocks that touched full scale.
        double clipping_share = 0.0;
        // The output has reached the quiet level at least once.
        bool heard = false;
        // Frames the ring had no room for since the start (the interface thread was late).
        std::uint64_t dropped = 0;
    };

    // For output at `rate`; the ring holds `ring_seconds`, far more than an interface tick.
    explicit OutputMeter(int rate, double quiet_dbfs = -50.0, double ring_seconds = 2.0);
    ~OutputMeter();
    OutputMeter(const OutputMeter&) = delete;
    OutputMeter& operator=(const OutputMeter&) = delete;

    void take(const float* frames, std::size_t count) noexcept override;

    // Reads what the ring holds and brings the figures up to date.
    void update();
    Figures figures() const { return _figures; }
    int rate() const { return _rate; }
    void set_quiet_level(double dbfs);

  private:
    void _end_block();

    const int _rate;
    FrameRing _ring;
    std::atomic<std::uint64_t> _dropped{0};

    // UI thread.
    struct Loudness;  // the short-term meter, kept out of this header
    std::unique_ptr<Loudness> _loudness;
    std::vector<float> _scratch;
    float _quiet = 0.0f;
    std::size_t _block_frames = 0;
    std::size_t _in_block = 0;
    float _block_peak = 0.0f;
    std::array<float, PEAK_BLOCKS> _peaks{};
    std::size_t _next_peak = 0;
    std::uint64_t _quiet_frames = 0;
    Figures _figures;
};

}  // namespace quorvel
