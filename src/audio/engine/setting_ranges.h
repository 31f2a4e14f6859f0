#pragma once
// What the engine makes of the numbers it reads from the settings. A hand-edited file or an old
// profile can hold anything; a stream format no device takes or a bus of a hundred million
// frames must not get as far as the device layer or the allocator.
//
// Thread use: pure functions, any thread.
#include <algorithm>

#include "core/setting_keys.h"

namespace quorvel {

inline constexpr int DEFAULT_SAMPLE_RATE = keys::audio::sample_rate.fallback;
inline constexpr int DEFAULT_BLOCK_FRAMES = keys::audio::buffer_size.fallback;
// Beyond what any device takes (the settings dialog offers 44100 and 48000 Hz, 128 to 1024
// frames), a value is treated as invalid.
inline constexpr int MIN_SAMPLE_RATE = 8000;
inline constexpr int MAX_SAMPLE_RATE = 384000;
inline constexpr int MIN_BLOCK_FRAMES = 16;
inline constexpr int MAX_BLOCK_FRAMES = 8192;
// The settings dialog offers 1 to 64 voices.
inline constexpr int MAX_VOICE_LIMIT = 64;

// The stored rate, or the default when no device would take it.
inline int usable_sample_rate(int stored) {
    return stored >= MIN_SAMPLE_RATE && stored <= MAX_SAMPLE_RATE ? stored : DEFAULT_SAMPLE_RATE;
}

// The stored frames per block, or the default when no device would take it.
inline int usable_block_frames(int stored) {
    return stored >= MIN_BLOCK_FRAMES && stored <= MAX_BLOCK_FRAMES ? stored : DEFAULT_BLOCK_FRAMES;
}

// Values below 1 count as 1.
inline int usable_voice_limit(int stored) {
    return std::clamp(stored, 1, MAX_VOICE_LIMIT);
}

// A bus volume in percent as a gain, 0 to 1.
inline double volume_gain(int percent) {
    return std::clamp(percent, 0, 100) / 100.0;
}

// The microphone's gain, 0 to 1.
inline double usable_mic_gain(double stored) {
    return std::clamp(stored, 0.0, 1.0);
}

}  // namespace quorvel
