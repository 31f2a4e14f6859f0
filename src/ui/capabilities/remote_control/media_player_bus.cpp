/*
 * Puts the player on the session bus through two adaptors that turn bus calls and property reads
 * into calls on MediaPlayerBus. Requests go the other way round from state: play, pause and the
 * rest read the current state and then run a program command, while refresh() compares a new
 * reading with the last one told and signals the difference. start() must have succeeded before
 * refresh() sends anything. The adaptors keep no playing state of their own, so a property read
 * gets a fresh reading.
 */
#include "media_player_bus.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <cmath>
#include <utility>

#include "ui/commands/command_registry.h"

namespace quorvel {

namespace {

constexpr const char* PLAYER_INTERFACE = "org.mpris.MediaPlayer2.Player";

// The interface counts time in microseconds: 1.5 seconds become 1,500,000. Rounding keeps a
// product just below a whole number from losing one.
qlonglong microseconds(double seconds) {
    return static_cast<qlonglong>(std::llround(seconds * 1e6));
}

// org.mpris.MediaPlayer2: who the player is. Quitting from the desktop is not offered: a
// player widget's close button must not end a show.
class RootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ can_quit)
    Q_PROPERTY(bool CanRaise READ can_raise)
    Q_PROPERTY(bool HasTrackList READ has_track_list)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktop_entry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ none)
    Q_PROPERTY(QStringList SupportedMimeTypes READ none)
  public:
    // Being a child of the bus object is what exports the adaptor: registration with
    // ExportAdaptors looks for adaptors among the children.
    explicit RootAdaptor(MediaPlayerBus& bus) : QDBusAbstractAdaptor(&bus), _bus(bus) {}
    bool can_quit() const { return false; }
    bool can_raise() const { return true; }
    bool has_track_list() const { return false; }
    QString identity() const { return QStringLiteral("Quorvel"); }
    QString desktop_entry() const { return QStringLiteral("app.quorvel.Quorvel"); }
    QStringList none() const { return {}; }

  public slots:
    void Raise() { _bus.raise(); }
    // The interface requires the method, so it exists and does nothing, in line with CanQuit being
    // false.
    void Quit() {}

  private:
    MediaPlayerBus& _bus;
};

// org.mpris.MediaPlayer2.Player: the transport and the playing track.
class PlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playback_status)
    Q_PROPERTY(double Rate READ one)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ one)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(bool CanGoNext READ yes)
    Q_PROPERTY(bool CanGoPrevious READ no)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanControl READ yes)
  public:
    explicit PlayerAdaptor(MediaPlayerBus& bus) : QDBusAbstractAdaptor(&bus), _bus(bus) {}
    QString playback_status() const { return MediaPlayerBus::status_text(_bus.now()); }
    QVariantMap metadata() const { return MediaPlayerBus::metadata(_bus.now()); }
    // Read on demand. The interface does not announce Position as a changed property, so refresh()
    // leaves it out as well.
    qlonglong position() const { return microseconds(_bus.now().position); }
    // Rate, its two limits and the volume all answer 1.0. Equal limits tell the desktop that the
    // speed cannot be changed.
    double one() const { return 1.0; }
    bool yes() const { return true; }
    bool no() const { return false; }

  public slots:
    void Play() { _bus.play(); }
    void Pause() { _bus.pause(); }
    void PlayPause() { _bus.play_pause(); }
    void Stop() { _bus.stop(); }
    void Next() { _bus.next(); }
    // This and the seeking calls do nothing, matching CanGoPrevious and CanSeek, which answer
    // false.
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

  signals:
    void Seeked(qlonglong position);

  private:
    MediaPlayerBus& _bus;
};

}  // namespace

