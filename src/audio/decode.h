#pragma once
// Decoding a whole sound-effect file into one stereo buffer at the engine's rate.
//
// Thread use: workers (the effect loader's, for slot assignment, session restore and the reload
// after an audio restart); never the UI thread or an audio callback: it reads the file, which
// can take as long as the disk does, and allocates.
#include <filesystem>
#include <string>

#include "audio/stereo_buffer.h"

namespace quorvel {

struct DecodeResult {
    StereoBuffer buffer;  // the decoded sound; empty on failure (and for a file with no frames)
    std::string error;    // why the file could not be opened or decoded (libsndfile's message when
                          // neither decoder could open it)

    bool ok() const noexcept { return error.empty(); }
};

// Reads every frame of an audio file (WAV, AIFF, FLAC, OGG, MP3, whatever libsndfile decodes; AAC
// and M4A through FFmpeg, without the encoder's priming and padding), brings it to stereo by the mix_stereo rule and, when the file's rate differs from
// `target_rate`, resamples it with resample_quality. Failures come back as the result's error,
// never as an exception.
DecodeResult load_audio_memory(const std::filesystem::path& path, int target_rate);

}  // namespace quorvel
