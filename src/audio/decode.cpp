/*
 * Turns a whole audio file into one stereo buffer at the caller's rate: open, read in pieces,
 * scrub, mix to stereo, resample. Each stage works on what the one before left, so the mix and the
 * resampler get scrubbed samples. An early exit goes through failure(), which fills in the error
 * text and leaves the buffer empty.
 */
#include "audio/decode.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "audio/audio_buffer.h"
#include "audio/audio_file_reader.h"
#include "audio/resample.h"
#include "audio/scrub.h"

namespace quorvel {

namespace {

DecodeResult failure(std::string message) {
    DecodeResult result;
    result.error = std::move(message);
    return result;
}

}  // namespace

DecodeResult load_audio_memory(const std::filesystem::path& path, int target_rate) {
    if (target_rate <= 0) return failure("The output sample rate must be above zero.");
    try {
        OpenedAudioFile opened = open_audio_file(path);
        if (!opened.reader) return failure(std::move(opened.error));
        AudioFileReader& file = *opened.reader;
        const int file_channels = file.channels();
        const int file_rate = file.sample_rate();
        if (file_channels <= 0 || file_rate <= 0)
            return failure("The file has no channels or no sample rate.");

        const auto channels = static_cast<std::size_t>(file_channels);
        AudioBuffer decoded;
        decoded.channels = channels;
        // The header's frame count is only a hint (some formats do not know it, a damaged
        // header can lie), so read in pieces until the decoder stops.
        constexpr std::int64_t kChunk = 65536;
        const std::int64_t hint = file.frames();
        // 1 << 28 is 268435456 frames; a hint at or above it, or not above zero, costs just the
        // early reservation, and reading goes on as usual.
        if (hint > 0 && hint < (std::int64_t{1} << 28))
            decoded.samples.reserve(static_cast<std::size_t>(hint) * channels);
        std::size_t have = 0;
        for (;;) {
            // Makes room for a full chunk past the frames held. In stereo with 65536 frames held,
            // the vector grows to 262144 floats and the read starts at float 131072.
            decoded.samples.resize((have + static_cast<std::size_t>(kChunk)) * channels);
            const std::int64_t got = file.read(decoded.samples.data() + have * channels, kChunk);
            // Zero and negative both end the loop; file.error() below tells a normal end from a
            // failure.
            if (got <= 0) break;
            have += static_cast<std::size_t>(got);
        }
        // Cuts off the part of the last chunk that was not filled.
        decoded.samples.resize(have * channels);
        if (auto error = file.error()) return failure(std::move(*error));
        // The error text had to be taken first: `file` refers into the reader and must not be used
        // from here on.
        opened.reader.reset();
        scrub_samples(decoded.samples.data(), decoded.samples.size());

        DecodeResult result;
        result.buffer = mix_stereo(decoded);
        decoded.samples = {};
        if (file_rate != target_rate && !result.buffer.empty()) {
            // Source frames per output frame: a 48000 Hz file for a 44100 Hz target gives about
            // 1.088.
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
