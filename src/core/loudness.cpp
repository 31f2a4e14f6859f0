#include "core/loudness.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/config.h"
#include "core/setting_keys.h"

namespace quorvel {

double gain_db(const std::optional<Loudness>& measured, double target_lufs, double ceiling_dbtp) {
    // A measurement that no real sound gives (a damaged cache, say) plays as it is: without a
    // finite true peak nothing keeps the boost under the ceiling.
    if (!measured || !std::isfinite(target_lufs) || !std::isfinite(ceiling_dbtp) ||
        !std::isfinite(measured->integrated_lufs) || !std::isfinite(measured->true_peak_dbtp) ||
        measured->integrated_lufs < LOWEST_PLAUSIBLE_LUFS ||
        measured->integrated_lufs > HIGHEST_PLAUSIBLE_LUFS)
        return 0.0;
    double gain = target_lufs - measured->integrated_lufs;
    gain = std::min(gain, ceiling_dbtp - measured->true_peak_dbtp);
    return std::min(gain, MAX_BOOST_DB);
}

namespace {

// One decimal with a true minus sign, as a screen reader says "minus" for it; never "−0.0".
std::string tenths(double value) {
    const double rounded = std::round(value * 10.0) / 10.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::fabs(rounded));
    return (rounded < 0.0 ? "\u2212" : "") + std::string(text);
}

}  // namespace

std::string loudness_information(const std::optional<Loudness>& measured) {
    if (!measured) return "Loudness: not measured yet.";
    const bool has_peak = std::isfinite(measured->true_peak_dbtp);
    if (!has_peak) return "Loudness: silent.";
    const std::string peak = "True peak: " + tenths(measured->true_peak_dbtp) + " dBTP.";
    if (!std::isfinite(measured->integrated_lufs)) return "Loudness: too short to measure. " + peak;
    return "Loudness: " + tenths(measured->integrated_lufs) + " LUFS. " + peak;
}

double db_to_linear(double db) {
    return std::pow(10.0, db / 20.0);
}

LoudnessSettings LoudnessSettings::read(const Config& config) {
    LoudnessSettings s;
    s.enabled = config.read(keys::loudness::enabled);
    s.track_target = config.read(keys::loudness::track_target);
    s.effect_target = config.read(keys::loudness::effect_target);
    s.ceiling = config.read(keys::loudness::ceiling);
    return s;
}

double playback_gain(const LoudnessSettings& settings, const std::optional<Loudness>& measured,
                     LoudnessTarget target) {
    if (!settings.enabled) return 1.0;
    const double goal =
        target == LoudnessTarget::track ? settings.track_target : settings.effect_target;
    return db_to_linear(gain_db(measured, goal, settings.ceiling));
}

}  // namespace quorvel
