#include "loudness_levels.h"

#include <utility>

#include "core/config.h"
#include "core/media_library.h"

namespace quorvel {

LoudnessLevels::LoudnessLevels(Config& config, const MediaLibrary& library,
                               std::filesystem::path cache_file,
                               std::chrono::milliseconds start_delay, QObject* parent)
    : QObject(parent),
      _config(config),
      _library(library),
      _cache(std::make_shared<LoudnessCache>(std::move(cache_file))),
      _analyser(_cache, start_delay) {}

void LoudnessLevels::drain_reports() {
    _analyser.drain();
}

void LoudnessLevels::measure_all(const std::vector<std::string>& effects) {
    std::vector<std::string> paths;
    paths.reserve(_library.tracks().size() + effects.size());
    for (const TrackEntry& entry : _library.tracks()) paths.push_back(entry.path);
    // Effects go in behind the library tracks; a file that is in both lists is passed twice.
    paths.insert(paths.end(), effects.begin(), effects.end());
    _analyser.enqueue_all(paths);
}

void LoudnessLevels::measure_soon(const std::string& path) {
    _analyser.enqueue(path, LoudnessAnalyser::Priority::first);
}

double LoudnessLevels::track_gain(const std::string& path) const {
    return _gain(path, LoudnessTarget::track);
}

double LoudnessLevels::effect_gain(const std::string& path) const {
    return _gain(path, LoudnessTarget::effect);
}

std::optional<Loudness> LoudnessLevels::measured(const std::string& path) const {
    return _analyser.latest(path);
}

std::optional<CuePoints> LoudnessLevels::cues(const std::string& path) const {
    return _analyser.latest_cues(path);
}

double LoudnessLevels::_gain(const std::string& path, LoudnessTarget target) const {
    // Read anew at each call, so a changed setting counts from the next start without this class
    // being told.
    const LoudnessSettings settings = LoudnessSettings::read(_config);
    if (!settings.enabled) return 1.0;
    return playback_gain(settings, _analyser.latest(path), target);
}

}  // namespace quorvel
