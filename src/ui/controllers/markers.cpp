/*
 * Stores markers at the playing track's position in its library entry and moves playback to a
 * stored hot cue. The marker commands first go through `_playing_entry`, which says itself when
 * nothing plays and leaves the case of a track without an entry to its caller. An intro or outro
 * that is set goes to the library first, and the stored result is then handed to the transport, so
 * the running track follows the entry.
 */
#include "markers.h"

#include "audio/roles/transport.h"
#include "core/time_format.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/track_start.h"
#include "ui/sentence.h"

namespace quorvel {

namespace {

QString mmss(double seconds) {
    return qs(format_time(seconds));
}

}  // namespace

Markers::Markers(EngineTransport& transport, MediaLibrary& library, Announcer& announcer)
    : _transport(transport), _library(library), _announcer(announcer) {}

// `playing` tells the two empty results apart: false means the user has already been told, true
// means that something plays but has no library entry, and the caller has to say so.
std::optional<TrackEntry> Markers::_playing_entry(bool& playing) {
    const EngineStatus status = _transport.status();
    playing = status.playing;
    if (!playing) {
        _announcer.announce(QStringLiteral("No music is playing."));
        return std::nullopt;
    }
    return main_track_entry(status.main, _library);
}

void Markers::bind(CommandRegistry& c) {
    c.bind(CommandId::set_hot_cue, [this] { set_hot_cue(); });
    c.bind(CommandId::jump_hot_cue, [this] { jump_to_hot_cue(); });
    c.bind(CommandId::set_intro, [this] { set_or_clear(Kind::intro, false); });
    c.bind(CommandId::clear_intro, [this] { set_or_clear(Kind::intro, true); });
    c.bind(CommandId::set_outro, [this] { set_or_clear(Kind::outro, false); });
    c.bind(CommandId::clear_outro, [this] { set_or_clear(Kind::outro, true); });
}

void Markers::set_hot_cue() {
    bool playing = false;
    const auto entry = _playing_entry(playing);
    if (!playing) return;
    // Fields are stored by index, so the path is looked up again; having an entry is not enough to
    // keep the cue.
    const auto index = entry ? _library.find(entry->path) : std::nullopt;
    if (!entry || !index) {
        _announcer.announce(QStringLiteral("The playing track is not in the library."));
        return;
    }
    const double position = _transport.main_position();
    TrackFields fields;
    fields.hot_cue = position;
    _library.set_entry_fields(*index, fields);
    _announcer.announce(
        fill("Hot cue set at {0} for {1}.", {mmss(position), QString::fromStdString(entry->name)}));
}

void Markers::jump_to_hot_cue() {
    bool playing = false;
    const auto entry = _playing_entry(playing);
    if (!playing) return;
    // A playing track outside the library and one without a cue get the same sentence.
    if (!entry || !entry->hot_cue) {
        _announcer.announce(QStringLiteral("No hot cue is set for the playing track."));
        return;
    }
    _transport.seek_to(*entry->hot_cue);
    _announcer.announce(fill("Jumped to hot cue at {0}.", {mmss(*entry->hot_cue)}));
}

void Markers::set_or_clear(Kind kind, bool clear) {
    bool playing = false;
    const auto entry = _playing_entry(playing);
    if (!playing) return;
    if (!entry) {
        _announcer.announce(QStringLiteral("The playing track is not in the library."));
        return;
    }
    const auto index = _library.find(entry->path);
    if (!index) return;
    const QString word = kind == Kind::intro ? QStringLiteral("Intro") : QStringLiteral("Outro");
    const QString name = QString::fromStdString(entry->name);
    TrackFields fields;
    if (clear) {
        // The playing track keeps the marker it started with until it starts again.
        (kind == Kind::intro ? fields.intro : fields.outro) = NO_MARKER;
        _library.set_entry_fields(*index, fields);
        _announcer.announce(fill("{0} marker cleared for {1}.", {word, name}));
        return;
    }
    const double position = _transport.main_position();
    (kind == Kind::intro ? fields.intro : fields.outro) = position;
    const auto stored = _library.set_entry_fields(*index, fields);
    // The transport takes both markers in one call. The one not being set now comes from the
    // stored entry, so setting an outro passes the existing intro along with it.
    if (stored) _transport.set_markers(stored->intro, stored->outro);
    _announcer.announce(fill("{0} marker set at {1} for {2}.", {word, mmss(position), name}));
}

void Markers::update_after_track_settings(const std::string& edited_path) {
    const EngineStatus status = _transport.status();
    // The markers of another track must not land on the one that is playing.
    if (!is_main_track(status.main, edited_path)) return;
    if (const auto entry = _library.find_entry(edited_path)) {
        _transport.set_markers(entry->intro, entry->outro);
    }
}

}  // namespace quorvel
