/*
 * Speaks how much of the playing track is left, on request and at marks before its intro and end,
 * and reminds that the microphone is still on. Repeated calls to poll drive it: each reads the
 * settings and the transport afresh, plans the calls, has their sentences rendered and hands one
 * sound to the time call bus. With a monitor output the voice is heard there; without one, a few
 * essential calls go through the announcer. Requested sentences wait in _say_now, while _armed
 * remembers the planned call already dealt with.
 */
#include "ui/capabilities/time_calls/time_calls.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <sstream>

#include "audio/dsp/resample.h"
#include "audio/roles/devices.h"
#include "audio/roles/microphone.h"
#include "audio/roles/time_call_bus.h"
#include "audio/roles/transport.h"
#include "core/config.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/engine_state.h"
#include "ui/sentence.h"

namespace quorvel {

namespace {

// A position further than this from where play would have taken the track is a seek.
constexpr double SEEK_JUMP = 0.75;
// Without a monitor output, a call is said this early through the announcer, the time a poll
// or two may take to notice it.
constexpr double ANNOUNCE_AHEAD = 2.5 * EngineState::TICK_MS / 1000.0;

}  // namespace

// Splits at commas and keeps the positive whole numbers in their order, duplicates included: "30,
// 10x, 0,5 " gives 30 and 5.
std::vector<int> parse_marks(const std::string& text) {
    std::vector<int> marks;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        try {
            std::size_t used = 0;
            const int m = std::stoi(part, &used);
            // stoi stops at the first character that is no digit, so what follows the number is
            // checked too; otherwise "10x" would pass as 10.
            const bool rest_blank = part.find_first_not_of(" \t", used) == std::string::npos;
            if (m > 0 && rest_blank) marks.push_back(m);
        } catch (const std::exception&) {
            // not a number: left out
        }
    }
    return marks;
}

TimeCallSettings read_time_call_settings(const Config& config) {
    namespace k = keys::time_calls;
    TimeCallSettings s;
    s.enabled = config.read(k::enabled);
    s.options.intro_countdown = config.read(k::intro_countdown);
    s.options.end_countdown = config.read(k::end_countdown);
    s.options.nothing_queued = config.read(k::nothing_queued);
    s.options.intro_marks = parse_marks(config.read(k::intro_marks));
    s.options.end_marks = parse_marks(config.read(k::end_marks));
    s.mic_reminder = config.read(k::mic_reminder);
    s.voice = config.read(k::voice);
    // Out-of-range values from the settings are pulled to the nearest limit, so a rate of 600 is
    // used as 450.
    s.words_per_minute = std::clamp(config.read(k::rate), 80, 450);
    s.level = std::clamp(config.read(k::level), 0.0, 1.0);
    s.mic_interval = std::max(1, config.read(k::mic_interval));
    return s;
}

TimeCalls::TimeCalls(EngineDevices& devices, EngineTransport& transport,
                     EngineMicrophone& microphone, TimeCallBus& time_call_bus, Config& config,
                     Announcer& announcer, std::unique_ptr<SpeechSynth> synth,
                     NextQueued next_queued, QObject* parent)
    : QObject(parent),
      _devices(devices),
      _transport(transport),
      _microphone(microphone),
      _time_call_bus(time_call_bus),
      _config(config),
      _announcer(announcer),
      _next_queued(std::move(next_queued)),
      _voices(std::move(synth)) {
    // The clock gives seconds since construction, and the lambda shares ownership of the timer, so
    // it lives as long as any copy of _clock. Only differences between readings mean anything.
    auto since = std::make_shared<QElapsedTimer>();
    since->start();
    _clock = [since] { return since->nsecsElapsed() / 1e9; };
}

TimeCalls::~TimeCalls() = default;

void TimeCalls::bind(CommandRegistry& c) {
    c.bind(CommandId::speak_time_left, [this] { speak_time_left(); });
    c.bind(CommandId::toggle_time_calls, [this] { toggle(); });
}

bool TimeCalls::enabled() const {
    return _config.read(keys::time_calls::enabled);
}

double TimeCalls::_now() const {
    return _clock();
}

