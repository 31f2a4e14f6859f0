#pragma once
// The program as a media player on the desktop's session bus (MPRIS): the keyboard's media keys,
// a headset button and the desktop's player widget play, pause, stop and skip to the next queued
// track through the command table, and read the playing track's title, length and position.
// Without a session bus, or with the name taken, it stays off and nothing else changes.
// UI thread only: the bus's calls arrive through the event loop.
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "ui/commands/commands.h"
#include "ui/controllers/now_playing.h"

namespace quorvel {

class CommandRegistry;

class MediaPlayerBus : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* SERVICE = "org.mpris.MediaPlayer2.quorvel";
    static constexpr const char* OBJECT_PATH = "/org/mpris/MediaPlayer2";
    // How many ticks of the engine state between two looks at what plays.
    static constexpr int WATCH_TICKS = 6;

    // What the desktop is shown of the main track.
    using Now = NowPlaying;
    using Read = std::function<Now()>;

    // `commands` runs what the desktop asks for; `raise` brings the window to the front.
    MediaPlayerBus(std::function<void(CommandId)> run, Read read, std::function<void()> raise,
                   QObject* parent = nullptr);
    ~MediaPlayerBus() override;

    // Registers on the session bus; false when there is none or the name is taken.
    bool start();
    bool registered() const { return _registered; }
    // Tells the desktop what changed since the last look.
    void refresh();

    // ---- what the two interfaces ask ----
    Now now() const { return _read(); }
    void play();
    void pause();
    void play_pause();
    void stop();
    void next();
    void raise() { _raise(); }
    static QString status_text(const Now& now);
    static QVariantMap metadata(const Now& now);

  private:
    std::function<void(CommandId)> _run;
    Read _read;
    std::function<void()> _raise;
    bool _registered = false;
    std::optional<Now> _told;  // what the desktop was last told
};

}  // namespace quorvel
