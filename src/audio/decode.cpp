#include "audio/decode.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#if defined(_WIN32)
#define ENABLE_SNDFILE_WINDOWS_PROTOTYPES 1
#endif
#include <sndfile.h>

#include "audio/audio_buffer.h"
#include "audio/resample.h"
#include "audio/scrub.h"

namespace quorvel {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfilePtr = std::unique_ptr<SNDFILE, SndfileCloser>;

SNDFILE* open_for_reading(const std::filesystem::path& path, SF_INFO* info) {
#if defined(_WIN32)
    return sf_wchar_open(path.c_str(), SFM_READ, info);
#else
    return sf_open(path.c_str(), SFM_READ, info);
#endif
}

DecodeResult failure(std::string message) {
    DecodeResult result;
    result.error = std::move(message);
    return result;
}

}  // namespace

DecodeResult load_audio_memory(const std::filesystem::path& path, int target_rate) {
    if (target_rate <= 0) return failure("The output sample rate must be above zero.");
    try {
        SF_INFO info{};
        SndfilePtr file(open_for_reading(path, &info));
        if (!file) return failure(sf_strerror(nullptr));
        if (info.channels <= 0 || info.samplerate <= 0)
            return failure("The file has no channels or no sample rate.");

        const auto channels = static_cast<std::size_t>(info.channels);
        AudioBuffer decoded;
        decoded.channels = channels;
        // The header's frame count is only a hint (some formats do not know it, a damaged
        // header can lie), so read in pieces until the decoder stops.
        constexpr sf_count_t kChunk = 65536;
        if (info.frames > 0 && info.frames < (sf_count_t{1} << 28))
            decoded.samples.reserve(static_cast<std::size_t>(info.frames) * channels);
        std::size_t have = 0;
        for (;;) {
            decoded.samples.resize((have + static_cast<std::size_t>(kChunk)) * channels);
            const sf_count_t got =
                sf_readf_float(file.get(), decoded.samples.data() + have * channels, kChunk);
            if (got <= 0) break;
            have += static_cast<std::size_t>(got);
        }
        decoded.samples.resize(have * channels);
        if (sf_error(file.get()) != SF_ERR_NO_ERROR) return failure(sf_strerror(file.get()));
        file.reset();
        scrub_samples(decoded.samples.data(), decoded.samples.size());

        DecodeResult result;
        result.buffer = mix_stereo(decoded);
        decoded.samples = {};
        if (info.samplerate != target_rate && !result.buffer.empty()) {
            const double ratio =
                static_cast<double>(info.samplerate) / static_cast<double>(target_rate);
            ResampleResult resampled = resample_quality(result.buffer, ratio);
            result.buffer = StereoBuffer(std::move(resampled.output.samples));
        }
        return result;
    } catch (const std::bad_alloc&) {
        return failure("There is not enough memory to load this file.");
    }
}

}  // namespace quorvel
