#include "audio/media/decode.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "audio/dsp/audio_buffer.h"
#include "audio/dsp/resample.h"
#include "audio/dsp/scrub.h"
#include "audio/media/audio_file_reader.h"
#include "audio/media/file_format_check.h"

namespace quorvel {

namespace {

DecodeResult failure(std::string message) {
    DecodeResult result;
    result.error = std::move(message);
    return result;
}

// Samples asked of the decoder per call: a file of many channels needs no buffer of its size.
constexpr std::size_t READ_SAMPLES = 131072;

}  // namespace

std::string effect_too_long_message(std::size_t max_bytes) {
    return "The sound is too long to keep in memory as an effect (more than " +
           std::to_string(max_bytes >> 20) +
           " MB). Add it to the music library, which plays from the disk.";
}

DecodeResult load_audio_memory(const std::filesystem::path& path, int target_rate,
                               std::size_t max_bytes) {
    if (target_rate <= 0) return failure("The output sample rate must be above zero.");
    try {
        OpenedAudioFile opened = open_audio_file(path);
        if (!opened.reader) return failure(std::move(opened.error));
        AudioFileReader& file = *opened.reader;
        const int file_channels = file.channels();
        const int file_rate = file.sample_rate();
        if (auto unusable = unusable_format(file_channels, file_rate))
            return failure(std::move(*unusable));

        // The frames allowed at the file's rate, such that neither their stereo nor the result at
        // the engine's rate (more frames when the file's rate is lower) passes the bound.
        const double file_share =
            std::min(1.0, static_cast<double>(file_rate) / static_cast<double>(target_rate));
        const auto allowed = static_cast<std::int64_t>(
            static_cast<double>(max_bytes / (2 * sizeof(float))) * file_share);
        // The header's frame count is only a hint (some formats do not know it, a damaged
        // header can lie), so read in pieces until the decoder stops; a hint past the bound is
        // refused at once, so that a three-hour recording is not read for nothing. libsndfile
        // gives the largest count there is for a length it does not know.
        const std::int64_t hint = file.frames();
        if (hint > allowed && hint != std::numeric_limits<std::int64_t>::max())
            return failure(effect_too_long_message(max_bytes));

        const auto channels = static_cast<std::size_t>(file_channels);
        const std::size_t step = std::max<std::size_t>(1, READ_SAMPLES / channels);
        std::vector<float> raw(step * channels);
        StereoBuffer stereo;
        if (hint > 0 && hint <= allowed) stereo.samples.reserve(static_cast<std::size_t>(hint) * 2);
        std::size_t have = 0;
        for (;;) {
            const std::int64_t got = file.read(raw.data(), static_cast<std::int64_t>(step));
            if (got <= 0) break;
            const auto frames = static_cast<std::size_t>(got);
            if (static_cast<std::int64_t>(have + frames) > allowed)
                return failure(effect_too_long_message(max_bytes));
            scrub_samples(raw.data(), frames * channels);
            stereo.samples.resize((have + frames) * 2);
            mix_stereo_into(AudioView(raw.data(), frames, channels), stereo.data() + have * 2);
            have += frames;
        }
        if (auto error = file.error()) return failure(std::move(*error));
        opened.reader.reset();
        raw = {};

        DecodeResult result;
        result.buffer = std::move(stereo);
        if (file_rate != target_rate && !result.buffer.empty()) {
            const double ratio = static_cast<double>(file_rate) / static_cast<double>(target_rate);
            ResampleResult resampled = resample_quality(result.buffer, ratio);
            result.buffer = StereoBuffer(std::move(resampled.output.samples));
        }
        return result;
    } catch (const std::bad_alloc&) {
        return failure("There is not enough memory to load this file.");
    }
}

}  // namespace quorvel
