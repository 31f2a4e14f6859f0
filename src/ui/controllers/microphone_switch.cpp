/*
 * Flips a stored switch and lets the engine catch up: the setting is saved first, then the refresh
 * is tried until it reports done, and the outcome is spoken last.
 */
#include "microphone_switch.h"

#include "audio/roles/microphone.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/device_retry.h"

namespace quorvel {

MicrophoneSwitch::MicrophoneSwitch(EngineMicrophone& microphone, Config& config,
                                   Announcer& announcer, ActivityLog& log, QObject* parent)
    : QObject(parent),
      _microphone(microphone),
      _config(config),
      _announcer(announcer),
      _log(log),
      _on(config.read(keys::mic::enabled)) {}

void MicrophoneSwitch::bind(CommandRegistry& c) {
    c.bind(CommandId::toggle_mic, [this] { toggle(); });
}

void MicrophoneSwitch::toggle() {
    _on = !_on;
    _config.set(keys::mic::enabled, _on);
    _config.save();
    // `on` is captured by value, so a try that finishes later names the state of its own flip and
    // not of a later one.
    until_done(*this, [this, on = _on] {
        const MicRefresh refreshed = _microphone.try_refresh_mic();
        // Not done yet: false asks for another try, and nothing is said until then.
        if (!refreshed.done) return false;
        if (refreshed.problem) {
            _announcer.announce(QString::fromStdString(*refreshed.problem));
            return true;
        }
        _log.write(on ? "Microphone ON" : "Microphone OFF");
        _announcer.announce(on ? QStringLiteral("Microphone ON.")
                               : QStringLiteral("Microphone OFF."));
        return true;
    });
}

}  // namespace quorvel
