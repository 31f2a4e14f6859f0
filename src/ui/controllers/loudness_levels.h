#pragma once
// Loudness levelling as the interface uses it: every library track and assigned effect is
// measured in the background (new ones first, the rest after the first minute), the results are
// kept in the data folder's loudness.json, and each track, preview and effect starts at the gain
// the loudness settings give it. A gain is taken at a start and kept for that play, so a
// measurement that arrives while a track plays changes nothing until its next start.
// UI thread only; the measuring runs on the analyser's own thread.
#include <QObject>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/media/loudness_analyser.h"
#include "core/cue_points.h"
#include "core/loudness.h"
#include "core/loudness_cache.h"

namespace quorvel {

class Config;
class MediaLibrary;

class LoudnessLevels : public QObject {
    Q_OBJECT
  public:
    // `cache_file` is normally loudness.json beside the settings file.
    LoudnessLevels(Config& config, const MediaLibrary& library, std::filesystem::path cache_file,
                   std::chrono::milliseconds start_delay = LoudnessAnalyser::DEFAULT_START_DELAY,
                   QObject* parent = nullptr);

    // Queues every library track and `effects` for a look, behind anything asked for first.
    void measure_all(const std::vector<std::string>& effects);
    // A file just added or assigned: measured before the background queue.
    void measure_soon(const std::string& path);
    // Nothing here needs the analyser's reports (a start asks for the latest measurement), but
    // they must not pile up over a long show: the window drops them every DRAIN_TICKS ticks.
    static constexpr int DRAIN_TICKS = 50;
    void drain_reports();

    // Linear gains for a start now: 1 while levelling is off or the file is not measured yet.
    double track_gain(const std::string& path) const;
    double effect_gain(const std::string& path) const;
    // The last measurement of `path`, from memory.
    std::optional<Loudness> measured(const std::string& path) const;
    // The cue points found in `path`, from memory; nothing until it is analysed, and for silence.
    std::optional<CuePoints> cues(const std::string& path) const;
    // Files still waiting to be looked at.
    std::size_t pending() const { return _analyser.pending(); }
    // The shutdown: the analysis ends while the rest of the program does.
    void stop_soon() { _analyser.request_stop(); }

  private:
    double _gain(const std::string& path, LoudnessTarget target) const;

    Config& _config;
    const MediaLibrary& _library;
    std::shared_ptr<LoudnessCache> _cache;
    LoudnessAnalyser _analyser;  // after the cache it writes to
};

}  // namespace quorvel
