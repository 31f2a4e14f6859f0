#pragma once
// Spoken time calls in the headphones: the countdowns to the intro marker and to the end (or the
// outro marker) of the main track, "Nothing queued." when the end countdown starts with nothing to
// follow, and a reminder while the microphone stays on. Every tick of the engine state it plans the
// calls still ahead from the engine's view of the track, has the worker render them, and arms the
// next one on the engine, which starts it on its frame; pause, seek, pitch and a new track change
// the plan. Calls sound on the monitor output only; without one, the end countdown's first call and
// "Nothing queued." are said through the announcer instead. It also carries two commands: the time
// left into the headphones, and time calls on and off.
// UI thread only.
#include <QObject>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "audio/roles/devices.h"
#include "audio/roles/microphone.h"
#include "audio/roles/time_call_bus.h"
#include "audio/roles/transport.h"
#include "audio/speech/time_call_plan.h"
#include "audio/speech/time_call_voices.h"
#include "core/setting_keys.h"
#include "ui/capabilities/headphone_speech.h"

namespace quorvel {

class Announcer;
class CommandRegistry;
class Config;

// The calls' settings as the controller reads them.
struct TimeCallSettings {
    bool enabled = keys::time_calls::enabled.fallback;
    TimeCallOptions options;
    bool mic_reminder = keys::time_calls::mic_reminder.fallback;
    std::string voice{keys::time_calls::voice.fallback};
    int words_per_minute = keys::time_calls::rate.fallback;
    double level = keys::time_calls::level.fallback;
    int mic_interval = keys::time_calls::mic_interval.fallback;  // minutes
};
TimeCallSettings read_time_call_settings(const Config& config);

// "30,10,5" as whole seconds; anything that is not a positive whole number is left out.
std::vector<int> parse_marks(const std::string& text);

class TimeCalls : public QObject, public HeadphoneSpeech {
    Q_OBJECT
  public:
    using Clock = std::function<double()>;  // monotonic seconds
    // Whether a track is queued or next after the playing one.
    using NextQueued = std::function<bool()>;

    TimeCalls(EngineDevices& devices, EngineTransport& transport, EngineMicrophone& microphone,
              TimeCallBus& time_call_bus, Config& config, Announcer& announcer,
              std::unique_ptr<SpeechSynth> synth, NextQueued next_queued,
              QObject* parent = nullptr);
    ~TimeCalls() override;

    // speak_time_left and toggle_time_calls.
    void bind(CommandRegistry& commands);

    // "Time calls on." / "Time calls off.", stored.
    void toggle();
    // The time left of the playing track, spoken into the headphones (through the announcer
    // without a monitor output).
    void speak_time_left();
    void poll();
    void say(const std::string& text, bool or_announce) override;
    bool headphones() const override;
    void set_clock(Clock clock) { _clock = std::move(clock); }
    bool enabled() const;
    const TimeCallVoices& voices() const { return _voices; }

  private:
    double _now() const;
    // Arms `sound` now when it is ready; false while it is still being rendered.
    bool _sound_now(const std::string& text, double level);
    void _forget_track();
    // Where the main track ends: its cue-out when it has one, else the end of its file (its
    // length must be known).
    static double _end_of(const EngineStatus& status);
    // Where the next track starts over this one, while segues are on.
    std::optional<double> _segue_of(const EngineStatus& status) const;

    EngineDevices& _devices;
    EngineTransport& _transport;
    EngineMicrophone& _microphone;
    TimeCallBus& _time_call_bus;
    Config& _config;
    Announcer& _announcer;
    NextQueued _next_queued;
    TimeCallVoices _voices;
    Clock _clock;

    // The main track as last seen, for telling a seek from play.
    std::uint64_t _serial = 0;
    bool _has_track = false;
    double _last_position = 0.0;
    double _last_seen = 0.0;
    double _counted_from = 0.0;
    // The call armed last (track, position, sentence) or said through the announcer; never armed
    // twice.
    std::optional<std::tuple<std::uint64_t, double, std::string>> _armed;
    // A sentence to sound at once once it is rendered (the time-left key, the reminder).
    // Sentences to say at once, oldest first; one waits while another sounds.
    std::deque<std::string> _say_now;
    // The microphone: on since, and the last reminder.
    bool _mic_on = false;
    double _mic_on_since = 0.0;
    std::optional<double> _last_reminder;
};

}  // namespace quorvel
