#include "audio/media/loudness_meter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "audio/dsp/audio_buffer.h"
#include "audio/dsp/resample.h"
#include "audio/dsp/scrub.h"
#include "audio/dsp/true_peak.h"
#include "audio/media/audio_file_reader.h"
#include "audio/media/file_format_check.h"

namespace quorvel {

namespace {

// Frames per read: small enough that a cancel is seen at once, large enough that the per-call
// costs of the decoder and the meter vanish.
constexpr std::int64_t READ_FRAMES = 8192;

struct StateDeleter {
    // ebur128_destroy takes the pointer's address so that it can null it; here that is the
    // by-value parameter, not the unique_ptr's own copy.
    void operator()(ebur128_state* state) const noexcept { ebur128_destroy(&state); }
};
using MeterState = std::unique_ptr<ebur128_state, StateDeleter>;

LoudnessMeasurement failure(std::string message) {
    LoudnessMeasurement m;
    m.error = std::move(message);
    return m;
}

// Full scale (1.0) gives 0 dB and 0.5 about -6.0. Zero has no logarithm, so it becomes minus
// infinity, which level() prints as "-inf".
double to_db(double linear) {
    return linear > 0.0 ? 20.0 * std::log10(linear) : -HUGE_VAL;
}

std::string level(double value, const char* unit) {
    if (!std::isfinite(value)) return std::string("-inf ") + unit;
    char text[32];
    // Rounded to a tenth; "-0.0" would read oddly.
    const double rounded = std::round(value * 10.0) / 10.0;
    // For example, -0.04 gives round(-0.4) / 10 = -0.0, which compares equal to 0.0 and is
    // replaced by the positive zero.
    std::snprintf(text, sizeof text, "%.1f %s", rounded == 0.0 ? 0.0 : rounded, unit);
    return text;
}

}  // namespace

LoudnessMeasurement measure_loudness(const std::filesystem::path& path,
                                     const std::atomic<bool>* cancel) {
    try {
        OpenedAudioFile opened = open_audio_file(path);
        if (!opened.reader) return failure(std::move(opened.error));
        AudioFileReader& file = *opened.reader;
        const int channels = file.channels();
        const int rate = file.sample_rate();
        if (auto unusable = unusable_format(channels, rate)) return failure(std::move(*unusable));

        // A mono file is heard on both sides: one channel counted twice measures the same as
        // the two copies, at half the work.
        const unsigned meter_channels = channels == 1 ? 1u : 2u;
        // The true peak is found here rather than by the meter, several times faster.
        MeterState state(ebur128_init(meter_channels, static_cast<unsigned long>(rate),
                                      EBUR128_MODE_I | EBUR128_MODE_LRA));
        if (!state) throw std::bad_alloc();
        if (channels == 1) ebur128_set_channel(state.get(), 0, EBUR128_DUAL_MONO);
        TruePeakMeter peaks(static_cast<int>(meter_channels), rate);

        // The level trace in slices of whole milliseconds, as the meter's window is asked for.
        const auto slice_ms = static_cast<unsigned long>(CUE_SLICE_SECONDS * 1000.0 + 0.5);
        const auto slice_frames =
            std::max<std::size_t>(1, static_cast<std::size_t>(rate) * slice_ms / 1000);
        LevelTrace trace;
        trace.slice_seconds = static_cast<double>(slice_frames) / rate;
        // Room for the length the file claims, up to a day: a file cut short may claim any.
        const auto claimed = std::clamp<std::int64_t>(file.frames(), 0, std::int64_t{rate} * 86400);
        trace.energy.reserve(static_cast<std::size_t>(claimed) / slice_frames + 1);
        trace.plain.reserve(trace.energy.capacity());
        std::size_t in_slice = 0;
        double plain = 0.0;  // sum of squares of the slice so far, the channels summed
        // A mono file is heard on both sides, as the meter counts it.
        const double plain_weight = meter_channels == 1 ? 2.0 : 1.0;

        const auto ch = static_cast<std::size_t>(channels);
        std::vector<float> raw(static_cast<std::size_t>(READ_FRAMES) * ch);
        std::vector<float> stereo(channels > 2 ? static_cast<std::size_t>(READ_FRAMES) * 2 : 0);
        for (;;) {
            if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
                LoudnessMeasurement m = failure("The measurement was stopped.");
                m.cancelled = true;
                return m;
            }
            const std::int64_t got = file.read(raw.data(), READ_FRAMES);
            if (got <= 0) break;
            const auto frames = static_cast<std::size_t>(got);
            scrub_samples(raw.data(), frames * ch);
            const float* feed = raw.data();
            if (channels > 2) {
                mix_stereo_into(AudioView(raw.data(), frames, ch), stereo.data());
                feed = stereo.data();
            }
            peaks.add(feed, frames);
            // Fed a slice at a time, so that the level of each whole slice can be read.
            for (std::size_t done = 0; done < frames;) {
                const std::size_t n = std::min(frames - done, slice_frames - in_slice);
                const float* piece = feed + done * meter_channels;
                if (ebur128_add_frames_float(state.get(), piece, n) != EBUR128_SUCCESS)
                    throw std::bad_alloc();  // the meter's only failure is memory
                float squares = 0.0f;
                for (std::size_t k = 0; k < n * meter_channels; ++k) squares += piece[k] * piece[k];
                plain += squares;
                done += n;
                in_slice += n;
                if (in_slice == slice_frames) {
                    in_slice = 0;
                    double lufs = -HUGE_VAL;
                    ebur128_loudness_window(state.get(), slice_ms, &lufs);
                    trace.energy.push_back(std::isfinite(lufs) ? static_cast<float>(std::pow(
                                                                     10.0, (lufs + 0.691) / 10.0))
                                                               : 0.0f);
                    trace.plain.push_back(static_cast<float>(plain_weight * plain /
                                                             static_cast<double>(slice_frames)));
                    plain = 0.0;
                }
            }
        }
        if (auto error = file.error()) return failure(std::move(*error));

        Loudness result;
        double value = 0.0;
        ebur128_loudness_global(state.get(), &value);
        result.integrated_lufs = value;
        value = 0.0;
        ebur128_loudness_range(state.get(), &value);
        result.range_lu = value;
        double peak = 0.0;
        for (unsigned c = 0; c < meter_channels; ++c)
            peak = std::max(peak, peaks.peak(static_cast<int>(c)));
        result.true_peak_dbtp = to_db(peak);
        LoudnessMeasurement m;
        m.loudness = result;
        m.cues = find_cue_points(trace, result.integrated_lufs);
        return m;
    } catch (const std::bad_alloc&) {
        return failure("There is not enough memory to measure this file.");
    }
}

std::string loudness_text(const Loudness& loudness) {
    return level(loudness.integrated_lufs, "LUFS") + ", range " + level(loudness.range_lu, "LU") +
           ", true peak " + level(loudness.true_peak_dbtp, "dBTP");
}

std::string cue_points_text(const std::optional<CuePoints>& cues) {
    if (!cues) return "no cue points";
    return "cue-in " + cue_seconds_text(cues->cue_in) + ", segue " + cue_seconds_text(cues->segue) +
           ", cue-out " + cue_seconds_text(cues->cue_out);
}

}  // namespace quorvel
