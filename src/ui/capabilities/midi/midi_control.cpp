/*
 * Turns incoming MIDI messages into sounds, commands and volume changes, and sends note messages
 * back to light pads. Messages enter on the worker thread: a note mapped to a ready slot plays
 * from a published table there, and the rest is queued for the window's thread, where the mapping
 * is looked up and run. Both threads share that table, the dialog flag and the last source of each
 * note under one lock. Settings changes rebuild the mappings and then the table. Ticks refresh the
 * table and compare the playing effects with the lit pads between start and stop.
 */
#include "midi_control.h"

#include <QApplication>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>
#include <utility>

#include "audio/roles/mixer.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "ui/announcer.h"
#include "ui/capabilities/midi/midi_learn_dialog.h"
#include "ui/commands/command_registry.h"
#include "ui/commands/commands.h"
#include "ui/controllers/soundboard.h"
#include "ui/engine_state.h"
#include "ui/sentence.h"
#include "ui/ui_seams.h"

namespace quorvel {

namespace {

constexpr std::string_view JACK_HOST_API = "JACK Audio Connection Kit";

// 0-127 to 0-100 percent, the ends exact.
int percent_of(int value) {
    // Adding 63, half of 127 rounded down, rounds to the nearest percent in whole numbers: 64
    // gives 6463 / 127 = 50, and 127 gives 12763 / 127 = 100.
    return (std::clamp(value, 0, 127) * 100 + 63) / 127;
}

// A volume command's level: nothing for another command, else whether it is the music's.
std::optional<bool> volume_of(CommandId id) {
    switch (id) {
        case CommandId::sfx_volume_down:
        case CommandId::sfx_volume_up:
            return false;
        case CommandId::music_volume_down:
        case CommandId::music_volume_up:
            return true;
        default:
            return std::nullopt;
    }
}

// A setting that is not a list gives no names, and entries that are not strings are skipped, so a
// damaged setting cannot throw here.
std::vector<std::string> chosen_inputs(const Config& config) {
    std::vector<std::string> names;
    const Json list = config.read(keys::midi::inputs);
    if (!list.is_array()) return names;
    for (const Json& item : list) {
        if (item.is_string()) names.push_back(item.get<std::string>());
    }
    return names;
}

}  // namespace

MidiControl::MidiControl(EngineMixer& mixer, Config& config, Announcer& announcer, ActivityLog& log,
                         CommandRegistry& commands, Soundboard& soundboard, DialogSeam& seam,
                         QWidget* dialog_parent, Hooks hooks, QObject* parent)
    : QObject(parent),
      _mixer(mixer),
      _config(config),
      _announcer(announcer),
      _log(log),
      _commands(commands),
      _soundboard(soundboard),
      _seam(seam),
      _dialog_parent(dialog_parent),
      _hooks(std::move(hooks)),
      _fast(std::make_shared<const std::vector<FastSlot>>()) {
    _reload();
    // Settings can change on any thread; the mappings follow on this one.
    _config_listener = _config.add_change_listener([this] {
        // Queued with this object as context: the reload runs later on its thread, and Qt discards
        // it if the object is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { _reload(); }, Qt::QueuedConnection);
    });
    _volume_timer.setSingleShot(true);
    _volume_timer.setInterval(VOLUME_SPEECH_MS);
    connect(&_volume_timer, &QTimer::timeout, this, &MidiControl::_speak_volumes);
}

MidiControl::~MidiControl() {
    stop();
    _config.remove_change_listener(_config_listener);
}

void MidiControl::bind(CommandRegistry& commands) {
    commands.bind(CommandId::midi_controllers, [this] { show_dialog(); });
}

void MidiControl::start() {
    // A second start does nothing while the input exists, so the audio system and chosen inputs
    // read below take effect only after a stop.
    if (_input) return;
    MidiInput::Options options;
    options.system = _config.read(keys::audio::host_api) == JACK_HOST_API ? MidiInput::System::jack
                                                                          : MidiInput::System::alsa;
    options.chosen = chosen_inputs(_config);
    MidiInput::Handlers handlers;
    // Called directly on the worker thread to keep pads fast; the port handler below posts its
    // work, because it speaks and logs.
    handlers.message = [this](const MidiMessage& m, const std::string& port) { _arrived(m, port); };
    handlers.port = [this](const std::string& port, bool connected) {
        QMetaObject::invokeMethod(
            this,
            [this, port, connected] {
                const QString name = QString::fromStdString(MidiInput::spoken_name(port));
                _announcer.announce(connected ? fill("MIDI controller {0} connected.", {name})
                                              : fill("MIDI controller {0} disconnected.", {name}));
                _log.write(
                    (connected ? "MIDI controller connected: " : "MIDI controller disconnected: ") +
                    port);
            },
            Qt::QueuedConnection);
    };
    _input = std::make_unique<MidiInput>(std::move(options), std::move(handlers));
    // The table is filled before the input starts, so the first pad pressed can already play from
    // the worker thread.
    _publish();
    _publishing = true;
    _lights_on = _config.read(keys::midi::feedback);
    _input->start();
}

void MidiControl::stop() {
    _publishing = false;
    if (!_input) return;
    // The pads go dark as the program goes.
    _lights_out();
    _input->stop();
    _input.reset();
}

std::size_t MidiControl::echoes() const {
    return _input ? _input->echoes() : 0;
}

std::vector<std::string> MidiControl::ports() const {
    return _input ? _input->open_ports() : std::vector<std::string>{};
}

void MidiControl::_reload() {
    _mappings = MidiMappings::from_json(_config.read(keys::midi::mappings));
    // Without this the worker thread would go on playing by the old mappings until the next
    // periodic refresh.
    _publish();
}

void MidiControl::tick(std::uint64_t number) {
    // The pads' sounds change only when the board does: a few times a second is plenty.
    if (_publishing && EngineState::on_pace(number, PUBLISH_TICKS)) _publish();
    if (_lights_on) _show_lights();
}

// Builds a whole new table and takes the lock only to swap it in. A worker still reading the old
// one keeps it, and its sounds, alive through its own shared pointer. A slot that is not ready is
// left out, which sends its pad to the window's thread instead.
void MidiControl::_publish() {
    auto fast = std::make_shared<std::vector<FastSlot>>();
    for (const MidiMapping& row : _mappings.rows()) {
        if (row.trigger.kind != MidiTrigger::Kind::note) continue;
        const auto routed = command_from_name(row.command);
        if (!routed || routed->id != CommandId::trigger_slot) continue;
        if (auto ready = _soundboard.ready(routed->slot)) {
            fast->push_back(
                {row.trigger, row.port, ready->label, std::move(ready->sound), ready->gain});
        }
    }
    std::lock_guard guard(_fast_lock);
    _fast = std::move(fast);
}

// Tries the published table first and falls back to the queue. The lock covers only copying the
// pointer and flag and noting the source, so neither the search nor the playing holds up a
// publish.
void MidiControl::_arrived(const MidiMessage& message, const std::string& port) {
    const auto trigger = trigger_of(message);
    if (trigger && trigger->kind == MidiTrigger::Kind::note) {
        const std::string spoken = MidiInput::spoken_name(port);
        std::shared_ptr<const std::vector<FastSlot>> fast;
        bool dialog_open = false;
        {
            std::lock_guard guard(_fast_lock);
            fast = _fast;
            dialog_open = _dialog_open;
            // Noted even while the dialog is open, so a pad pressed there can be lit afterwards.
            _sources[{trigger->channel, trigger->number}] = port;
        }
        if (!dialog_open) {
            // A mapping of this controller goes before one of any controller.
            const FastSlot* chosen = nullptr;
            for (const FastSlot& slot : *fast) {
                if (slot.trigger != *trigger) continue;
                if (slot.port == spoken) {
                    chosen = &slot;
                    break;
                }
                if (slot.port.empty() && !chosen) chosen = &slot;
            }
            if (chosen &&
                _mixer.trigger_sfx_any_thread(chosen->sound, chosen->label, chosen->gain)) {
                // The sound has already started; only the report of it waits for the window's
                // thread.
                QMetaObject::invokeMethod(
                    this, [this, label = chosen->label] { _mixer.report_effect_start(label); },
                    Qt::QueuedConnection);
                return;
            }
            // Otherwise the UI thread says why it cannot play.
        }
    }
    // Bounded: a controller flooding the port must not fill the window's event queue.
    if (_queued.fetch_add(1, std::memory_order_acq_rel) >= QUEUED_MOST) {
        _queued.fetch_sub(1, std::memory_order_acq_rel);
        _overflow.fetch_add(1, std::memory_order_relaxed);
        _overflowed.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, message, port] {
            // Given back before the message is handled, so a command that takes long does not hold
            // a place in the queue.
            _queued.fetch_sub(1, std::memory_order_acq_rel);
            // Taking the count and zeroing it in one step puts a whole burst of drops into one log
            // line and counts none twice.
            if (const auto lost = _overflow.exchange(0, std::memory_order_relaxed); lost > 0)
                _log.write("MIDI: " + std::to_string(lost) +
                           " messages dropped (more than the window could take)");
            take(message, port);
        },
        Qt::QueuedConnection);
}

