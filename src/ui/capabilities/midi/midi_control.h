#pragma once
// MIDI controllers: opens the ports, runs the mapped command of every message, lights the pads of
// playing effects, and the MIDI Controllers dialog.
//
// Threads. A pad must be as fast as a key even while the window is busy, so a note mapped to a
// slot key is played from the MIDI worker thread: it takes the slot's decoded sound from a table
// this controller publishes (under a small lock, refreshed from the soundboard four times a
// second and whenever the mappings change) and calls AudioEngine::trigger_sfx_any_thread, which
// only takes the engine lock. Everything else (other commands, volumes, a slot that cannot play
// and must say why, the dialog) is posted to the UI thread and runs there as a key would. While
// the dialog is open nothing runs: messages are only spoken or learnt.
//
// Storage. The mappings live in the settings' own "midi" section, written only once changed.
// A backup carries them (it copies the whole settings file) and a restore brings them back; a
// profile holds the audio setup only, so loading one leaves the mappings as they are.
// UI thread, but for the MIDI worker's trigger path described above.
#include <QObject>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/dsp/stereo_buffer.h"
#include "audio/roles/mixer.h"
#include "midi/midi_input.h"
#include "midi/midi_mappings.h"

class QWidget;

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
class Config;
class MidiLearnDialog;
class Soundboard;
struct DialogSeam;

class MidiControl : public QObject {
    Q_OBJECT
  public:
    struct Hooks {
        // Sets a volume in percent, stores it and says it, as the volume keys do.
        std::function<void(int percent)> set_sfx_volume;
        std::function<void(int percent)> set_music_volume;
    };

    // Spoken volume changes while a knob turns, at most one per this many milliseconds.
    static constexpr int VOLUME_SPEECH_MS = 300;
    // How often the pads' lights follow the playing effects.
    // The pads' sounds are handed to the MIDI thread anew every this many ticks.
    static constexpr int PUBLISH_TICKS = 6;

    MidiControl(EngineMixer& mixer, Config& config, Announcer& announcer, ActivityLog& log,
                CommandRegistry& commands, Soundboard& soundboard, DialogSeam& seam,
                QWidget* dialog_parent, Hooks hooks, QObject* parent = nullptr);
    ~MidiControl() override;

    // MIDI Controllers (the dialog).
    void bind(CommandRegistry& commands);
    // Opens the ports (JACK MIDI when the audio system is JACK, else the ALSA sequencer).
    void start();
    void stop();
    // Every tick of the engine state: the pads' sounds and lights.
    void tick(std::uint64_t number);

    // A message from a controller (from input port `port`), on the UI thread.
    void take(const MidiMessage& message, const std::string& port = {});
    // Messages that may wait for the UI thread at once; later ones are dropped.
    static constexpr int QUEUED_MOST = 256;
    // How near its level a knob must come before it moves the level (soft takeover), in percent.
    static constexpr int TAKEOVER_PERCENT = 3;
    void show_dialog();

    const MidiMappings& mappings() const { return _mappings; }
    MidiLearnDialog* open_dialog() const { return _dialog; }
    std::vector<std::string> ports() const;
    // Messages taken for the echo of a light since the ports were opened.
    std::size_t echoes() const;
    // Messages dropped because QUEUED_MOST were already waiting for the UI thread.
    std::uint64_t overflowed() const { return _overflowed.load(std::memory_order_relaxed); }

  private:
    struct FastSlot {
        MidiTrigger trigger;
        std::string port;  // the mapping's controller; empty: any
        std::string label;
        std::shared_ptr<const StereoBuffer> sound;
        double gain = 1.0;
    };

    // MIDI worker thread.
    void _arrived(const MidiMessage& message, const std::string& port);
    void _publish();
    void _reload();
    void _volume(bool music, int value, const MidiTrigger& knob);
    void _speak_volumes();
    void _show_lights();
    void _lights_out();
    // Lights (or darkens) a pad on the controller it was last pressed on, and only there.
    void _send_light(const MidiTrigger& trigger, bool on);

    EngineMixer& _mixer;
    Config& _config;
    Announcer& _announcer;
    ActivityLog& _log;
    CommandRegistry& _commands;
    Soundboard& _soundboard;
    DialogSeam& _seam;
    QWidget* _dialog_parent;  // not owned
    Hooks _hooks;

    MidiMappings _mappings;
    std::unique_ptr<MidiInput> _input;
    MidiLearnDialog* _dialog = nullptr;  // while it is open
    int _config_listener = 0;

    std::mutex _fast_lock;  // guards _fast, _dialog_open and _sources for the worker thread
    std::shared_ptr<const std::vector<FastSlot>> _fast;
    bool _dialog_open = false;
    // The input port each note trigger last came from: its light goes back there only.
    std::map<std::pair<int, int>, std::string> _sources;
    std::atomic<int> _queued{0};
    std::atomic<std::uint64_t> _overflow{0};    // not yet in the log
    std::atomic<std::uint64_t> _overflowed{0};  // in all

    bool _publishing = false;  // between start and stop
    QTimer _volume_timer;
    bool _lights_on = false;                           // the pads' lights follow their sounds
    std::optional<int> _sfx_pending;                   // percent not yet spoken
    std::optional<int> _music_pending;                 // percent not yet spoken
    std::map<std::pair<int, int>, bool> _switch_down;  // control (channel, number) held at 64+
    std::set<std::string> _lit;                        // slot labels whose pads are lit
    // Knobs that have reached the level they set (soft takeover), and the level each set last.
    std::map<std::pair<int, int>, int> _knob_level;
    std::map<std::pair<int, int>, int> _knob_seen;  // where each knob was last, caught or not
};

}  // namespace quorvel
