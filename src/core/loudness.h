#pragma once
// Loudness of one file by EBU R128 and the playback gain that brings it to a target.
// Plain values and pure functions: any thread.
#include <optional>
#include <string>

#include "core/setting_keys.h"

namespace quorvel {

class Config;

struct Loudness {
    // Gated integrated loudness in LUFS; minus infinity for silence or a sound shorter than one
    // 400 ms block, which have no integrated loudness.
    double integrated_lufs = 0.0;
    // Loudness range in LU (0 for short or steady sounds).
    double range_lu = 0.0;
    // Highest true (inter-sample) peak of any channel, in dBTP; minus infinity for silence.
    double true_peak_dbtp = 0.0;

    bool operator==(const Loudness&) const = default;
};

// The most a quiet file is raised: beyond it the noise floor comes up with the music.
inline constexpr double MAX_BOOST_DB = 12.0;
// The integrated loudness a real measurement can give: the absolute gate of EBU R128 below, a
// full-scale square wave above.
inline constexpr double LOWEST_PLAUSIBLE_LUFS = -70.0;
inline constexpr double HIGHEST_PLAUSIBLE_LUFS = 6.0;

// The gain in dB that plays `measured` at `target_lufs`, lowered where needed so that its true
// peak plus the gain stays at or under `ceiling_dbtp`, and never above MAX_BOOST_DB. Unmeasured
// and silent files, and measurements no real sound gives, play at 0 dB.
double gain_db(const std::optional<Loudness>& measured, double target_lufs, double ceiling_dbtp);

// The Song Information line: "Loudness: −14.2 LUFS. True peak: −0.3 dBTP." (a true minus sign,
// tenths), "Loudness: not measured yet." without a measurement, "Loudness: silent." for
// silence, and "Loudness: too short to measure. True peak: ..." for a sound shorter than one
// 400 ms block.
std::string loudness_information(const std::optional<Loudness>& measured);

// 10^(dB/20).
double db_to_linear(double db);

// The loudness settings as read, with their defaults.
struct LoudnessSettings {
    bool enabled = keys::loudness::enabled.fallback;
    double track_target = keys::loudness::track_target.fallback;
    // The same target as the tracks (see the key): an effect fired between tracks then sounds as
    // loud as the music, and over a track the ducking already lowers the music under it.
    double effect_target = keys::loudness::effect_target.fallback;
    double ceiling = keys::loudness::ceiling.fallback;

    static LoudnessSettings read(const Config& config);
};

// Linear gain for a voice: 1 while levelling is off, else the gain towards the track or effect
// target.
enum class LoudnessTarget { track, effect };
double playback_gain(const LoudnessSettings& settings, const std::optional<Loudness>& measured,
                     LoudnessTarget target);

}  // namespace quorvel
