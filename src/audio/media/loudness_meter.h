#pragma once
// Measures one audio file in one read: by EBU R128 the gated integrated loudness and loudness
// range (libebur128) and the true peak (TruePeakMeter), and from the level over time the cue
// points (find_cue_points); of the file as the program plays it (mono on both sides, only the
// first two of more channels), decoded through the program's own readers.
//
// Thread use: any thread but the UI thread and the audio threads; it reads the whole file, which
// takes as long as the disk and the decoder do, and allocates.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "core/cue_points.h"
#include "core/loudness.h"

namespace quorvel {

struct LoudnessMeasurement {
    std::optional<Loudness> loudness;  // nothing when the file could not be measured
    // Nothing for silence and sounds too short to have them.
    std::optional<CuePoints> cues;
    std::string error;       // then why (the reader's message)
    bool cancelled = false;  // `cancel` was raised before the end

    bool ok() const noexcept { return loudness.has_value(); }
};

// Reads `path` to its end. When `cancel` is given and becomes true, the reading stops within one
// block and the result is cancelled.
LoudnessMeasurement measure_loudness(const std::filesystem::path& path,
                                     const std::atomic<bool>* cancel = nullptr);

// "-14.2 LUFS, range 5.1 LU, true peak -0.3 dBTP"; silence reads "-inf LUFS" and "-inf dBTP".
std::string loudness_text(const Loudness& loudness);
// "cue-in 1.52 s, segue 178.30 s, cue-out 181.02 s", or "no cue points" without them.
std::string cue_points_text(const std::optional<CuePoints>& cues);

}  // namespace quorvel
