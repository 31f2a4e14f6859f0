/*
 * Records the main output to a file and notes what plays in the show log. Commands and the first
 * sound of the program lead to start(), which attaches the recorder as a tap, starts it and then
 * tells the show log. A recording ends through _finish(), reached from stop() or from poll(),
 * which is run at each engine tick and also flushes the show log. The start listener calls
 * _heard() for each sound whether or not a recording runs. Whether one runs is asked of the
 * recorder through active(), not kept in a flag here.
 */
#include "recording.h"

#include <QDir>
#include <QStandardPaths>
#include <ctime>
#include <system_error>

#include "audio/roles/devices.h"
#include "audio/roles/taps.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "core/hotkeys.h"
#include "core/local_time.h"
#include "core/printable.h"
#include "core/time_format.h"
#include "ui/announcer.h"
#include "ui/capabilities/recording/recording_settings_dialog.h"
#include "ui/capabilities/recording/show_log_dialog.h"
#include "ui/commands/command_registry.h"
#include "ui/sentence.h"
#include "ui/ui_seams.h"

namespace quorvel {

namespace {

std::filesystem::path to_path(const QString& text) {
    return std::filesystem::path(text.toStdString());
}

// A file name from the date and time, unused in `folder`.
std::filesystem::path free_name(const std::filesystem::path& folder, std::time_t now,
                                const char* extension) {
    // Hyphens stand in the time because some file systems refuse colons in names.
    const std::string stem = format_local_time(now, "%Y-%m-%d %H-%M-%S");
    std::filesystem::path path = folder / (stem + extension);
    std::error_code ec;
    // When X.flac is taken, X 2.flac is tried, then X 3.flac. An error while looking counts as
    // "does not exist", so the loop ends instead of running on in an unreadable folder.
    for (int n = 2; std::filesystem::exists(path, ec); ++n)
        path = folder / (stem + " " + std::to_string(n) + extension);
    return path;
}

}  // namespace

Recording::Recording(EngineDevices& devices, EngineTaps& taps, Config& config, Announcer& announcer,
                     ActivityLog& log, DialogSeam& seam, QWidget& window,
                     std::filesystem::path day_folder, QObject* parent)
    : QObject(parent),
      _devices(devices),
      _taps(taps),
      _config(config),
      _announcer(announcer),
      _log(log),
      _seam(seam),
      _window(window),
      _show_log(std::move(day_folder)) {
    // Registered in the body, when all members exist, because _heard uses the recorder and the
    // show log. The callback holds `this`, so the destructor has to remove it.
    _listener = _taps.add_start_listener([this](const PlayStart& start) { _heard(start); });
}

// The listener goes first so that no sound reaches an object being taken down, and the tap is
// detached before the recorder stops. Unlike _finish, this announces nothing.
Recording::~Recording() {
    _taps.remove_start_listener(_listener);
    _taps.detach_tap(_recorder);
    _recorder.stop();
}

void Recording::bind(CommandRegistry& c) {
    c.bind(CommandId::start_recording, [this] { start(); });
    c.bind(CommandId::stop_recording, [this] { stop(); });
    c.bind(CommandId::toggle_recording, [this] { toggle(); });
    c.bind(CommandId::recording_folder, [this] { choose_folder(); });
    c.bind(CommandId::recording_settings, [this] {
        RecordingSettingsDialog dialog(_config, folder(), &_window);
        // Cancel leaves the settings as they were. After OK with nothing changed, store returns
        // false, so there is neither a save nor an announcement.
        if (_seam.run(dialog) != QDialog::Accepted) return;
        if (dialog.store(_config)) {
            _config.save();
            _announcer.announce(QStringLiteral("Recording settings saved."));
        }
    });
    c.bind(CommandId::show_log, [this] {
        ShowLogDialog dialog(_show_log, &_window);
        _seam.run(dialog);
    });
}

// Only works out the path; start() creates the folder. The Music folder is used only when it
// exists on disk, since the system may name one that was never made.
std::filesystem::path Recording::folder() const {
    const std::string stored = _config.read(keys::recording::folder);
    if (!stored.empty()) return stored;
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QDir(music).exists()) return to_path(music) / "Recordings";
    return to_path(QDir::homePath()) / "Recordings";
}

void Recording::start() {
    if (active()) {
        _announcer.announce(QStringLiteral("Already recording."));
        return;
    }
    if (!_devices.audio_ok()) {
        _announcer.announce(QStringLiteral("Audio is not available."));
        return;
    }
    const bool wav = _config.read(keys::recording::format) == "wav";
    const auto dir = folder();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const auto path = free_name(dir, std::time(nullptr), wav ? ".wav" : ".flac");
    // Attached first: the recorder takes nothing until it has started, and then from the press.
    _taps.attach_tap(_recorder);
    // A returned value is the sentence saying why the recorder could not start. The tap is taken
    // off again then, so a failed start leaves nothing attached and the show log hears of no
    // recording.
    if (auto problem = _recorder.start(path, wav ? Recorder::Format::wav : Recorder::Format::flac,
                                       _devices.rate())) {
        _taps.detach_tap(_recorder);
        _announcer.announce(qs(*problem));
        return;
    }
    _show_log.begin_recording(path);
    _log.write("Recording started: " + printable(path.string()));
    _announcer.announce(QStringLiteral("Recording started."));
}