void MidiControl::take(const MidiMessage& message, const std::string& port) {
    const std::string spoken = MidiInput::spoken_name(port);
    const auto trigger = trigger_of(message);
    const auto release = release_of(message);
    // The dialog takes over completely: triggers go to it, releases are ignored, and no mapping
    // runs.
    if (_dialog) {
        if (trigger) _dialog->incoming(*trigger, spoken);
        return;
    }
    if (!trigger && !release) return;
    const MidiTrigger heard = trigger ? *trigger : *release;
    const std::string* name = _mappings.find(heard, spoken);
    if (!name) return;
    const auto routed = command_from_name(*name);
    if (!routed) return;
    if (heard.kind == MidiTrigger::Kind::control) {
        // This tests whether there is a value, not what it is: effects volume gives false inside
        // the optional and still enters the branch.
        if (const auto music = volume_of(routed->id)) {
            _volume(*music, message.value, heard);
            return;
        }
        // A button sending control changes acts when pressed (64 and up), once.
        bool& down = _switch_down[{heard.channel, heard.number}];
        // A control not seen before starts as up. Values 127, 100, 0, 127 run the command twice,
        // at the first and the last; the new state is stored before the return so that letting go
        // is remembered.
        const bool was_down = down;
        down = message.value >= 64;
        if (!down || was_down) return;
    }
    // As for the command line: with a dialog or a menu open, only sound starts or stops.
    const bool busy = QApplication::activeModalWidget() || QApplication::activePopupWidget();
    if (busy && !is_sounding(*routed)) {
        _announcer.announce(
            fill("{0} does not run while a dialog is open.", {command_display(*name)}));
        return;
    }
    _commands.run(*routed);
}

