#pragma once
// The music deck as the performer drives it: starting tracks with their fades, the stops, pause,
// loop, pitch, the cue preview and its routing, the volumes, and what the engine reports back
// every 100 ms (a track that ended, a cue that ended, buffer underruns).
// The engine decides what plays; the deck keeps the window's view of it and says what happened.
// UI thread only.
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "audio/roles/devices.h"
#include "audio/roles/mixer.h"
#include "audio/roles/previews.h"
#include "audio/roles/routing.h"
#include "audio/roles/transport.h"
#include "core/media_library.h"
#include "ui/controllers/now_playing.h"
#include "ui/controllers/track_start.h"

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
class Config;
class DeckView;
class TrackListController;
struct EngineEvent;

class MusicDeck : public QObject {
    Q_OBJECT
  public:
    // Underruns counted before the first warning, and the least time between two warnings.
    static constexpr int UNDERRUN_THRESHOLD = 20;
    static constexpr double UNDERRUN_WARNING_INTERVAL = 30.0;
    // Enter on the track that plays restarts it only when pressed again within this time: long
    // enough to hear the warning and press again, short enough that a later press starts fresh.
    static constexpr double RESTART_CONFIRM_SECONDS = 5.0;
    // The panic key's fade, and how soon a second press stops at once.
    static constexpr double PANIC_FADE_SECONDS = 0.5;
    static constexpr double PANIC_REPEAT_SECONDS = 1.0;
    // Queued tracks the automatic advance tries after one that could not play, before it stops.
    static constexpr int ADVANCE_ATTEMPTS = 3;

    using Clock = std::function<double()>;  // monotonic seconds
    // The linear gain a file starts at (loudness levelling); without one every file plays as is.
    using GainOf = std::function<double(const std::string& path)>;
    // The cue points the analysis found in a file (nothing until it is analysed), and a request
    // to analyse a file before the background queue.
    using CuesOf = std::function<std::optional<CuePoints>(const std::string& path)>;
    using AnalyseSoon = std::function<void(const std::string& path)>;
    // How often a track started before its file was analysed looks for its cue points.
    static constexpr double LATE_CUES_INTERVAL = 0.5;

    MusicDeck(EngineDevices& devices, EngineMixer& mixer, EngineTransport& transport,
              EnginePreviews& previews, Config& config, MediaLibrary& library, Announcer& announcer,
              ActivityLog& log, DeckView& view, TrackListController& tracks, QObject* parent);

    // The transport, volume and pitch keys, the cue preview and its routing (the Cue Routing
    // items are checked by the stored mode), and the three stops.
    void bind(CommandRegistry& commands);

    // ---- commands ----
    void play_selected();
    void play_path(const std::string& path);
    void stop_music();
    void fade_stop_music();
    void reverb_stop_music();
    void toggle_pause();
    void queue_selected();
    // Starts the next queued track now, as the end of the playing one would.
    void play_next();
    void toggle_loop();
    void toggle_cue();
    void cycle_routing();
    void set_routing(RoutingMode mode);
    void change_pitch(int direction);
    void change_volume(int step);
    void stop_everything();
    void emergency_stop();
    // The panic key: everything fades out fast; a second press soon after stops at once.
    void panic();
    // When the main track ends the queue waits; pressed again, it goes on as usual.
    void toggle_stop_after();
    bool stop_after() const { return _stop_after; }
    // Elapsed and remaining time of the main track.
    void announce_time();

    // ---- what the engine reports ----
    // Drains the engine's events itself (tests); the window hands them over with take_events.
    void poll();
    void take_events(const std::vector<EngineEvent>& events);
    void handle_event(const EngineEvent& event);
    void check_underruns();
    void set_clock(Clock clock) { _clock = std::move(clock); }
    void set_gain(GainOf gain) { _gain = std::move(gain); }
    void set_analysis(CuesOf cues, AnalyseSoon soon) {
        _cues = std::move(cues);
        _analyse_soon = std::move(soon);
    }
    // Segues on (the setting, or the automation running the station) and the analysis there to
    // give cue points.
    bool segues_on() const;
    void set_segues_forced(bool on) { _segues_forced = on; }