void TimeCalls::toggle() {
    const bool on = !enabled();
    _config.set(keys::time_calls::enabled, on);
    _config.save();
    // Switching off also silences what is armed and drops waiting sentences, which poll would
    // otherwise still sound, as it serves that queue even with the calls off.
    if (!on) {
        _time_call_bus.cancel_time_call();
        _say_now.clear();
    }
    _announcer.announce(on ? QStringLiteral("Time calls on.") : QStringLiteral("Time calls off."));
}

void TimeCalls::speak_time_left() {
    const EngineStatus status = _transport.status();
    if (!status.playing) {
        _announcer.announce(QStringLiteral("No music is playing."));
        return;
    }
    if (!status.main_length) {
        _announcer.announce(QStringLiteral("The length of the track is not known yet."));
        return;
    }
    // Positions are in track seconds; dividing by the speed ratio gives the seconds the listener
    // waits. At a ratio of 2, 60 seconds of track pass in 30.
    const double ratio = semitones_to_ratio(status.main_pitch);
    const double left = std::max(0.0, _end_of(status) - status.main_position) / ratio;
    std::string text = time_left_text(left);
    const bool goes_on = _next_queued && _next_queued();
    if (const auto segue = _segue_of(status); segue && goes_on && *segue > status.main_position)
        text = segue_in_text((*segue - status.main_position) / ratio);
    say(text, true);
}

bool TimeCalls::headphones() const {
    return _devices.monitor_stream_active();
}

// Without a monitor output the text is announced only if or_announce is set, and otherwise
// dropped. With one it is queued and polled at once, so a sentence already rendered need not wait
// for the next poll.
void TimeCalls::say(const std::string& text, bool or_announce) {
    if (!headphones()) {
        if (or_announce) {
            QString sentence = qs(text);
            if (!sentence.endsWith('.')) sentence += '.';
            _announcer.announce(sentence);
        }
        return;
    }
    const TimeCallSettings s = read_time_call_settings(_config);
    _voices.configure(s.voice, s.words_per_minute, _devices.rate());
    _say_now.push_back(text);
    _voices.request(text);
    poll();
}

// Returns false while the voice has no sound for the text yet; the callers then keep their state
// and try again on a later poll.
bool TimeCalls::_sound_now(const std::string& text, double level) {
    auto sound = _voices.find(text);
    if (!sound) return false;
    _time_call_bus.arm_time_call(std::move(sound), std::nullopt, level);
    // A countdown call armed before was replaced: arm it again on the next poll.
    _armed.reset();
    return true;
}

// Where play really ends: the earlier of the length and the end mark, so 200 and 190 give 190. A
// looping track ignores the mark. An unknown length counts as 0, so callers check main_length
// first.
double TimeCalls::_end_of(const EngineStatus& status) {
    const double length = status.main_length.value_or(0.0);
    if (status.loop || !status.main_end) return length;
    return std::min(length, *status.main_end);
}

std::optional<double> TimeCalls::_segue_of(const EngineStatus& status) const {
    if (!_config.read(keys::segues::enabled) || status.loop) return std::nullopt;
    return status.main_segue;
}

void TimeCalls::_forget_track() {
    _has_track = false;
    // The bus is cancelled only for a planned call. _sound_now clears _armed, so a requested
    // sentence or a reminder is not cut off when the track ends.
    if (_armed) {
        _time_call_bus.cancel_time_call();
        _armed.reset();
    }
}