// With the level at 80, a knob first heard at 20 changes nothing, and at 78 it is within 3 and
// takes over. The level must still equal what the knob last set for it to count as following, so a
// change made by the keys lets go of it.
void MidiControl::_volume(bool music, int value, const MidiTrigger& knob) {
    const int percent = percent_of(value);
    const int current = music ? _mixer.music_volume() : _mixer.sfx_volume();
    // Soft takeover: a knob whose position is not the level (turned while the keys set it, or
    // never turned yet) moves it only once it comes near, so the music never jumps.
    const auto key = std::make_pair(knob.channel, knob.number);
    const auto caught = _knob_level.find(key);
    const bool following = caught != _knob_level.end() && caught->second == current;
    // A fast turn may step over the level: passing it counts as reaching it.
    const auto seen = _knob_seen.find(key);
    // The product is zero or negative when the level lies between the last position and this one:
    // from 50 to 95 across 80 gives -30 * 15, so the knob takes over.
    const bool passed =
        seen != _knob_seen.end() && (seen->second - current) * (percent - current) <= 0;
    // Stored after the comparison above and before the refusal below, so refused positions also
    // count when the next turn passes the level.
    _knob_seen[key] = percent;
    if (!following && !passed && std::abs(percent - current) > TAKEOVER_PERCENT) {
        // Forgotten so that a level later returning to the old value by chance does not make a
        // distant knob count as following and jump.
        _knob_level.erase(key);
        return;
    }
    _knob_level[key] = percent;
    // The level follows the knob at once; the speech at most every VOLUME_SPEECH_MS.
    if (music) {
        _mixer.set_music_volume(percent);
        _music_pending = percent;
    } else {
        _mixer.set_sfx_volume(percent);
        _sfx_pending = percent;
    }
    // The first move is spoken at once and starts the timer. Moves during its 300 ms only
    // overwrite the pending value, so the latest is what gets spoken when it ends.
    if (!_volume_timer.isActive()) _speak_volumes();
}

