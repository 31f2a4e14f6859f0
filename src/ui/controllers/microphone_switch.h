#pragma once
// The microphone switch that F5 flips. It starts from the stored `mic`/`enabled` and writes every
// flip back there, but it takes a stored value again only when settings are applied: a loaded
// profile or a restored backup rewrites the setting without touching the running microphone, and
// the switch stays with what is running. UI thread only.
#include <QObject>

#include "audio/roles/microphone.h"

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
class Config;

class MicrophoneSwitch : public QObject {
    Q_OBJECT
  public:
    MicrophoneSwitch(EngineMicrophone& microphone, Config& config, Announcer& announcer,
                     ActivityLog& log, QObject* parent = nullptr);

    // F5.
    void bind(CommandRegistry& commands);

    bool on() const { return _on; }
    // Flips the switch, stores and saves it, has the engine open or close the input and says
    // what happened (or the engine's problem).
    void toggle();
    // The settings were applied: the switch takes their value without a word.
    void set_on(bool on) { _on = on; }

  private:
    EngineMicrophone& _microphone;
    Config& _config;
    Announcer& _announcer;
    ActivityLog& _log;
    bool _on;
};

}  // namespace quorvel
