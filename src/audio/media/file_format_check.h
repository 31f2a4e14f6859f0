#pragma once
// What an audio file's header must say before anything is sized by it. The sample rate sets the
// resampling ratio, and with it how many frames an effect becomes in memory and how many source
// frames a music block reads: a header claiming 1 Hz or two billion Hz (a damaged or hostile
// file) would turn a few kilobytes into gigabytes. Real recordings use 8 kHz (telephone) to
// 768 kHz (the highest rate converters offer); the range below leaves room on both sides.
//
// Thread use: pure functions, any thread.
#include <optional>
#include <string>

namespace quorvel {

inline constexpr int MIN_FILE_SAMPLE_RATE = 1000;
inline constexpr int MAX_FILE_SAMPLE_RATE = 768000;

// Nothing when a file with this header can be played; else the sentence that says why not.
inline std::optional<std::string> unusable_format(int channels, int sample_rate) {
    if (channels <= 0 || sample_rate <= 0) return "The file has no channels or no sample rate.";
    if (sample_rate < MIN_FILE_SAMPLE_RATE || sample_rate > MAX_FILE_SAMPLE_RATE) {
        return "The file gives its sample rate as " + std::to_string(sample_rate) +
               " Hz; audio files use " + std::to_string(MIN_FILE_SAMPLE_RATE) + " to " +
               std::to_string(MAX_FILE_SAMPLE_RATE) + " Hz.";
    }
    return std::nullopt;
}

}  // namespace quorvel
