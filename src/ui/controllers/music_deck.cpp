#include "music_deck.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "audio/media/file_check.h"
#include "audio/roles/devices.h"
#include "audio/roles/mixer.h"
#include "audio/roles/previews.h"
#include "audio/roles/routing.h"
#include "audio/roles/transport.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "core/media_library.h"
#include "core/printable.h"
#include "core/time_format.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/track_list.h"
#include "ui/panels/deck_view.h"
#include "ui/sentence.h"

namespace quorvel {

namespace {

constexpr double REVERB_TAIL_TIME = 0.8;

const QString NO_MUSIC = QStringLiteral("No music is playing.");

// Never asked of the disk on this thread: a stalled disk would freeze the window.
bool is_missing(const std::string& path) {
    // Only a definite "absent" counts as missing. With any other answer the start goes ahead and
    // the engine has the last word.
    return check_media_file(path) == FileCheck::absent;
}

QString name_of(const TrackEntry& entry) {
    return QString::fromStdString(entry.name);
}

// The ending for a counted noun: 1 gives "1 track", while 0 and 3 give "0 tracks" and "3 tracks".
QString plural(std::size_t n) {
    return n == 1 ? QString() : QStringLiteral("s");
}

// A steady clock does not jump when the system time is changed. Its starting point is arbitrary,
// so only differences between two readings mean anything.
double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The setting is the one place the routing is kept; commands and check marks read it here instead
// of holding a copy.
RoutingMode stored_routing(const Config& config) {
    return routing_mode(config.read(keys::cue::routing));
}

QString format_pitch(double semitones) {
    const double tenth = std::round(semitones * 10.0) / 10.0;
    if (tenth == 0.0) return QStringLiteral("0 semitones");
    const QString whole = QString::number(static_cast<long long>(std::trunc(std::fabs(tenth))));
    if (tenth < 0.0) return fill("minus {0} semitones", {whole});
    return fill("{0} semitones", {whole});
}

MusicDeck::MusicDeck(EngineDevices& devices, EngineMixer& mixer, EngineTransport& transport,
                     EnginePreviews& previews, Config& config, MediaLibrary& library,
                     Announcer& announcer, ActivityLog& log, DeckView& view,
                     TrackListController& tracks, QObject* parent)
    : QObject(parent),
      _devices(devices),
      _mixer(mixer),
      _transport(transport),
      _previews(previews),
      _config(config),
      _library(library),
      _announcer(announcer),
      _log(log),
      _view(view),
      _tracks(tracks),
      _clock(monotonic_seconds) {}

void MusicDeck::bind(CommandRegistry& c) {
    c.bind(CommandId::play_selected, [this] { play_selected(); });
    c.bind(CommandId::stop_music, [this] { stop_music(); });
    c.bind(CommandId::fade_stop_music, [this] { fade_stop_music(); });
    c.bind(CommandId::reverb_stop_music, [this] { reverb_stop_music(); });
    c.bind(CommandId::queue_selected, [this] { queue_selected(); });
    c.bind(CommandId::play_next, [this] { play_next(); });
    c.bind(CommandId::toggle_loop, [this] { toggle_loop(); });
    c.bind(CommandId::toggle_cue, [this] { toggle_cue(); });
    c.bind(CommandId::announce_time, [this] { announce_time(); });
    for (const auto& [id, mode] : ROUTING_ITEMS) {
        c.bind(id, [this, mode] { set_routing(mode); });
        // Comparing with the stored mode means that a change made by `cycle_routing` shows in the
        // menu too, without the items being told.
        c.bind_checked(id, [this, mode] { return stored_routing(_config) == mode; });
    }
    c.bind(CommandId::cycle_routing, [this] { cycle_routing(); });
    c.bind(CommandId::stop_everything, [this] { stop_everything(); });
    c.bind(CommandId::emergency_stop, [this] { emergency_stop(); });
    c.bind(CommandId::panic, [this] { panic(); });
    c.bind(CommandId::stop_after_track, [this] { toggle_stop_after(); });
    c.bind_checked(CommandId::stop_after_track, [this] { return _stop_after; });
    c.bind(CommandId::toggle_pause, [this] { toggle_pause(); });
    c.bind(CommandId::music_volume_down, [this] { change_volume(-1); });
    c.bind(CommandId::music_volume_up, [this] { change_volume(+1); });
    c.bind(CommandId::pitch_up, [this] { change_pitch(+1); });
    c.bind(CommandId::pitch_down, [this] { change_pitch(-1); });
}

// ---- helpers ----

bool MusicDeck::_is_playing() const {
    // Asked of the engine at each call: a track can end before its event has been handled here.
    return _transport.is_playing();
}

std::optional<TrackEntry> MusicDeck::_playing_entry() const {
    return main_track_entry(_transport.main_track(), _library);
}

void MusicDeck::_reset_now_playing() {
    _view.set_now_playing(std::nullopt);
}

// Zero stands for no fade, both when the default is switched off and when the stored number is
// negative: -2 becomes 0.
double MusicDeck::default_fade_in() const {
    if (!_config.read(keys::music::default_fade_in_enabled)) return 0.0;
    return std::max(0.0, _config.read(keys::music::default_fade_in));
}

double MusicDeck::default_fade_out() const {
    if (!_config.read(keys::music::default_fade_out_enabled)) return 0.0;
    return std::max(0.0, _config.read(keys::music::default_fade_out));
}

// ---- starting tracks ----

bool MusicDeck::start_track(const TrackEntry& entry, StartReason reason,
                            std::optional<double> cue_position) {
    // The speaking form of `_start`. `_advance` calls `_start` directly because it has to put a
    // problem into a longer sentence of its own.
    if (auto problem = _start(entry, reason, cue_position)) {
        _announcer.announce(QString::fromStdString(*problem));
        return false;
    }
    return true;
}

std::optional<std::string> MusicDeck::_start(const TrackEntry& entry, StartReason reason,
                                             std::optional<double> cue_position) {
    StartSituation situation{
        .reason = reason,
        .entry = entry,
        .loop = _loop_enabled,
        .cue_position = cue_position,
        .defaults = {.fade_in = default_fade_in(),
                     .fade_out = default_fade_out(),
                     .crossfade = _config.read(keys::music::crossfade_duration)}};
    if (reason == StartReason::forced_next) {
        if (auto outgoing = _playing_entry()) situation.outgoing_fade_out = outgoing->fade_out;
    }
    if (segues_on()) situation.cues = _cues(entry.path);
    if (reason == StartReason::segue) situation.outgoing_exit = _exit;
    TrackPlan plan = plan_track(situation);
    MusicStart& start = plan.start;
    if (_gain) start.gain = _gain(entry.path);
    if (auto problem = _transport.start_music(entry.path, start)) return problem;
    _exit = plan.exit;
    _exit_serial = _transport.status().main_serial;
    // Its cue points are known, or looked for as the track plays.
    _late_cues_serial = situation.cues || !segues_on() ? _exit_serial : 0;
    if (_analyse_soon && !situation.cues) _analyse_soon(entry.path);
    _analyse_next();
    _last_panic.reset();  // a panic key pressed after this is a new panic
    _giving_way = false;
    _pitch = 0.0;
    _paused = false;
    _fade_stop_pending = false;
    _view.set_now_playing(name_of(entry));
    _library.record_played(entry);
    return std::nullopt;
}

std::optional<TrackEntry> MusicDeck::selected_track() {
    return _tracks.selected_entry();
}

TrackPlan MusicDeck::plan_for_queue(const TrackEntry& entry) const {
    StartSituation situation{
        .reason = StartReason::advance,
        .entry = entry,
        .loop = _loop_enabled,
        .defaults = {.fade_in = default_fade_in(),
                     .fade_out = default_fade_out(),
                     .crossfade = _config.read(keys::music::crossfade_duration)}};
    if (segues_on()) situation.cues = _cues(entry.path);
    return plan_track(situation);
}

void MusicDeck::give_way(double seconds) {
    if (!_is_playing()) return;
    _giving_way = true;
    _transport.fade_out_music(seconds);
}

bool MusicDeck::segues_on() const {
    return _cues && (_segues_forced || _config.read(keys::segues::enabled));
}

void MusicDeck::_analyse_next() {
    if (!_analyse_soon) return;
    // The tracks after the next one are analysed by the time they come up.
    constexpr std::size_t AHEAD = 2;
    std::size_t asked = 0;
    for (const auto* queue : {&_library.next_queue(), &_library.queue()}) {
        for (const std::string& path : *queue) {
            if (asked++ == AHEAD) return;
            _analyse_soon(path);
        }
    }
}

void MusicDeck::_apply_late_cues() {
    if (!segues_on() || _loop_enabled) return;
    const double now = _clock();
    if (now - _late_cues_looked < LATE_CUES_INTERVAL) return;
    const EngineStatus status = _transport.status();
    if (!status.playing || status.main_serial == _late_cues_serial) return;
    _late_cues_looked = now;
    const auto entry = _playing_entry();
    if (!entry) {
        _late_cues_serial = status.main_serial;
        return;
    }
    const auto cues = _cues(entry->path);
    if (!cues) return;  // not analysed yet: looked for again
    _late_cues_serial = status.main_serial;
    const TrackPlan plan =
        plan_track({.reason = StartReason::advance,
                    .entry = *entry,
                    .defaults = {.crossfade = _config.read(keys::music::crossfade_duration)},
                    .cues = cues});
    _transport.set_segue(plan.start.segue_at, plan.start.end_at);
    _exit = plan.exit;
    _exit_serial = status.main_serial;
}

void MusicDeck::play_next() {
    // The performer's own press plays what the automation has next, even a post held for.
    std::optional<TrackEntry> next;
    if (_choose_next) {
        if (const auto path = _choose_next().path) {
            _library.queue_take(QueueKind::next, *path);
            _library.queue_take(QueueKind::play, *path);
            next = _library.find_entry(*path);
        }
    }
    if (!next) next = _library.queue_next();
    if (!next) {
        _announcer.announce(QStringLiteral("Nothing queued."));
        return;
    }
    const bool playing = _is_playing();
    if (!start_track(*next, playing ? StartReason::forced_next : StartReason::play)) {
        _tracks.refresh_queue_status();
        return;
    }
    _log.write("Playing: " + printable(next->name));
    _tracks.refresh_queue_status();
    _announcer.announce(fill("Playing: {0}.", {name_of(*next)}));
}

void MusicDeck::play_selected() {
    const auto entry = _tracks.selected_entry();
    if (!entry) return;
    // Enter on the track that is on air would restart it in front of the audience: the first
    // press only says so.
    if (_is_playing() && is_main_track(_transport.main_track(), entry->path)) {
        const double now = _clock();
        // The second press has to be for the same file and inside the time limit, the limit itself
        // included. A press that comes too late, or for another file, counts as a first press
        // again and restarts the wait.
        const bool asked = _restart_asked && same_file(_restart_asked->second, entry->path) &&
                           now - _restart_asked->first <= RESTART_CONFIRM_SECONDS;
        if (!asked) {
            _restart_asked = std::make_pair(now, entry->path);
            _announcer.announce(fill("{0} is already playing. Press Enter again to restart it.",
                                     {name_of(*entry)}));
            return;
        }
    }
    // The question is used up by the press that answers it, or dropped when a different track is
    // played, so it cannot confirm a later restart.
    _restart_asked.reset();
    play_path(entry->path);
}

void MusicDeck::play_path(const std::string& path) {
    std::optional<TrackEntry> entry = _library.find_entry(path);
    if (!entry) entry = _library.add(path);  // listed from the next rebuild on
    if (is_missing(path)) {
        _announcer.announce(fill("The audio file was not found: {0}", {name_of(*entry)}));
        return;
    }
    // `start_track` has already said what went wrong, so a failed start adds no log line or second
    // announcement here.
    if (!start_track(*entry, _is_playing() ? StartReason::forced_next : StartReason::play)) return;
    _log.write("Playing: " + printable(entry->name));
    _announcer.announce(fill("Playing: {0}.", {name_of(*entry)}));
}

// ---- stops ----

void MusicDeck::stop_music() {
    if (!_is_playing()) {
        _announcer.announce(NO_MUSIC);
        return;
    }
    // The request was meant for the track being stopped; left on, it would hold up the queue after
    // a later track.
    _set_stop_after(false);
    _transport.stop_music();
    _paused = false;
    _reset_now_playing();
    _log.write("Music stopped");
    _announcer.announce(QStringLiteral("Music stopped."));
}

void MusicDeck::fade_stop_music() {
    if (!_is_playing()) {
        _announcer.announce(NO_MUSIC);
        return;
    }
    // The first positive value wins: the track's own fade-out, then the setting, then one second.
    // With a track value of 0 and a setting of 3 the fade takes 3 seconds; with both at 0 it takes
    // 1.
    double duration = 0.0;
    if (auto entry = _playing_entry(); entry && entry->fade_out > 0.0) duration = entry->fade_out;
    if (duration <= 0.0) duration = _config.read(keys::music::fade_stop_duration);
    if (duration <= 0.0) duration = 1.0;
    _transport.fade_out_music(duration);
    // The track is still sounding, so the label stays for now. When the engine reports the end,
    // `handle_event` clears the label and uses this flag to say "Music stopped." once.
    _fade_stop_pending = true;
    _log.write("Music fade-out initiated");
    _announcer.announce(QStringLiteral("Music fading out."));
}

void MusicDeck::reverb_stop_music() {
    if (!_is_playing()) {
        _announcer.announce(NO_MUSIC);
        return;
    }
    _set_stop_after(false);
    _transport.reverb_stop_music(REVERB_TAIL_TIME);
    _paused = false;
    _reset_now_playing();
    _log.write("Music reverb stop initiated");
    _announcer.announce(QStringLiteral("Music stopped with reverb tail."));
}

void MusicDeck::stop_everything() {
    // Noted before the stop, after which the engine would no longer report a playing track.
    const bool playing = _is_playing();
    _set_stop_after(false);
    _transport.stop_music();
    _mixer.stop_all_sfx();
    if (playing) _reset_now_playing();
    _log.write("Stopped everything");
    _announcer.announce(QStringLiteral("All playback stopped."));
}

void MusicDeck::emergency_stop() {
    _mixer.emergency_stop();
    _reset_now_playing();
    _set_stop_after(false);
    // The next panic press starts with a fade again instead of counting as a repeat of the one
    // before this stop.
    _last_panic.reset();
    _view.set_queue_status(0);  // the queues stay; the label shows them at its next refresh
    _cue_active = false;
    _loop_enabled = false;
    _paused = false;
    _pitch = 0.0;
    _log.write("EMERGENCY STOP: all audio stopped");
    _announcer.announce(QStringLiteral("Emergency stop. All audio stopped."));
}

// The first press fades everything out; a second one within the limit, the limit itself included,
// cuts the sound at once. After that time, or once a track has been started in between, a press
// counts as a first one again.
void MusicDeck::panic() {
    const double now = _clock();
    if (_last_panic && now - *_last_panic <= PANIC_REPEAT_SECONDS) {
        emergency_stop();
        return;
    }
    // Recorded before the fade begins, so the time allowed for a second press runs from the key
    // press.
    _last_panic = now;
    _mixer.fade_out_everything(PANIC_FADE_SECONDS);
    // The fades end the voices as stops by the user: nothing more is said when they end.
    _fade_stop_pending = false;
    _cue_active = false;
    _paused = false;
    _set_stop_after(false);
    _reset_now_playing();
    _log.write("Panic: all audio fading out");
    _announcer.announce(QStringLiteral("All audio fading out."));
}

// Changes to the flag go through here so that the view shows the same state.
void MusicDeck::_set_stop_after(bool on) {
    _stop_after = on;
    _view.set_stop_after(on);
}

// Works without music too: a start does not clear the request, so it then applies to the next
// track that ends by itself.
void MusicDeck::toggle_stop_after() {
    _set_stop_after(!_stop_after);
    _log.write(_stop_after ? "Stop after this track: on" : "Stop after this track: off");
    _announcer.announce(_stop_after ? QStringLiteral("Stop after this track on.")
                                    : QStringLiteral("Stop after this track off."));
}

// ---- transport ----

void MusicDeck::toggle_pause() {
    if (!_is_playing()) {
        // Drops a pause left over from a track that has ended, so the first press on the next one
        // pauses it rather than resuming.
        _paused = false;
        _announcer.announce(NO_MUSIC);
        return;
    }
    _paused = !_paused;
    _transport.set_paused(_paused);
    _announcer.announce(_paused ? QStringLiteral("Paused.") : QStringLiteral("Resumed."));
}

void MusicDeck::queue_selected() {
    auto entry = _tracks.selected_entry();
    if (!entry) return;
    if (_library.queue_add(entry->path)) {
        if (_analyse_soon) _analyse_soon(entry->path);
        _log.write("Queued: " + printable(entry->name));
        _tracks.refresh_queue_status();
        _announcer.announce(fill("{0} queued as next.", {name_of(*entry)}));
    } else {
        _announcer.announce(fill("{0} is already in the queue.", {name_of(*entry)}));
    }
}

void MusicDeck::toggle_loop() {
    _loop_enabled = !_loop_enabled;
    // Applies to the track that is playing now; later ones get the flag through the situation
    // built in `_start`.
    _transport.set_loop(_loop_enabled);
    _log.write(_loop_enabled ? "Loop enabled" : "Loop disabled");
    _announcer.announce(_loop_enabled ? QStringLiteral("Loop enabled.")
                                      : QStringLiteral("Loop disabled."));
}

// `direction` is +1 or -1 and is multiplied by the configured step. The limits are signed offsets
// from the original pitch, so four semitones down is a lower limit of -4.
void MusicDeck::change_pitch(int direction) {
    if (!_is_playing()) {
        _announcer.announce(NO_MUSIC);
        return;
    }
    const double step = _config.read(keys::music::pitch_step);
    const double lowest = _config.read(keys::music::max_pitch_down);
    const double highest = _config.read(keys::music::max_pitch_up);
    // A hand-edited pair in the wrong order must not make the clamp undefined.
    const double pitch =
        std::clamp(_pitch + direction * step, std::min(lowest, highest), std::max(lowest, highest));
    // The clamp gave back the old value, so there is no room left. From 2.5 with a step of 1 and a
    // limit of 3, the first press sets 3 and the next one ends here.
    if (pitch == _pitch) {
        _announcer.announce(
            fill("Pitch is already at its {0} limit: {1}.",
                 {direction > 0 ? QStringLiteral("maximum") : QStringLiteral("minimum"),
                  format_pitch(pitch)}));
        return;
    }
    _pitch = pitch;
    _transport.set_pitch(pitch);
    QString sentence = fill("Pitch: {0}.", {format_pitch(pitch)});
    if (pitch < _config.read(keys::music::pitch_fade_threshold)) {
        sentence += QStringLiteral(" Volume is decreasing.");
    }
    _announcer.announce(sentence);
}

void MusicDeck::change_volume(int step) {
    // The mixer returns the volume it actually took. That value is stored and spoken, not the
    // requested sum, so the setting matches what is heard.
    const int volume = _mixer.set_music_volume(_mixer.music_volume() + step);
    _config.set(keys::music::volume, volume);
    _config.save();
    _announcer.announce(fill("Music volume: {0} percent.", {QString::number(volume)}));
}

NowPlaying MusicDeck::now_playing() const {
    const EngineStatus status = _transport.status();
    NowPlaying now;
    now.playing = status.playing;
    now.paused = status.paused;
    now.length = status.main_length;
    now.position = status.main_position;
    now.rate = std::pow(2.0, _pitch / 12.0);
    if (!status.playing) return now;
    if (!status.loop) now.end = status.main_end;
    // A segue happens only while the queue would go on.
    const bool goes_on = !_library.next_queue().empty() || !_library.queue().empty();
    if (segues_on() && goes_on && !_stop_after && !status.loop) now.segue = status.main_segue;
    if (const auto entry = _playing_entry()) {
        now.title = QString::fromStdString(entry->name);
    } else if (status.main) {
        now.title = QString::fromStdString(status.main->path.stem().string());
    }
    return now;
}

void MusicDeck::announce_time() {
    const NowPlaying now = now_playing();
    if (!now.playing) {
        _announcer.announce(NO_MUSIC);
        return;
    }
    const QString elapsed = qs(format_time(now.position));
    // Time left as it will pass at the current pitch, which plays the file faster or slower.
    const std::optional<double> left = now.time_left();
    if (!left) {
        _announcer.announce(fill("{0} elapsed.", {elapsed}));
        return;
    }
    const QString length = qs(format_time(*now.length));
    if (const auto segue = now.time_to_segue(); segue && !now.paused) {
        _announcer.announce(
            fill("{0} of {1}, segue in {2}.", {elapsed, length, qs(format_time(*segue))}));
        return;
    }
    const QString remaining = qs(format_time(*left));
    if (now.paused) {
        _announcer.announce(fill("Paused at {0} of {1}, {2} left.", {elapsed, length, remaining}));
    } else {
        _announcer.announce(fill("{0} of {1}, {2} left.", {elapsed, length, remaining}));
    }
}

// ---- cue preview and routing ----

void MusicDeck::toggle_cue() {
    // Switching off comes first and needs no selection, so a running preview can be ended from an
    // empty list.
    if (_cue_active) {
        _previews.stop_cue();
        _cue_active = false;
        _log.write("Cue preview off");
        _announcer.announce(QStringLiteral("Cue preview off."));
        return;
    }
    auto entry = _tracks.selected_entry();
    if (!entry) return;
    if (is_missing(entry->path)) {
        _announcer.announce(fill("The audio file was not found: {0}", {name_of(*entry)}));
        return;
    }
    const RoutingMode mode = stored_routing(_config);
    // The preview takes the same gain as a real start, so it is heard at the level the track will
    // have; without a gain source it is 1.
    if (auto problem = _previews.start_cue(entry->path, mode, _gain ? _gain(entry->path) : 1.0)) {
        _announcer.announce(QString::fromStdString(*problem));
        return;
    }
    // Set only after the engine has accepted the preview; a failed start must leave the next press
    // as another attempt to switch on.
    _cue_active = true;
    const QString label = qs(routing_label(mode));
    _log.write("Cue preview on: " + printable(entry->name) + " (" + label.toStdString() + ")");
    _announcer.announce(fill("Cue preview on: {0}. Audio routing: {1}.", {name_of(*entry), label}));
}

void MusicDeck::cycle_routing() {
    // Goes through `set_routing`, so stepping stores, applies and announces the mode just as
    // choosing it in the menu does.
    set_routing(next_routing(stored_routing(_config)));
}

void MusicDeck::set_routing(RoutingMode mode) {
    _config.set(keys::cue::routing, std::string(routing_text(mode)));
    _config.save();
    // The preview side is told even when no cue is active; `toggle_cue` passes the stored mode
    // again at its next start.
    _previews.set_cue_routing(mode);
    const QString label = qs(routing_label(mode));
    _log.write("Cue routing: " + label.toStdString());
    _announcer.announce(fill("Audio routing: {0}.", {label}));
}

// ---- engine events ----

void MusicDeck::poll() {
    // For a caller that has no tick at hand. Events drained here are handled exactly like those
    // handed to `take_events`.
    take_events(_transport.drain_events());
}

void MusicDeck::take_events(const std::vector<EngineEvent>& events) {
    for (const EngineEvent& event : events) handle_event(event);
    _apply_late_cues();
    check_underruns();
}

void MusicDeck::handle_event(const EngineEvent& event) {
    if (event.type == EngineEvent::Type::segue_reached) {
        _segue(event);
        return;
    }
    if (event.type == EngineEvent::Type::cue_finished) {
        if (_cue_active) {
            _cue_active = false;
            _announcer.announce(QStringLiteral("Cue preview ended."));
        }
        return;
    }
    if (event.is_main) {
        _reset_now_playing();
        _paused = false;
    }
    const QString label =
        event.label.empty() ? QStringLiteral("track") : QString::fromStdString(event.label);
    if (event.error) {
        const QString failed =
            fill("Could not play: {0}. {1}", {label, QString::fromStdString(*event.error)});
        // One bad file must not silence the hour: the queue goes on past the main track.
        if (!event.is_main) {
            _announcer.announce(failed);
            return;
        }
        ++_advance_failures;
        _advance({failed});
        return;
    }
    if (event.user_stopped) {
        if (_fade_stop_pending) {
            _fade_stop_pending = false;
            _announcer.announce(QStringLiteral("Music stopped."));
        }
        return;
    }
    // A natural end: the next queued track starts by itself, unless the presenter asked to stop.
    _advance_failures = 0;
    if (_stop_after) {
        _set_stop_after(false);
        _log.write("Stopped after: " + printable(event.label));
        const std::vector<std::string>& next = _library.next_queue();
        const std::vector<std::string>& queue = _library.queue();
        QString sentence = fill("Stopped after {0}.", {label});
        if (!next.empty() || !queue.empty()) {
            const std::string& first = next.empty() ? queue.front() : next.front();
            const auto entry = _library.find_entry(first);
            const QString name =
                entry ? name_of(*entry) : qs(track_name_for(first, _library.path_rule()));
            sentence += fill(" {0} is next.", {name});
        }
        _tracks.refresh_queue_status();
        _announcer.announce(sentence);
        return;
    }
    _advance({});
}

void MusicDeck::_segue(const EngineEvent& event) {
    // Only for the track that still plays, and only while the queue would go on at its end.
    if (!segues_on() || _loop_enabled || _stop_after || _fade_stop_pending || _paused ||
        _giving_way)
        return;
    if (event.serial != _exit_serial || event.serial != _transport.status().main_serial) return;
    if (_library.next_queue().empty() && _library.queue().empty()) return;
    _advance_failures = 0;
    _advance({}, StartReason::segue);
}

void MusicDeck::_advance(QStringList said, StartReason reason) {
    const auto speak = [&](const QString& last) {
        said << last;
        _announcer.announce(said.join(u' '));
    };
    for (;;) {
        if (_advance_failures >= ADVANCE_ATTEMPTS) {
            _log.write("Queue stopped after " + std::to_string(_advance_failures) +
                       " tracks could not play");
            _tracks.refresh_queue_status();
            speak(fill("{0} tracks in a row could not play. The queue stopped.",
                       {QString::number(_advance_failures)}));
            _advance_failures = 0;
            return;
        }
        std::optional<TrackEntry> next;
        const NextChoice choice = _choose_next ? _choose_next() : NextChoice{};
        if (choice.hold) {
            _tracks.refresh_queue_status();
            if (!said.isEmpty()) _announcer.announce(said.join(u' '));
            return;
        }
        if (choice.path) {
            // Taken out of whichever queue holds it, as the queue's own advance would.
            _library.queue_take(QueueKind::next, *choice.path);
            _library.queue_take(QueueKind::play, *choice.path);
            next = _library.find_entry(*choice.path);
        }
        if (!next) next = _library.queue_next();
        if (!next) {
            _tracks.refresh_queue_status();
            // After a failure the failure is the news; the queue simply had nothing more. At a
            // segue the track plays on to its end, which says it.
            if (said.isEmpty() && reason == StartReason::segue) return;
            if (said.isEmpty()) {
                speak(QStringLiteral("Music finished."));
            } else {
                _announcer.announce(said.join(u' '));
            }
            return;
        }
        // A queued file that is gone is passed over without asking the engine.
        std::optional<QString> problem;
        if (is_missing(next->path)) {
            problem = fill("Could not play: {0}. The audio file was not found.", {name_of(*next)});
        } else if (auto error = _start(*next, reason)) {
            problem =
                fill("Could not play: {0}. {1}", {name_of(*next), QString::fromStdString(*error)});
        }
        if (problem) {
            _log.write("Skipped (could not play): " + printable(next->name));
            said << *problem;
            ++_advance_failures;
            continue;
        }
        _log.write("Now playing (auto): " + printable(next->name));
        const std::size_t waiting = _library.next_queue().size() + _library.queue().size();
        _tracks.refresh_queue_status();
        if (waiting > 0) {
            speak(fill("Now playing: {0}. {1} track{2} in the queue.",
                       {name_of(*next), QString::number(waiting), plural(waiting)}));
        } else {
            speak(fill("Now playing: {0}.", {name_of(*next)}));
        }
        return;
    }
}

// Called with every batch of events, so the warning is held back twice: below the threshold
// nothing is said, and after a warning the log and the speech both stay quiet until the interval
// has passed. The first warning has no earlier one to wait for.
void MusicDeck::check_underruns() {
    const int count = _devices.underrun_count();
    if (count < UNDERRUN_THRESHOLD) return;
    const double now = _clock();
    if (_last_underrun_warn && now - *_last_underrun_warn < UNDERRUN_WARNING_INTERVAL) return;
    _last_underrun_warn = now;
    _log.write("Audio buffer underruns detected: " + std::to_string(count));
    _announcer.announce(QStringLiteral(
        "Audio buffer underruns detected. Increase the audio buffer size in Audio Settings."));
}

}  // namespace quorvel
