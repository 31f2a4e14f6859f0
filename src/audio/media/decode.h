#pragma once
// Decoding a whole sound-effect file into one stereo buffer at the engine's rate.
//
// Thread use: workers (the effect loader's, for slot assignment, session restore and the reload
// after an audio restart); never the UI thread or an audio callback: it reads the file, which
// can take as long as the disk does, and allocates.
#include <cstddef>
#include <filesystem>
#include <string>

#include "audio/dsp/stereo_buffer.h"
#include "core/setting_keys.h"

namespace quorvel {

struct DecodeResult {
    StereoBuffer buffer;  // the decoded sound; empty on failure (and for a file with no frames)
    std::string error;    // why the file could not be opened or decoded (libsndfile's message when
                          // neither decoder could open it)

    bool ok() const noexcept { return error.empty(); }
};

// The decoded memory an effect may take unless the caller says otherwise: about 12 minutes of
// stereo at 44.1 kHz. A sound effect lives in memory from start to exit, 36 of them at once; a
// longer recording belongs in the music library, which streams from disk.
inline constexpr std::size_t DEFAULT_EFFECT_MEMORY_BYTES =
    static_cast<std::size_t>(keys::limits::effect_memory_mb.fallback) << 20;

// Reads every frame of an audio file (WAV, AIFF, FLAC, OGG, MP3, whatever libsndfile decodes; AAC
// and M4A through FFmpeg, without the encoder's priming and padding), brings it to stereo by the
// mix_stereo rule and, when the file's rate differs from `target_rate`, resamples it with
// resample_quality. Failures come back as the result's error, never as an exception. A file whose
// header gives an unusable format (file_format_check.h) is refused, and so is one whose stereo
// frames, at its own rate or at `target_rate`, would take more than `max_bytes`: by the header's
// frame count before anything is read, or as soon as the frames read pass it.
DecodeResult load_audio_memory(const std::filesystem::path& path, int target_rate,
                               std::size_t max_bytes = DEFAULT_EFFECT_MEMORY_BYTES);

// The sentence for an effect refused by `max_bytes`.
std::string effect_too_long_message(std::size_t max_bytes);

}  // namespace quorvel
