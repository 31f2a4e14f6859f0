/*
 * Keeps two outside inputs, the media keys and OSC, in line with the settings. apply() compares
 * what runs with what the settings ask for, then creates, moves or deletes the media-player bus
 * and the OSC listener. OSC commands leave through _run and media-key commands through _media_run,
 * both looked up at the moment of the call, so a gate set later still takes effect. When OSC
 * listens beyond this computer, a pairing code is read from the secret store or made, and the
 * listener gets a throwaway secret until that answer arrives.
 */
#include "remote_control.h"

#include <QRandomGenerator>

#include "audio/roles/mixer.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "core/printable.h"
#include "platform/media_keys.h"
#include "ui/announcer.h"
#include "ui/capabilities/remote_control/media_player_bus.h"
#include "ui/capabilities/remote_control/osc_listener.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/music_deck.h"
#include "ui/controllers/secret_store.h"
#include "ui/engine_state.h"
#include "ui/sentence.h"

namespace quorvel {

RemoteControl::RemoteControl(CommandRegistry& commands, Config& config, EngineMixer& mixer,
                             MusicDeck& deck, Announcer& announcer, ActivityLog& log,
                             std::function<void()> raise, SecretStore& pairing, QObject* parent)
    : QObject(parent),
      _commands(commands),
      _config(config),
      _mixer(mixer),
      _deck(deck),
      _announcer(announcer),
      _log(log),
      _raise(std::move(raise)),
      _pairing(pairing),
      // Without the program's gate (the window alone), the same rule of what may run.
      _run([this](const RoutedKey& command) {
          // The setting is read again for each command, so a change applies to the next one.
          // set_run replaces this whole function, the check included.
          if (outside_may_run(command, _config.read(keys::control::outside_all))) {
              _commands.run(command);
          } else {
              _log.write("Command from outside not allowed: " + printable(command_name(command)));
          }
      }),
      _media_run([this](const RoutedKey& command) { _commands.run(command); }) {}

// Does nothing while the media keys are off, as no bus exists then; otherwise refreshes only on
// the ticks that on_pace picks out.
void RemoteControl::tick(std::uint64_t number) {
    if (_media_bus && EngineState::on_pace(number, MediaPlayerBus::WATCH_TICKS))
        _media_bus->refresh();
}

// Defined here because the header only declares MediaKeyHook, and the unique_ptr needs the full
// type to delete it. The hook goes with the members, before QObject deletes the bus as a child.
RemoteControl::~RemoteControl() = default;

void RemoteControl::apply() {
    _apply_media_keys();
    _apply_osc();
}

void RemoteControl::_apply_media_keys() {
    // Off unless asked for: a headset that says "play" as it connects must not touch the show.
    const bool wanted = _config.read(keys::control::media_keys);
    // Already in the wanted state: an Apply that changed something else leaves the running bus and
    // hook alone.
    if (wanted == (_media_bus != nullptr)) return;
    if (!wanted) {
        // The hook goes first, since its callback uses _media_bus without a null check.
        _hot_keys.reset();
        delete std::exchange(_media_bus, nullptr);
        return;
    }
    _media_bus = new MediaPlayerBus(
        [this](CommandId id) {
            _media_run(RoutedKey{id, {}});
        },
        [this] { return _deck.now_playing(); }, _raise, this);
    _media_bus->start();
    // Created after the bus, which its callback calls. A hot key thus takes the same path as a
    // desktop player control: through the bus, then _media_run.
    _hot_keys = std::make_unique<platform::MediaKeyHook>([this](platform::MediaKey key) {
        switch (key) {
            case platform::MediaKey::play_pause:
                _media_bus->play_pause();
                break;
            case platform::MediaKey::stop:
                _media_bus->stop();
                break;
            case platform::MediaKey::next:
                _media_bus->next();
                break;
        }
    });
}

void RemoteControl::_apply_osc() {
    if (!_config.read(keys::control::osc)) {
        if (_osc) _log.write("OSC stopped");
        // The member is null before the listener is destroyed, and a later switch-on builds a new
        // one.
        delete std::exchange(_osc, nullptr);
        return;
    }
    const QHostAddress address(QString::fromStdString(_config.read(keys::control::osc_address)));
    const int port = _config.read(keys::control::osc_port);
    // An unchanged, working socket is kept. listening() is part of the test so that an address
    // that failed last time is tried again on the next Apply, though address and port are the
    // same.
    if (_osc && _osc->listening() && address == _osc_address && port == _osc_port) return;
    if (!_osc) {
        // Calls the member rather than copying it, so a set_run made after OSC started is obeyed
        // too.
        _osc = new OscListener([this](const RoutedKey& command) { _run(command); },
                               [this] {
                                   OscListener::State state;
                                   state.now = _deck.now_playing();
                                   for (const std::string& label : _mixer.playing_effects())
                                       state.sounding << QString::fromStdString(label);
                                   return state;
                               },
                               this);
        _osc->on_dropped([this](int dropped) {
            _log.write("OSC: " + std::to_string(dropped) + " messages dropped (more than " +
                       std::to_string(OscListener::MAX_PER_SECOND) + " a second)");
        });
    }
    _osc_address = address;
    _osc_port = port;
    // Done before listen(), so a socket opened to the network already has a secret to ask for.
    _pair(!address.isLoopback());
    QString error;
    // Checked before the cast to quint16, which would turn 65537 into 1. Port 0 is refused as
    // well, because listen() would take it as any free port.
    const bool valid = !address.isNull() && port >= 1 && port <= 65535;
    if (valid && _osc->listen(address, static_cast<quint16>(port), &error)) {
        _log.write("OSC listening on " + address.toString().toStdString() + " port " +
                   std::to_string(port));
        return;
    }
    // listen() was not called in this case, so it left no reason of its own to log.
    if (!valid) error = QStringLiteral("not a valid address or port");
    _log.write("OSC cannot listen on " + address.toString().toStdString() + " port " +
               std::to_string(port) + ": " + error.toStdString());
    _announcer.announce(fill("OSC could not listen on port {0}.", {QString::number(port)}));
}

// bounded(10) gives 0 to 9, so a draw of 7 adds the character '7'. The code stays a string, which
// keeps leading zeros.
std::string RemoteControl::new_pairing_code() {
    std::string code;
    for (int i = 0; i < 10; ++i)
        code += static_cast<char>('0' + QRandomGenerator::system()->bounded(10));
    return code;
}

// The spaces make a screen reader say digits instead of one large number: "4815" becomes "4 8 1
// 5". An empty code gives an empty string.
QString RemoteControl::spoken_code(const std::string& code) {
    QStringList digits;
    for (char c : code) digits << QString(QLatin1Char(c));
    return digits.join(u' ');
}

// Needs _osc to exist. On loopback the secret is cleared, so none is asked. Otherwise the known
// code is used at once, or the store is asked for it and the answer handled in the callback.
void RemoteControl::_pair(bool beyond_this_computer) {
    if (!beyond_this_computer) {
        _osc->set_pairing({});
        return;
    }
    if (!_pairing_code.empty()) {
        _osc->set_pairing(_pairing_code);
        return;
    }
    // Until the code is read, a secret nobody knows: nothing from another computer gets in.
    _osc->set_pairing(new_pairing_code() + new_pairing_code() + new_pairing_code());
    // One read is enough. A second call while it is pending leaves its new random secret in place,
    // and the callback then replaces that with the real code.
    if (_pairing_asked) return;
    _pairing_asked = true;
    _pairing.read([this](std::optional<std::string> kept) {
        // An empty stored code counts as none, because an empty secret would tell the listener to
        // ask for nothing.
        const bool made = !kept || kept->empty();
        _pairing_code = made ? new_pairing_code() : *kept;
        if (made) _pairing.write(_pairing_code, [](bool, bool) {});
        // OSC may have been switched off or moved back to loopback before the answer came. The
        // code is then only remembered for the next _pair.
        if (_osc && !_osc_address.isLoopback()) _osc->set_pairing(_pairing_code);
        if (made) {
            // The log records only that a code was made; the digits themselves are spoken, not
            // logged.
            _log.write("OSC pairing code made");
            _announcer.announce(fill("OSC from other computers needs the pairing code {0}.",
                                     {spoken_code(_pairing_code)}));
        }
    });
}

}  // namespace quorvel
