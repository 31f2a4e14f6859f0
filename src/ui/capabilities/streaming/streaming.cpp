/*
 * Runs one live stream of the main output, from the request for a password to the end. go_live
 * gets the password from the secret store or a dialog, and _start then starts the streamer and
 * attaches it to the engine as a tap. From there poll() must be called regularly: it says the
 * streamer's notices, ends a stream that gave up, restarts after a change of sample rate and sets
 * the idle title. Each stop detaches the tap before stopping the streamer.
 */
#include "streaming.h"

#include <QInputDialog>
#include <QLineEdit>

#include "audio/roles/devices.h"
#include "audio/roles/taps.h"
#include "audio/roles/transport.h"
#include "audio/taps/stream_link.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "core/media_library.h"
#include "core/setting_keys.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/secret_store.h"
#include "ui/sentence.h"
#include "ui/ui_seams.h"

namespace quorvel {

Streaming::Streaming(EngineDevices& devices, EngineTransport& transport, EngineTaps& taps,
                     Config& config, MediaLibrary& library, Announcer& announcer, ActivityLog& log,
                     DialogSeam& seam, QWidget& window, SecretStore& password,
                     Streamer::Options options, QObject* parent)
    : QObject(parent),
      _devices(devices),
      _transport(transport),
      _taps(taps),
      _config(config),
      _library(library),
      _announcer(announcer),
      _log(log),
      _seam(seam),
      _window(window),
      _password(password),
      _streamer(options) {
    _listener = _taps.add_start_listener([this](const PlayStart& start) { _track_started(start); });
}

// The listener goes first, so no track start reaches an object being destroyed. The tap is
// detached before the streamer stops, so the engine no longer feeds it.
Streaming::~Streaming() {
    _taps.remove_start_listener(_listener);
    _taps.detach_tap(_streamer);
    _streamer.stop();
}

void Streaming::bind(CommandRegistry& c) {
    c.bind(CommandId::go_live, [this] { go_live(); });
    c.bind(CommandId::end_stream, [this] { end_stream(); });
    c.bind(CommandId::toggle_stream, [this] { toggle(); });
    c.bind(CommandId::stream_password, [this] { ask_password(); });
}

// Reads the settings afresh on each call and leaves the password empty; _start adds it.
Streamer::Target Streaming::target() const {
    namespace s = keys::streaming;
    Streamer::Target t;
    t.host = _config.read(s::server);
    t.port = _config.read(s::port);
    t.mount = _config.read(s::mount);
    // A mount always gets its leading slash: "live" becomes "/live", and an empty one becomes "/".
    if (t.mount.empty() || t.mount.front() != '/') t.mount.insert(t.mount.begin(), '/');
    t.user = _config.read(s::user);
    // Any value other than "shoutcast" means Icecast, and below, any encoder other than "mp3" or
    // "opus" means Vorbis, so an unknown setting still gives a usable target.
    t.protocol = _config.read(s::protocol) == "shoutcast" ? Streamer::Protocol::shoutcast
                                                          : Streamer::Protocol::icecast;
    const std::string encoder = _config.read(s::encoder);
    t.encoder = encoder == "mp3"    ? StreamEncoder::Kind::mp3
                : encoder == "opus" ? StreamEncoder::Kind::opus
                                    : StreamEncoder::Kind::vorbis;
    t.tls = _config.read(s::tls);
    t.kbps = _config.read(s::bitrate);
    t.station = _config.read(s::station);
    return t;
}

void Streaming::go_live() {
    if (active() || _starting) {
        _announcer.announce(QStringLiteral("Already streaming."));
        return;
    }
    if (!_devices.audio_ok()) {
        _announcer.announce(QStringLiteral("Audio is not available."));
        return;
    }
    // The password may come later through the callback. Until then active() is still false, so
    // this flag is what stops a second Go Live from starting the same thing twice.
    _starting = true;
    _password.read([this](std::optional<std::string> password) {
        if (password) {
            _start(*password);
            return;
        }
        // Cleared before the dialog, because a cancelled dialog never calls the function passed
        // here. Left set, it would make every later Go Live answer "Already streaming."
        _starting = false;
        ask_password([this](const std::string& typed) {
            _starting = true;
            _start(typed);
        });
    });
}

// An empty password is treated like Cancel: nothing is written and `then` does not run.
void Streaming::ask_password(std::function<void(const std::string&)> then) {
    QInputDialog dialog(&_window);
    dialog.setObjectName(QStringLiteral("stream_password_dialog"));
    dialog.setWindowTitle(QStringLiteral("Stream Password"));
    dialog.setLabelText(QStringLiteral("Password of the streaming server:"));
    dialog.setTextEchoMode(QLineEdit::Password);
    if (_seam.run(dialog) != QDialog::Accepted || dialog.textValue().isEmpty()) return;
    const std::string typed = dialog.textValue().toStdString();
    // The password is captured by value, since the dialog and this call may be gone when the
    // answer comes. `then` runs even when the password could not be kept, so a stream can still
    // start with what was typed.
    _password.write(typed, [this, typed, then = std::move(then)](bool in_store, bool kept) {
        if (!kept) {
            _announcer.announce(QStringLiteral("The password could not be kept."));
        } else if (in_store) {
            _announcer.announce(QStringLiteral("Password kept in the credential store."));
        } else {
            _announcer.announce(
                QStringLiteral("No credential store runs: the password is kept in a file only "
                               "you can read."));
        }
        if (then) then(typed);
    });
}

void Streaming::_start(const std::string& password) {
    // The wait is over whatever happens next, so a start that fails below does not block another
    // try.
    _starting = false;
    // Checked again, as time may have passed between go_live and the password's arrival.
    if (active()) return;
    Streamer::Target t = target();
    t.password = password;
    const std::string server = Streamer::server_name(t);
    // A copy with the password in it, taken before t is moved away. poll() needs it to restart the
    // stream without asking the user or the store again.
    _live = t;
    if (auto problem = _streamer.start(std::move(t), _devices.rate())) {
        _announcer.announce(qs(*problem));
        return;
    }
    // Attached only once the streamer has started, so a failed start leaves nothing to detach.
    _taps.attach_tap(_streamer);
    // The start of a track already playing was noted by _track_started before the stream was live,
    // so its title is handed over now.
    if (_transport.is_playing() && !_track_path.empty())
        _streamer.set_track(_track_path, _track_name);
    poll();  // the title listeners first see
    // The mount is read again through target(), because t has been moved from.
    _log.write("Stream started: " + server + target().mount);
    _announcer.announce(fill("Connecting to {0}.", {qs(server)}));
}

void Streaming::end_stream() {
    if (!active()) {
        _announcer.announce(QStringLiteral("Not streaming."));
        return;
    }
    _finish(true);
}

void Streaming::toggle() {
    if (active()) {
        end_stream();
    } else {
        go_live();
    }
}

// With `say` false the caller has said the reason already or says it itself; the end is logged
// either way.
void Streaming::_finish(bool say) {
    _taps.detach_tap(_streamer);
    // False means a thread outlived the wait; it is logged, and the stream still counts as ended
    // here.
    if (!_streamer.stop())
        _log.write("A stream thread did not end in time and was left to finish on its own");
    _live = {};  // the password leaves memory with it
    _log.write("Stream ended.");
    if (say) _announcer.announce(QString::fromUtf8(StreamLink::ENDED));
}

void Streaming::poll() {
    if (!active()) return;
    // Drained before the gave_up check, so the last notice, such as a refused password, is still
    // said before the stream ends.
    for (const std::string& notice : _streamer.drain_notices()) {
        _log.write(notice);
        _announcer.announce(qs(notice));
    }
    if (_streamer.gave_up()) {
        _finish(false);
        return;
    }
    // The audio restarted at another rate: the stream starts again at that one.
    if (_devices.rate() != _streamer.rate()) {
        // Same order as in _finish, but _live is kept because the restart needs it. For example, a
        // stream started at 44100 is stopped and started at 48000 once the device reports that
        // rate.
        _taps.detach_tap(_streamer);
        if (!_streamer.stop())
            _log.write("A stream thread did not end in time and was left to finish on its own");
        // _live is passed as a copy, so another change of rate can restart the stream again.
        if (auto problem = _streamer.start(_live, _devices.rate())) {
            _finish(false);
            _announcer.announce(qs(*problem));
            return;
        }
        _taps.attach_tap(_streamer);
        // The title is given again after the restart. If no track is playing, the idle text below
        // replaces it in the same poll.
        if (!_track_path.empty()) _streamer.set_track(_track_path, _track_name);
    }
    // While only carts play, listeners see the fixed text.
    if (!_transport.is_playing()) {
        // Read on each poll, so an edited idle text reaches listeners without a new stream. If it
        // is empty, the station name is used.
        std::string idle = _config.read(keys::streaming::idle_text);
        if (idle.empty()) idle = _config.read(keys::streaming::station);
        _streamer.set_title({"", idle});
    }
}

// Only tracks change the title; other kinds of start, such as carts, leave it as it is.
void Streaming::_track_started(const PlayStart& start) {
    if (start.kind != PlayStart::Kind::track) return;
    // The file name without its extension is the fallback, "song" for "song.mp3". A library entry
    // with a name of its own takes its place.
    std::string name = start.path.stem().string();
    if (auto entry = _library.find_entry(start.path.string()); entry && !entry->name.empty())
        name = entry->name;
    // Kept while not live too: going live during a track names it. The file's tags are read
    // only while streaming, and then off this thread.
    _track_path = start.path;
    _track_name = name;
    if (active()) _streamer.set_track(_track_path, _track_name);
}

}  // namespace quorvel
