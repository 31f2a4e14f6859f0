// MIDI: pads, keys and knobs of a controller run commands and set the volumes; its lights follow.
#include "audio/roles/mixer.h"
#include "ui/capabilities/capability.h"
#include "ui/capabilities/midi/midi_control.h"
#include "ui/controllers/music_deck.h"
#include "ui/controllers/soundboard.h"
#include "ui/engine_state.h"

namespace quorvel {

namespace {

MidiControl::Hooks volume_hooks(CapabilityContext& c) {
    // A knob sets a level; the volume keys' own path changes it by the difference, so it is
    // stored and said as they do.
    MidiControl::Hooks hooks;
    hooks.set_sfx_volume = [&board = c.soundboard, &mixer = c.engine.mixer](int percent) {
        board.change_volume(percent - mixer.sfx_volume());
    };
    hooks.set_music_volume = [&deck = c.deck, &mixer = c.engine.mixer](int percent) {
        deck.change_volume(percent - mixer.music_volume());
    };
    return hooks;
}

class MidiModule final : public Capability {
  public:
    explicit MidiModule(CapabilityContext& c)
        : _midi(c.engine.mixer, c.config, c.announcer, c.log, c.commands, c.soundboard, c.seam,
                &c.window, volume_hooks(c)) {
        QObject::connect(&c.state, &EngineState::ticked, &_midi,
                         [this](const EngineTick& tick) { _midi.tick(tick.number); });
    }

    QObject& controller() override { return _midi; }
    void bind(CommandRegistry& commands) override { _midi.bind(commands); }
    void start() override { _midi.start(); }
    void stop() override { _midi.stop(); }

  private:
    MidiControl _midi;
};

}  // namespace

std::unique_ptr<Capability> make_midi(CapabilityContext& context) {
    return std::make_unique<MidiModule>(context);
}

}  // namespace quorvel
