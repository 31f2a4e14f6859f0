#pragma once
// The Song Actions menu of the Application key: per-song actions for the selected track, built
// anew each time from the state (playing, queued, monitor, loop, cue points); and the two track
// dialogs of the Edit menu, Recently Played and Track Settings. UI thread only.
#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "audio/roles/previews.h"
#include "audio/roles/transport.h"
#include "core/media_library.h"

class QMenu;
class QWidget;

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
class LoudnessLevels;
class Config;
class Markers;
class MusicDeck;
class TrackListController;
struct DialogSeam;

class SongActions : public QObject {
    Q_OBJECT
  public:
    SongActions(EngineTransport& transport, EnginePreviews& previews, Config& config,
                MediaLibrary& library, Announcer& announcer, ActivityLog& log, MusicDeck& deck,
                TrackListController& tracks, Markers& markers, DialogSeam& seam, QWidget* window);

    // The Application key, Recently Played and Track Settings.
    void bind(CommandRegistry& commands);
    // Previews on the monitor start at the levelled gain, and Song Information tells the
    // measured loudness. `levels` must outlive the song actions.
    void use_levels(const LoudnessLevels& levels) { _levels = &levels; }

    // Builds and shows the menu for the selected track; runs the chosen item.
    void open();
    // The recently played tracks; the chosen one plays on the main output.
    void open_recently_played();
    // The selected track's settings; the playing track takes what was stored at once.
    void open_track_settings();

    // ---- the items' commands, each for one entry ----
    void play_on_main(const TrackEntry& entry);
    void play_on_monitor(const TrackEntry& entry);
    void stop_monitor();
    void add_to_next_queue(const TrackEntry& entry);
    void remove_from_next_queue(const TrackEntry& entry);
    void monitor_and_queue(const TrackEntry& entry);
    void open_next_queue();
    void open_play_queue();
    void show_song_information(const TrackEntry& entry);
    void set_cue(const TrackEntry& entry, const std::string& number);
    void preview_cue(const TrackEntry& entry, const std::string& number);
    void play_cue_on_main(const TrackEntry& entry, const std::string& number);
    void clear_cue(const TrackEntry& entry, const std::string& number);

  private:
    double _monitor_gain(const TrackEntry& entry) const;
    std::optional<double> _cue_position(const TrackEntry& entry, const std::string& number) const;

    EngineTransport& _transport;
    EnginePreviews& _previews;
    Config& _config;
    MediaLibrary& _library;
    Announcer& _announcer;
    ActivityLog& _log;
    MusicDeck& _deck;
    TrackListController& _tracks;
    Markers& _markers;
    const LoudnessLevels* _levels = nullptr;
    DialogSeam& _seam;
    QWidget* _window;  // not owned
};

}  // namespace quorvel