void Recording::stop() {
    if (!active()) {
        _announcer.announce(QStringLiteral("Not recording."));
        return;
    }
    _finish({});
}

void Recording::choose_folder() {
    const QString chosen = _seam.choose_folder(&_window, QStringLiteral("Recording Folder"),
                                               QString::fromStdString(folder().string()));
    // An empty answer means the choice was cancelled, and the stored folder stays. A running
    // recording keeps its file, because start() alone reads the folder to name one.
    if (chosen.isEmpty()) return;
    _config.set(keys::recording::folder, chosen.toStdString());
    _config.save();
    _announcer.announce(fill("Recordings will be saved in {0}.", {chosen}));
}

void Recording::toggle() {
    if (active()) {
        stop();
    } else {
        start();
    }
}

// Shared end for a recording stopped by the performer and one stopped by poll(). The caller must
// have checked that a recording is active; an empty `problem` means an ordinary stop.
void Recording::_finish(const QString& problem) {
    _taps.detach_tap(_recorder);
    // The rate turns the frame count into seconds below: 5,760,000 frames at 48,000 are 120
    // seconds.
    const int rate = _recorder.rate();
    const Recorder::Stopped stopped = _recorder.stop();
    _show_log.end_recording();
    const std::string file = _recorder.path().string();
    _log.write("Recording stopped: " + printable(file));
    QString sentence = fill("Recording stopped: {0}. Saved to {1}.",
                            {qs(format_time(static_cast<double>(stopped.frames) / rate)),
                             QString::fromStdString(file)});
    // The prefixes are added from the inside out, so the spoken order is `problem`, then this
    // warning, then the length and the file.
    if (stopped.problem && *stopped.problem == Recorder::NOT_CLOSED) {
        _log.write("The recording's writer did not end in time and was left to finish");
        sentence = qs(Recorder::NOT_CLOSED) + QLatin1Char(' ') + sentence;
    }
    if (!problem.isEmpty()) sentence = problem + QLatin1Char(' ') + sentence;
    _announcer.announce(sentence);
}

void Recording::poll() {
    // Comes before the check for a running recording, because the day's log is written without one
    // too.
    _show_log.flush(std::time(nullptr));
    if (_show_log.take_write_failure()) {
        _log.write("The show log could not be written");
        _announcer.announce(QStringLiteral("The show log could not be written."));
    }
    if (!active()) return;
    QString said;
    // Drained before failed() is asked, so the writer's own sentences go in front of "Recording
    // stopped". Both early returns hand them to _finish, which says them, so they are not
    // announced twice.
    for (const std::string& notice : _recorder.drain_notices()) {
        if (!said.isEmpty()) said += QLatin1Char(' ');
        said += QString::fromStdString(notice);
    }
    if (_recorder.failed()) {
        _finish(said);
        return;
    }
    // The audio restarted at another rate: what follows would play at the wrong speed.
    if (_devices.rate() != _recorder.rate()) {
        if (!said.isEmpty()) said += QLatin1Char(' ');
        _finish(said + QStringLiteral("The recording stopped: the sample rate changed."));
        return;
    }
    if (!said.isEmpty()) _announcer.announce(said);
}

void Recording::_heard(const PlayStart& start) {
    // The flag is set by the first sound whatever the setting says. Turning the setting on later
    // therefore takes effect at the next run of the program.
    const bool first = !_first_sound_seen;
    _first_sound_seen = true;
    const bool cart = start.kind == PlayStart::Kind::effect;
    // Runs before the entry is made, so the sound that starts the recording can get an offset in
    // it. It also precedes the cart check: a cart kept out of the log can still start a recording.
    // `this->` is needed because the parameter hides the method.
    if (first && !active() && _config.read(keys::recording::start_with_program)) this->start();
    if (cart && !_config.read(keys::recording::log_carts)) return;
    ShowEntry entry;
    if (cart) {
        entry.kind = ShowEntry::Kind::cart;
        // The key as written on it: "Q", "1".
        entry.slot = QString::fromStdString(start.label).toUpper().toStdString();
        // A cart start is identified by its label, so its file is looked up in the stored slot
        // table; a track brings its own path.
        entry.path = slot_path(_config.read(keys::sfx::slot_files), start.label);
    } else {
        entry.path = start.path.string();
    }
    entry.name = std::filesystem::path(entry.path).stem().string();
    std::optional<double> offset;
    // Stays empty without a recording. Otherwise it is the position in seconds: 96,000 frames at
    // 48,000 give 2.0. The lower bound of 1 keeps a rate of zero from dividing.
    if (active())
        offset = static_cast<double>(_recorder.frames_taken()) / std::max(1, _recorder.rate());
    _show_log.note(entry, std::time(nullptr), offset);
}

}  // namespace quorvel