MediaPlayerBus::MediaPlayerBus(std::function<void(CommandId)> run, Read read,
                               std::function<void()> raise, QObject* parent)
    : QObject(parent), _run(std::move(run)), _read(std::move(read)), _raise(std::move(raise)) {
    // No pointer is kept: both adaptors belong to this object as their parent and are deleted with
    // it.
    new RootAdaptor(*this);
    new PlayerAdaptor(*this);
}

MediaPlayerBus::~MediaPlayerBus() {
    // Without a successful start() there is nothing to take back; start() undoes its own
    // half-finished registration.
    if (!_registered) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(QString::fromLatin1(OBJECT_PATH));
    bus.unregisterService(QString::fromLatin1(SERVICE));
}

bool MediaPlayerBus::start() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // The object comes before the name, so a desktop that sees the name appear already finds the
    // player behind it.
    if (!bus.registerObject(QString::fromLatin1(OBJECT_PATH), this,
                            QDBusConnection::ExportAdaptors)) {
        return false;
    }
    if (!bus.registerService(QString::fromLatin1(SERVICE))) {
        // The name is refused, for example when another program owns it; the object is withdrawn
        // so that a later start() can register it again.
        bus.unregisterObject(QString::fromLatin1(OBJECT_PATH));
        return false;
    }
    _registered = true;
    // The baseline for refresh(). A desktop that finds the player reads the properties itself, so
    // only later changes need a signal.
    _told = _read();
    return true;
}

void MediaPlayerBus::refresh() {
    if (!_registered) return;
    const Now now = _read();
    QVariantMap changed;
    // Pausing a track changes just the status, so the signal carries PlaybackStatus alone; a new
    // title while playing carries Metadata alone.
    if (!_told || status_text(*_told) != status_text(now)) {
        changed.insert(QStringLiteral("PlaybackStatus"), status_text(now));
    }
    if (!_told || _told->title != now.title || _told->length != now.length) {
        changed.insert(QStringLiteral("Metadata"), metadata(now));
    }
    _told = now;
    if (changed.isEmpty()) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(OBJECT_PATH), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the changed values and the names of properties to be read
    // again. The last list is empty because the values are sent along.
    signal << QString::fromLatin1(PLAYER_INTERFACE) << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

// The desktop's buttons as the performer's own commands.
void MediaPlayerBus::play() {
    const Now now = _read();
    if (!now.playing) {
        _run(CommandId::play_selected);
    } else if (now.paused) {
        _run(CommandId::toggle_pause);
    }
}

void MediaPlayerBus::pause() {
    // The command is a toggle, so a second Pause from the desktop would resume the track without
    // this check.
    const Now now = _read();
    if (now.playing && !now.paused) _run(CommandId::toggle_pause);
}

void MediaPlayerBus::play_pause() {
    _run(_read().playing ? CommandId::toggle_pause : CommandId::play_selected);
}

void MediaPlayerBus::stop() {
    if (_read().playing) _run(CommandId::stop_music);
}

void MediaPlayerBus::next() {
    _run(CommandId::play_next);
}

QString MediaPlayerBus::status_text(const Now& now) {
    if (!now.playing) return QStringLiteral("Stopped");
    return now.paused ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

// The track id must be a D-Bus object path, not plain text. With nothing playing the map holds
// only the path that the interface reserves for "no track".
QVariantMap MediaPlayerBus::metadata(const Now& now) {
    QVariantMap map;
    if (!now.playing) {
        map.insert(QStringLiteral("mpris:trackid"),
                   QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/"
                                                                      "TrackList/NoTrack"))));
        return map;
    }
    map.insert(QStringLiteral("mpris:trackid"),
               QVariant::fromValue(QDBusObjectPath(QStringLiteral("/app/quorvel/Quorvel/main"))));
    map.insert(QStringLiteral("xesam:title"), now.title);
    // An unknown length is left out instead of being sent as zero.
    if (now.length) map.insert(QStringLiteral("mpris:length"), microseconds(*now.length));
    return map;
}

}  // namespace quorvel

#include "media_player_bus.moc"
