/*
 * Acts on the selected track of the list, mostly through a popup menu that is built from the state
 * of the moment and runs the chosen item after it closes. The menu pairs each action with a
 * closure over one copy of the entry, and the closures lead to the public commands, which take an
 * entry. Those commands pass the work to the deck, the monitor previews or the library. They then
 * write the log where the action is worth a record and announce the outcome. Cue points live in
 * the library entry as a JSON object, so setting or clearing one rewrites that object.
 */
#include "song_actions.h"

#include <QMenu>
#include <QWidget>
#include <algorithm>
#include <map>

#include "audio/roles/previews.h"
#include "audio/roles/transport.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "core/printable.h"
#include "core/time_format.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/loudness_levels.h"
#include "ui/controllers/markers.h"
#include "ui/controllers/music_deck.h"
#include "ui/controllers/track_list.h"
#include "ui/controllers/track_start.h"
#include "ui/dialogs/queue_dialog.h"
#include "ui/dialogs/recently_played_dialog.h"
#include "ui/dialogs/song_info_dialog.h"
#include "ui/dialogs/track_settings_dialog.h"
#include "ui/sentence.h"
#include "ui/ui_seams.h"

namespace quorvel {

namespace {

// These strings are both the keys inside the entry's hot cue object and the numbers shown in the
// menu, in menu order. Changing one would leave cues already stored under the old key out of the
// menu.
constexpr const char* CUE_NUMBERS[] = {"1", "2", "3", "4"};

QString name_of(const TrackEntry& entry) {
    return QString::fromStdString(entry.name);
}
QString mmss(double seconds) {
    return qs(format_time(seconds));
}

}  // namespace

// The window is the QObject parent and so deletes this object. The references are borrowed and
// must stay valid as long as it lives. The levels pointer starts null, and the commands work
// without it until use_levels is called.
SongActions::SongActions(EngineTransport& transport, EnginePreviews& previews, Config& config,
                         MediaLibrary& library, Announcer& announcer, ActivityLog& log,
                         MusicDeck& deck, TrackListController& tracks, Markers& markers,
                         DialogSeam& seam, QWidget* window)
    : QObject(window),
      _transport(transport),
      _previews(previews),
      _config(config),
      _library(library),
      _announcer(announcer),
      _log(log),
      _deck(deck),
      _tracks(tracks),
      _markers(markers),
      _seam(seam),
      _window(window) {}

// The handlers hold a bare this, so the registry must not call them once this object is gone.
void SongActions::bind(CommandRegistry& c) {
    c.bind(CommandId::song_actions, [this] { open(); });
    c.bind(CommandId::recently_played, [this] { open_recently_played(); });
    c.bind(CommandId::track_settings, [this] { open_track_settings(); });
    c.bind(CommandId::play_queue, [this] { open_play_queue(); });
    c.bind(CommandId::next_queue, [this] { open_next_queue(); });
}

// The dialog lives on the stack and its callback uses this object, so the dialog is finished with
// when run returns.
void SongActions::open_recently_played() {
    RecentlyPlayedDialog dialog(
        _library, [this](const std::string& path) { _deck.play_path(path); }, _announcer, _window);
    _seam.run(dialog);
}

void SongActions::open_track_settings() {
    const auto entry = _tracks.selected_entry();
    if (!entry) return;  // "No track selected." was said
    TrackSettingsDialog dialog(*entry, _library, _announcer, _window);
    // The entry was copied before the dialog ran, so its path is still good here even if the
    // dialog changed what is stored.
    _seam.run(dialog);
    // Saved or not, the playing track follows what is stored for it now.
    _markers.update_after_track_settings(entry->path);
}

// Without levels the preview plays at unity gain, 1.0, rather than failing.
double SongActions::_monitor_gain(const TrackEntry& entry) const {
    return _levels ? _levels->track_gain(entry.path) : 1.0;
}

// The single reading of a cue, shared by the menu, the preview and the play on main, so they agree
// on what counts as set. A missing object, a missing key or a value that is not a number all mean
// "no cue". With {"1": 12.5, "2": null}, cue 1 gives 12.5 and cues 2 to 4 give nullopt.
std::optional<double> SongActions::_cue_position(const TrackEntry& entry,
                                                 const std::string& number) const {
    if (!entry.hot_cues.is_object()) return std::nullopt;
    auto it = entry.hot_cues.find(number);
    // The type is tested before the conversion below, so a damaged stored value reads as unset
    // instead of raising an error.
    if (it == entry.hot_cues.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

void SongActions::open() {
    const auto selected = _tracks.selected_entry();
    if (!selected) {
        _announcer.announce(QStringLiteral("No track selected."));
        return;
    }
    // One copy serves the whole menu. The closures capture it by reference, which holds because
    // they run inside this call, before it goes out of scope.
    const TrackEntry entry = *selected;
    // A snapshot: the items reflect the engine at the moment of opening and do not change while
    // the menu is up.
    const EngineStatus status = _transport.status();
    const bool on_main = is_main_track(status.main, entry.path);
    const auto& next = _library.next_queue();
    // Paths are compared with same_file and not as plain strings, the same test the soundboard
    // uses for an assigned file.
    const bool queued = std::any_of(next.begin(), next.end(),
                                    [&](const std::string& p) { return same_file(p, entry.path); });

    QMenu menu(_window);
    menu.setWindowTitle(QStringLiteral("Song Actions"));
    menu.setAccessibleName(QStringLiteral("Song Actions for ") + name_of(entry));
    // The menu owns the actions; this map only uses their addresses to find the command. An action
    // that is not entered here, such as the disabled one for the playing track or a submenu's
    // title, runs nothing.
    std::map<QAction*, std::function<void()>> commands;
    // The text comes in by value because the replacement below changes it in place. The command is
    // stored and not connected to the action's signal, so nothing happens while the menu is still
    // open.
    auto item = [&](QMenu& where, QString text, std::function<void()> command) {
        // An "&" would mark a mnemonic and vanish from what is shown and read.
        QAction* action = where.addAction(text.replace(u'&', QStringLiteral("&&")));
        commands.emplace(action, std::move(command));
        return action;
    };

    if (on_main) {
        // Added straight to the menu and not through item, since it only tells the state and has
        // no command.
        menu.addAction(QStringLiteral("Playing on Main Output"))->setEnabled(false);
    } else {
        item(menu, QStringLiteral("Play on Main Output"), [&] { play_on_main(entry); });
    }
    item(menu, QStringLiteral("Play on Monitor / Headphones"), [&] { play_on_monitor(entry); });
    if (status.monitor_voices > 0)
        item(menu, QStringLiteral("Stop Monitor"), [&] { stop_monitor(); });
    menu.addSeparator();
    // Just one of the two items appears. The command checks the library's answer again, because
    // the queue may have changed since the snapshot.
    if (queued) {
        item(menu, QStringLiteral("Remove from Next Queue"),
             [&] { remove_from_next_queue(entry); });
    } else {
        item(menu, QStringLiteral("Add to Next Queue"), [&] { add_to_next_queue(entry); });
    }
    item(menu, QStringLiteral("Monitor & Queue as Next"), [&] { monitor_and_queue(entry); });
    item(menu, QStringLiteral("Open Next Queue..."), [&] { open_next_queue(); });
    item(menu, QStringLiteral("Open Play Queue..."), [&] { open_play_queue(); });
    menu.addSeparator();
    QMenu* cues = menu.addMenu(QStringLiteral("Cue Points"));
    for (const char* raw : CUE_NUMBERS) {
        // Made anew for each pass, so the closures below copy number while they take the rest by
        // reference. A reference to it would dangle once the pass ends.
        const std::string number(raw);
        const QString n = QString::fromUtf8(raw);
        // A set cue becomes a submenu with its time in the title and three commands; an unset one
        // is a single item. With only cue 2 stored, the list reads Set Cue 1, the submenu of cue
        // 2, Set Cue 3, Set Cue 4.
        if (const auto position = _cue_position(entry, number)) {
            QMenu* cue = cues->addMenu(fill("Cue {0} \u2014 {1}", {n, mmss(*position)}));
            item(*cue, QStringLiteral("Preview on Monitor"),
                 [&, number] { preview_cue(entry, number); });
            item(*cue, QStringLiteral("Play Cue on Main"),
                 [&, number] { play_cue_on_main(entry, number); });
            item(*cue, fill("Clear Cue {0}", {n}), [&, number] { clear_cue(entry, number); });
        } else {
            item(*cues, fill("Set Cue {0} Here", {n}), [&, number] { set_cue(entry, number); });
        }
    }
    menu.addSeparator();
    item(menu,
         _deck.loop_enabled() ? QStringLiteral("Loop: ON (press L to disable)")
                              : QStringLiteral("Loop: OFF (press L to enable)"),
         [&] { _deck.toggle_loop(); });
    menu.addSeparator();
    // Works on the list's own selection and not on the copied entry, unlike the queue and cue
    // items.
    item(menu, QStringLiteral("Delete from List"), [&] { _tracks.delete_selected(); });
    item(menu, QStringLiteral("Song Information..."), [&] { show_song_information(entry); });
    menu.addSeparator();
    item(menu, QStringLiteral("Emergency Stop \u2014 Stop All Audio"),
         [&] { _deck.emergency_stop(); });

    // The chosen item runs after the menu has closed, whether from the menu or a submenu.
    QAction* chosen = _seam.popup(menu, _window->mapToGlobal(QPoint(0, 0)));
    if (auto it = commands.find(chosen); chosen && it != commands.end()) it->second();
}

void SongActions::play_on_main(const TrackEntry& entry) {
    _deck.play_path(entry.path);
}

void SongActions::play_on_monitor(const TrackEntry& entry) {
    // A returned text is the reason the preview did not start, and it is spoken as it stands;
    // nullopt means it started. The empty second argument gives no start position, where
    // preview_cue passes the cue's.
    if (auto problem = _previews.start_monitor(entry.path, std::nullopt, _monitor_gain(entry))) {
        _announcer.announce(QString::fromStdString(*problem));
        return;
    }
    _log.write("Monitor: " + printable(entry.name));
    _announcer.announce(fill("Playing {0} on Monitor / Headphones.", {name_of(entry)}));
}

void SongActions::stop_monitor() {
    _previews.stop_all_monitor();
    _announcer.announce(QStringLiteral("Monitor playback stopped."));
}

void SongActions::add_to_next_queue(const TrackEntry& entry) {
    // False means the path was already queued. Nothing changed then, so neither the status nor the
    // log is touched.
    if (!_library.next_queue_add(entry.path)) {
        _announcer.announce(fill("{0} is already in the Next Queue.", {name_of(entry)}));
        return;
    }
    _tracks.refresh_queue_status();
    _log.write("Next queue: added " + printable(entry.name));
    _announcer.announce(fill("{0} added to Next Queue.", {name_of(entry)}));
}

void SongActions::remove_from_next_queue(const TrackEntry& entry) {
    // Reached with false when the track left the queue after the menu was built, so the answer
    // comes from the library and not from the menu's snapshot.
    if (!_library.next_queue_remove(entry.path)) {
        _announcer.announce(fill("{0} is not in the Next Queue.", {name_of(entry)}));
        return;
    }
    _tracks.refresh_queue_status();
    _log.write("Next queue: removed " + printable(entry.name));
    _announcer.announce(fill("{0} removed from Next Queue.", {name_of(entry)}));
}

void SongActions::monitor_and_queue(const TrackEntry& entry) {
    // The preview goes first: if it cannot start, the queue stays as it was and only the problem
    // is spoken.
    if (auto problem = _previews.start_monitor(entry.path, std::nullopt, _monitor_gain(entry))) {
        _announcer.announce(QString::fromStdString(*problem));
        return;
    }
    _library.next_queue_add(entry.path);  // already queued: it stays where it is
    _tracks.refresh_queue_status();
    _log.write("Monitor & Queue: " + printable(entry.name));
    _announcer.announce(fill("{0} playing on Monitor and added to Next Queue.", {name_of(entry)}));
}

void SongActions::open_next_queue() {
    NextQueueDialog dialog(
        _library, _announcer, [this](const TrackEntry& e) { play_on_main(e); }, _window);
    _seam.run(dialog);
    // The dialog works on the library directly, so the track list has to reread the queue state
    // however the dialog was closed.
    _tracks.refresh_queue_status();
}

void SongActions::open_play_queue() {
    PlayQueueDialog dialog(
        _library, _announcer, [this](const TrackEntry& e) { play_on_main(e); }, _window);
    _seam.run(dialog);
    _tracks.refresh_queue_status();
}

void SongActions::show_song_information(const TrackEntry& entry) {
    // Both values stay empty without levels or without a result for this path. The cue text is
    // also told whether a loudness was measured, so the two sentences can be worded to fit each
    // other.
    const std::optional<Loudness> measured =
        _levels ? _levels->measured(entry.path) : std::optional<Loudness>();
    const std::optional<CuePoints> cues =
        _levels ? _levels->cues(entry.path) : std::optional<CuePoints>();
    SongInfoDialog dialog(entry, _announcer, _window,
                          {QString::fromStdString(loudness_information(measured)),
                           QString::fromStdString(cue_information(cues, measured.has_value()))});
    _seam.run(dialog);
}

void SongActions::set_cue(const TrackEntry& entry, const std::string& number) {
    // Read first, before the library work, so that the stored time is as close as possible to the
    // moment of the choice.
    const double position = _transport.main_position();
    const auto index = _library.find(entry.path);
    if (!index) return;
    // The object is read afresh from the library and not from the menu's entry, because the whole
    // object is written back: starting from an old copy would undo cues stored since.
    const auto current = _library.get(*index);
    // Anything that is not an object is replaced by an empty one, so the key can be set. With
    // {"1": 12.5} stored, setting cue 2 at 30 seconds writes {"1": 12.5, "2": 30.0}.
    Json cues = current && current->hot_cues.is_object() ? current->hot_cues : Json::object();
    cues[number] = position;
    TrackFields fields;
    fields.hot_cues = cues;
    _library.set_entry_fields(*index, fields);
    const QString n = QString::fromStdString(number);
    _log.write("Cue " + number + " set at " + format_time(position) + " for " +
               printable(entry.name));
    _announcer.announce(fill("Cue {0} set at {1} for {2}.", {n, mmss(position), name_of(entry)}));
}

void SongActions::preview_cue(const TrackEntry& entry, const std::string& number) {
    const auto position = _cue_position(entry, number);
    const QString n = QString::fromStdString(number);
    // The menu offers this only for a set cue, but the command is public and may be called with
    // any number.
    if (!position) {
        _announcer.announce(fill("No cue point {0} for {1}.", {n, name_of(entry)}));
        return;
    }
    if (auto problem = _previews.start_monitor(entry.path, *position, _monitor_gain(entry))) {
        _announcer.announce(QString::fromStdString(*problem));
        return;
    }
    _announcer.announce(fill("Previewing cue {0} at {1} on Monitor.", {n, mmss(*position)}));
}

void SongActions::play_cue_on_main(const TrackEntry& entry, const std::string& number) {
    const auto position = _cue_position(entry, number);
    const QString n = QString::fromStdString(number);
    if (!position) {
        _announcer.announce(fill("No cue point {0} for {1}.", {n, name_of(entry)}));
        return;
    }
    // With this setting the track is played through play_path and the cue's position is not passed
    // on. The cue must still exist, and the cue's own log line and announcement are left out.
    if (_config.read(keys::cue_points::restart_on_cue)) {
        _deck.play_path(entry.path);
        return;
    }
    // False means the track did not start, so nothing is logged or announced as playing here.
    if (!_deck.start_track(entry, StartReason::cue_on_main, *position)) return;
    _log.write("Playing cue " + number + " at " + format_time(*position) +
               " on Main: " + printable(entry.name));
    _announcer.announce(
        fill("Playing cue {0} at {1} on Main: {2}.", {n, mmss(*position), name_of(entry)}));
}

// The same read, change and write as set_cue, so the other cues survive. Erasing a number that is
// not there changes nothing, and the clearing is announced all the same.
void SongActions::clear_cue(const TrackEntry& entry, const std::string& number) {
    const auto index = _library.find(entry.path);
    if (!index) return;
    const auto current = _library.get(*index);
    Json cues = current && current->hot_cues.is_object() ? current->hot_cues : Json::object();
    cues.erase(number);
    TrackFields fields;
    fields.hot_cues = cues;
    _library.set_entry_fields(*index, fields);
    _announcer.announce(
        fill("Cue {0} cleared for {1}.", {QString::fromStdString(number), name_of(entry)}));
}

}  // namespace quorvel