void MidiControl::_speak_volumes() {
    const bool any = _sfx_pending || _music_pending;
    // The pending value is cleared even when no hook is set, since the exchange runs before the
    // hook is tested.
    if (auto p = std::exchange(_sfx_pending, std::nullopt); p && _hooks.set_sfx_volume) {
        _hooks.set_sfx_volume(*p);
    }
    if (auto p = std::exchange(_music_pending, std::nullopt); p && _hooks.set_music_volume) {
        _hooks.set_music_volume(*p);
    }
    // Quiet until the knob moves again.
    if (any) _volume_timer.start();
}

void MidiControl::_lights_out() {
    _lights_on = false;
    if (!_input) return;
    // Emptying the set along with the lights means that, once switched on again, pads still
    // playing count as new and are lit.
    const std::set<std::string> lit = std::exchange(_lit, {});
    for (const MidiMapping& row : _mappings.rows()) {
        if (row.trigger.kind != MidiTrigger::Kind::note) continue;
        const auto routed = command_from_name(row.command);
        if (!routed || routed->id != CommandId::trigger_slot) continue;
        if (lit.contains(_soundboard.engine_label(routed->slot))) _send_light(row.trigger, false);
    }
}

// The port is copied under the lock and the message sent outside it, so a slow send cannot hold up
// a pad press. Callers check that the input exists.
void MidiControl::_send_light(const MidiTrigger& trigger, bool on) {
    std::string port;
    {
        std::lock_guard guard(_fast_lock);
        const auto it = _sources.find({trigger.channel, trigger.number});
        if (it == _sources.end()) return;  // never pressed: no controller to light
        port = it->second;
    }
    _input->send({on ? MidiMessage::Kind::note_on : MidiMessage::Kind::note_off, trigger.channel,
                  trigger.number, on ? 127 : 0},
                 port);
}

void MidiControl::_show_lights() {
    if (!_input) return;
    const std::vector<std::string> playing = _mixer.playing_effects();
    const std::set<std::string> now(playing.begin(), playing.end());
    // Most ticks end here, without walking the mappings or sending anything.
    if (now == _lit) return;
    for (const MidiMapping& row : _mappings.rows()) {
        if (row.trigger.kind != MidiTrigger::Kind::note) continue;
        const auto routed = command_from_name(row.command);
        if (!routed || routed->id != CommandId::trigger_slot) continue;
        // The cart the pad plays now: of the bank in use, unless the mapping names a bank.
        const std::string label = _soundboard.engine_label(routed->slot);
        const bool on = now.contains(label);
        // Only differences are sent: going from A and B lit to B and C playing darkens A, lights C
        // and leaves B alone.
        if (on == _lit.contains(label)) continue;
        _send_light(row.trigger, on);
    }
    _lit = now;
}

void MidiControl::show_dialog() {
    const bool feedback = _config.read(keys::midi::feedback);
    MidiLearnDialog dialog(_mappings, ports(), feedback, _announcer, _seam, _dialog_parent);
    dialog.setObjectName(QStringLiteral("midi_dialog"));
    // The pointer redirects messages on this thread and the flag below stops the worker from
    // playing. Both are undone once the dialog has run, before it goes out of scope.
    _dialog = &dialog;
    {
        // Held only for the assignment: kept while the dialog runs, it would block the worker at
        // its next note and any publish.
        std::lock_guard guard(_fast_lock);
        _dialog_open = true;
    }
    _seam.run(dialog);
    {
        std::lock_guard guard(_fast_lock);
        _dialog_open = false;
    }
    _dialog = nullptr;
    if (dialog.feedback() != feedback) {
        _config.set(keys::midi::feedback, dialog.feedback());
        if (!dialog.feedback()) _lights_out();
        // Without an input the lights stay off here; the next start reads the setting itself.
        if (dialog.feedback() && _input) _lights_on = true;
    }
    if (dialog.changed) {
        _mappings = dialog.mappings;
        _config.set(keys::midi::mappings, _mappings.to_json());
        _publish();
    }
    // One save covers both settings, and closing the dialog unchanged writes nothing.
    if (dialog.changed || dialog.feedback() != feedback) _config.save();
}

}  // namespace quorvel