void TimeCalls::poll() {
    const TimeCallSettings s = read_time_call_settings(_config);
    const double now = _now();
    const bool monitor = _devices.monitor_stream_active();
    _voices.configure(s.voice, s.words_per_minute, _devices.rate());

    // The key's sentence sounds whether or not the calls are on.
    // One at a time: a sentence waits until the one before it has been heard.
    if (!_say_now.empty() && !_time_call_bus.time_call_sounding() &&
        _sound_now(_say_now.front(), s.level))
        _say_now.pop_front();

    // The microphone reminder counts from the moment the microphone went on.
    const bool mic_on = _microphone.mic_active();
    // Tracked before the check for disabled calls, so switching them on later still counts from
    // when the microphone really went on.
    if (mic_on && !_mic_on) {
        _mic_on_since = now;
        _last_reminder.reset();
    }
    _mic_on = mic_on;

    if (!s.enabled) {
        if (_has_track) _forget_track();
        return;
    }
    if (s.mic_reminder && monitor) {
        const std::string reminder = "Microphone still on.";
        _voices.request(reminder);
        const auto due = next_mic_reminder(mic_on, _mic_on_since, _last_reminder, s.mic_interval);
        // The time is noted only if the reminder was sounded; one not rendered yet stays due.
        if (due && now >= *due && _sound_now(reminder, s.level)) _last_reminder = now;
    }

    const EngineStatus status = _transport.status();
    if (!status.playing) {
        if (_has_track) _forget_track();
        return;
    }
    // A new track, or a seek: the countdowns count from here.
    const double ratio = semitones_to_ratio(status.main_pitch);
    if (!_has_track || status.main_serial != _serial) {
        // Must come before _has_track is set, since it clears that flag, and it drops a call armed
        // for the previous track.
        _forget_track();
        _has_track = true;
        _serial = status.main_serial;
        _counted_from = status.main_position;
    } else if (!status.paused) {
        // At ratio 1, half a second after position 40 the track should be at 40.5: 41 is
        // tolerated, 42 is a seek. The tolerance grows with faster play but does not shrink with
        // slower play.
        const double expected = _last_position + (now - _last_seen) * ratio;
        if (std::fabs(status.main_position - expected) > SEEK_JUMP * std::max(1.0, ratio))
            _counted_from = status.main_position;
    } else if (std::fabs(status.main_position - _last_position) > 1e-6) {
        _counted_from = status.main_position;  // a seek while paused
    }
    _last_position = status.main_position;
    // Updated while paused too, so the length of a pause is not mistaken for a seek on resuming.
    _last_seen = now;

    TrackView track;
    track.position = status.main_position;
    track.length = status.main_length;
    // An unknown length stays unknown here; _end_of would turn it into 0.
    if (track.length) track.length = _end_of(status);
    track.pitch = status.main_pitch;
    track.paused = status.paused;
    track.loop = status.loop;
    track.intro = status.main_intro;
    track.outro = status.main_outro;
    track.segue = _segue_of(status);
    track.next_queued = _next_queued ? _next_queued() : false;
    track.counted_from = _counted_from;
    const std::vector<PlannedCall> plan = plan_time_calls(s.options, track);
    const auto due = next_due_call(plan, track);
    if (!due) return;
    // Serial, position and text identify a call, so later polls leave it alone, while a new track
    // or a changed plan gives a new key.
    const auto key = std::make_tuple(_serial, due->at, due->text);
    if (_armed == key) return;

    if (monitor) {
        // Every sentence of the plan is rendered ahead, so each is ready at its mark.
        for (std::vector<PlannedCall> rest = plan; !rest.empty();) {
            const auto group = next_due_call(rest, track);
            _voices.request(group->text);
            // Counts on each group being the front of the remaining plan and holding at least one
            // call; the loop ends by using the plan up.
            rest.erase(rest.begin(),
                       rest.begin() + static_cast<std::ptrdiff_t>(group->calls.size()));
        }
        // If the sound is not ready, _armed stays as it is and the next poll tries again.
        if (auto sound = _voices.find(due->text)) {
            _time_call_bus.arm_time_call(std::move(sound), due->at, s.level);
            _armed = key;
        }
        return;
    }
    // No headphones: only the essential calls, through the announcer, when they fall due.
    if (!due->in_seconds || *due->in_seconds > ANNOUNCE_AHEAD) return;
    QString said;
    for (const PlannedCall& call : due->calls) {
        // Only the call that opens the end countdown and the warning that nothing is queued are
        // announced; the other calls are skipped.
        const bool essential = (call.kind == TimeCallKind::end && call.opens) ||
                               call.kind == TimeCallKind::nothing_queued;
        if (!essential) continue;
        QString part = qs(call.text);
        if (!part.endsWith('.')) part += '.';
        said += said.isEmpty() ? part : QStringLiteral(" ") + part;
    }
    if (!said.isEmpty()) _announcer.announce(said);
    // Set even when nothing was said, so the same call is not gone through again on the next poll.
    _armed = key;
}

}  // namespace quorvel