    // The automation's say in what the queue plays next: a path to take out of either queue and
    // start, or nothing for the queues' own order. With `hold` the advance starts nothing yet (a
    // post comes in moments and starts its own track); Play Next still starts the path.
    struct NextChoice {
        std::optional<std::string> path;
        bool hold = false;
    };
    using ChooseNext = std::function<NextChoice()>;
    void set_choose_next(ChooseNext choose) { _choose_next = std::move(choose); }
    // The stop after this track, as F4 sets it, without a word (the automation's stop points).
    void set_stop_after(bool on) { _set_stop_after(on); }

    // Seconds of the defaults, 0 while they are off.
    double default_fade_in() const;
    double default_fade_out() const;

    // Starts `entry` on the main output with the fades its reason calls for (`cue_position` for a
    // cue on main). On success the deck's view follows the new track and it is recorded as
    // played; on an engine error that error is spoken and nothing changes. The caller says the
    // rest.
    bool start_track(const TrackEntry& entry, StartReason reason,
                     std::optional<double> cue_position = std::nullopt);

    // The library entry of the main track, if it is listed.
    std::optional<TrackEntry> playing_entry() const { return _playing_entry(); }
    // The track selected in the list; "No track selected." is said when there is none.
    std::optional<TrackEntry> selected_track();
    // How `entry` would start if the queue moved on to it now (its cue points as the analysis
    // has them, while segues are on).
    TrackPlan plan_for_queue(const TrackEntry& entry) const;
    // Something else takes the air at a set moment (the hard post): the main track fades out
    // over `seconds`, says nothing when it has gone, and gives way to no segue meanwhile.
    void give_way(double seconds);
    bool giving_way() const { return _giving_way; }
    // The main track, its position and the time it has left.
    NowPlaying now_playing() const;

    double pitch() const { return _pitch; }
    bool paused() const { return _paused; }
    bool loop_enabled() const { return _loop_enabled; }
    bool cue_active() const { return _cue_active; }
    bool fade_stop_pending() const { return _fade_stop_pending; }

  private:
    // Starts queued tracks after the main one ended (or failed) until one starts, at most
    // ADVANCE_ATTEMPTS failures in a row; `said` holds what went wrong so far, spoken with the
    // outcome in one announcement.
    void _advance(QStringList said, StartReason reason = StartReason::advance);
    // The main track reached its segue point: the next queued track starts over its ending.
    void _segue(const EngineEvent& event);
    // A track started before its file was analysed takes its segue and cue-out once known.
    void _apply_late_cues();
    // The next tracks to play, analysed before the background queue.
    void _analyse_next();
    void _set_stop_after(bool on);
    // start_track without the sentence: what went wrong, or nothing.
    std::optional<std::string> _start(const TrackEntry& entry, StartReason reason,
                                      std::optional<double> cue_position = std::nullopt);
    // The library entry of the engine's main voice, if it is listed.
    std::optional<TrackEntry> _playing_entry() const;
    bool _is_playing() const;
    void _reset_now_playing();

    EngineDevices& _devices;
    EngineMixer& _mixer;
    EngineTransport& _transport;
    EnginePreviews& _previews;
    Config& _config;
    MediaLibrary& _library;
    Announcer& _announcer;
    ActivityLog& _log;
    DeckView& _view;
    TrackListController& _tracks;
    Clock _clock;
    GainOf _gain;
    CuesOf _cues;
    AnalyseSoon _analyse_soon;
    // How the main track (by its serial) gives way at its segue point.
    SegueExit _exit;
    std::uint64_t _exit_serial = 0;
    // The main track whose cue points were looked for, and when last.
    std::uint64_t _late_cues_serial = 0;
    double _late_cues_looked = -1e300;

    bool _paused = false;
    double _pitch = 0.0;
    bool _loop_enabled = false;
    bool _cue_active = false;
    bool _fade_stop_pending = false;
    bool _stop_after = false;
    bool _giving_way = false;
    bool _segues_forced = false;
    ChooseNext _choose_next;
    // Failures of the automatic advance since a track last started well.
    int _advance_failures = 0;
    std::optional<double> _last_underrun_warn;
    std::optional<double> _last_panic;
    // The first Enter on the playing track: when, and which file.
    std::optional<std::pair<double, std::string>> _restart_asked;
};

// The cue routing mode the settings hold.
RoutingMode stored_routing(const Config& config);

// "0 semitones", "minus 3 semitones", "2 semitones": the pitch to the nearest tenth, spoken by the
// whole-number part of its size.
QString format_pitch(double semitones);

}  // namespace quorvel
