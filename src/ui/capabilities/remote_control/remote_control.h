#pragma once
// Control from outside the window that the settings switch: the desktop's media keys and player
// widgets (MPRIS) and OSC over UDP. Each is started, stopped or moved when the settings say so,
// at start and after every Apply. OSC's commands go to `run`, which the program points at its
// gate for commands from outside (it holds them until the session is restored and refuses most of
// them while a dialog is open); until then they go straight to the command table. The media keys
// (off unless switched on) only play, pause, stop and skip, through a gate of their own that
// refuses them while a dialog is open.
// UI thread only.
#include <QHostAddress>
#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "audio/roles/mixer.h"
#include "ui/commands/commands.h"

namespace quorvel {

namespace platform {
class MediaKeyHook;
}

class ActivityLog;
class Announcer;
class CommandRegistry;
class Config;
class MediaPlayerBus;
class MusicDeck;
class OscListener;
class SecretStore;

class RemoteControl : public QObject {
  public:
    using Run = std::function<void(const RoutedKey&)>;

    // `pairing` keeps the OSC pairing code, which other computers must carry.
    RemoteControl(CommandRegistry& commands, Config& config, EngineMixer& mixer, MusicDeck& deck,
                  Announcer& announcer, ActivityLog& log, std::function<void()> raise,
                  SecretStore& pairing, QObject* parent);
    ~RemoteControl() override;

    void set_run(Run run) { _run = std::move(run); }
    // Where the media keys' commands go: a gate that refuses them while a dialog is open.
    void set_media_run(Run run) { _media_run = std::move(run); }
    // Brings both in line with the stored settings; a port OSC cannot listen on is said aloud.
    void apply();
    // Every tick of the engine state: the media-player bus tells the desktop what plays.
    void tick(std::uint64_t number);

    // The code OSC senders on other computers must carry; empty until it is known (it is made
    // the first time OSC listens beyond this computer, and kept in the credential store).
    const std::string& pairing_code() const { return _pairing_code; }
    // Ten digits, from the system's random source.
    static std::string new_pairing_code();
    // "4 8 1 5 ...": digit by digit, as a screen reader should say it.
    static QString spoken_code(const std::string& code);

    // While on (for tests).
    MediaPlayerBus* media_player() const { return _media_bus; }
    OscListener* osc() const { return _osc; }

  private:
    void _apply_media_keys();
    void _apply_osc();
    // Gives the listener the pairing code, reading (or making and keeping) it first.
    void _pair(bool beyond_this_computer);

    CommandRegistry& _commands;
    Config& _config;
    EngineMixer& _mixer;
    MusicDeck& _deck;
    Announcer& _announcer;
    ActivityLog& _log;
    std::function<void()> _raise;
    SecretStore& _pairing;
    Run _run;
    Run _media_run;
    MediaPlayerBus* _media_bus = nullptr;  // child; only with the media keys on
    // The media keys as system-wide hot keys where the desktop has no media-player bus.
    std::unique_ptr<platform::MediaKeyHook> _hot_keys;
    OscListener* _osc = nullptr;  // child; only with OSC on
    std::string _pairing_code;
    bool _pairing_asked = false;
    QHostAddress _osc_address;
    int _osc_port = 0;
};

}  // namespace quorvel
