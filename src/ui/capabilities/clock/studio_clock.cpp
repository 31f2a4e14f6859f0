/*
 * Measures the show against the posts of the hour and speaks, fades or starts something when a
 * moment comes. Work runs from tick(), which the engine's ticks call and which a one-shot timer
 * calls once more close to a hard post. A tick refreshes the output meter, settles whether the
 * awaited post has passed, then handles the calls, the hard post and the alarms, and last signals
 * that the figures are new. Times are seconds of the local day, so midnight needs its own
 * handling. Memory of what was already said or fired keeps a condition that lasts many ticks from
 * repeating itself.
 */
#include "ui/capabilities/clock/studio_clock.h"

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include "audio/dsp/resample.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "core/local_time.h"
#include "core/media_library.h"
#include "core/printable.h"
#include "ui/announcer.h"
#include "ui/capabilities/clock/track_finder_dialog.h"
#include "ui/capabilities/headphone_speech.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/music_deck.h"
#include "ui/controllers/soundboard.h"
#include "ui/sentence.h"
#include "ui/ui_seams.h"

namespace quorvel {

namespace {

constexpr double DAY = 86400.0;
// A post item that begins with this names a cart's key; otherwise it is looked up as a track's
// path.
constexpr const char* CART_PREFIX = "key:";

// The clock used by default: it falls back to 0 at midnight, which tick() has to allow for.
double local_day_seconds() {
    return std::fmod(local_seconds_now(), DAY);
}

// Rounds before looking at the sign, so -0.3 gives "0" and not a minus zero, while -14.6 gives
// "−15".
std::string whole_db(double db) {
    const long rounded = std::lround(db);
    // A true minus sign, as the loudness is written elsewhere.
    return rounded < 0 ? "\u2212" + std::to_string(-rounded) : std::to_string(rounded);
}

}  // namespace

// The reader shares the duration cache. The precise timer runs a whole tick, not just the post, so
// its work takes the same path and the same guards as an engine tick.
StudioClock::StudioClock(Parts parts, QObject* parent)
    : QObject(parent),
      _p(parts),
      _wall(local_day_seconds),
      _duration_cache(std::make_shared<DurationCache>(_p.durations_file)),
      _durations(std::make_unique<DurationReader>(_duration_cache)) {
    _precise = new QTimer(this);
    _precise->setSingleShot(true);
    _precise->setTimerType(Qt::PreciseTimer);
    connect(_precise, &QTimer::timeout, this, [this] { tick(); });
}

// Stopping again after the window has already stopped the clock does no harm, since the attached
// flag is cleared by then.
StudioClock::~StudioClock() {
    stop();
}

void StudioClock::bind(CommandRegistry& c) {
    c.bind(CommandId::time_to_post, [this] { say_time_to_post(); });
    c.bind(CommandId::back_time, [this] { say_back_time(); });
    c.bind(CommandId::output_level, [this] { say_output_level(); });
    c.bind(CommandId::find_by_length, [this] { find_by_length(); });
    c.bind(CommandId::set_post_item, [this] { use_selected_as_post_item(); });
}

// The meter must exist before it is attached as a tap. The library's tracks are handed to the
// reader now, so that lengths are known by the time back-timing asks for them.
void StudioClock::start() {
    _meter = std::make_unique<OutputMeter>(_p.devices.rate(),
                                           _p.config.read(keys::clock::dead_air_level));
    _attached = _p.taps.attach_tap(*_meter);
    std::vector<std::string> paths;
    for (const TrackEntry& entry : _p.library.tracks()) paths.push_back(entry.path);
    _durations->enqueue(paths);
}

// The meter is detached but kept, so output() can still be asked after a stop.
void StudioClock::stop() {
    _precise->stop();
    if (_meter && _attached) _p.taps.detach_tap(*_meter);
    _attached = false;
}

// Does nothing before start(), when there is no meter yet.
void StudioClock::_follow_rate() {
    if (!_meter || _p.devices.rate() == _meter->rate()) return;
    // Another rate after a restart: a meter for it, the old one detached first.
    if (_attached) _p.taps.detach_tap(*_meter);
    // Assigning destroys the old meter, which is why it had to leave the taps first. The new one
    // starts without the old one's history.
    _meter = std::make_unique<OutputMeter>(_p.devices.rate(),
                                           _p.config.read(keys::clock::dead_air_level));
    _attached = _p.taps.attach_tap(*_meter);
}

// With no headphone speech at all, a text is announced if or_announce is set and is dropped
// otherwise; the calls before a post rely on that.
void StudioClock::_say(const std::string& text, bool or_announce) {
    if (_p.headphones) {
        _p.headphones->say(text, or_announce);
    } else if (or_announce) {
        _p.announcer.announce(qs(text));
    }
}

// The posts are parsed afresh on each call, so an edited setting counts at once. The qualified
// name is needed because this method hides the free function.
Post StudioClock::next_post() const {
    return quorvel::next_post(parse_posts(_p.config.read(keys::clock::posts)), now());
}

OutputMeter::Figures StudioClock::output() const {
    return _meter ? _meter->figures() : OutputMeter::Figures{};
}

// An unknown length is requested from the reader and reported as nothing for now; a later call can
// find it.
std::optional<double> StudioClock::_length_of(const std::string& path) const {
    if (auto known = _durations->length(path)) return known;
    _durations->enqueue({path}, true);
    return std::nullopt;
}

// The time to the segue wins over the time to the end, because the next track takes over there.
std::optional<double> StudioClock::main_time_left() const {
    const NowPlaying playing = _p.deck.now_playing();
    if (const auto segue = playing.time_to_segue()) return segue;
    return playing.time_left();
}

bool StudioClock::anything_on() const {
    return _p.transport.is_playing() || !_p.library.queue().empty() ||
           !_p.library.next_queue().empty();
}

// Gathers the playing track and both queues into one input for back_time().
BackTime StudioClock::back_time_now() const {
    const EngineStatus status = _p.transport.status();
    BackTimeInput in;
    in.playing = status.playing;
    in.position = status.main_position;
    if (status.main_length) {
        // The earlier of the two ends the track: an end marker at 185 in a track of 200 seconds
        // gives 185. Without a known length the end stays unset, even if there is a marker.
        in.end =
            status.main_end ? std::min(*status.main_end, *status.main_length) : *status.main_length;
    }
    in.segue = _p.deck.now_playing().segue;
    // Pitch changes the playing speed: 12 semitones up doubles it, so the rest of the track takes
    // half as long.
    in.rate = semitones_to_ratio(status.main_pitch);
    in.stop_after = _p.deck.stop_after();
    // The next queue goes in ahead of the play queue, and that order is the order of the
    // back-timing.
    for (const auto* queue : {&_p.library.next_queue(), &_p.library.queue()}) {
        for (const std::string& path : *queue) {
            const auto entry = _p.library.find_entry(path);
            if (!entry) continue;  // the advance passes over it
            const TrackPlan plan = _p.deck.plan_for_queue(*entry);
            in.queued.push_back({_length_of(path), plan.start.start_at.value_or(0.0),
                                 plan.start.end_at, plan.start.segue_at});
        }
    }
    return back_time(in);
}

// The time between the end of the music and the next post. At 35400, with 420 seconds of music and
// a post at 36000, it is 36000 - 35820 = 180 seconds. Music that reaches the post leaves no gap
// and gives nothing.
std::optional<double> StudioClock::fill_gap() const {
    const BackTime timing = back_time_now();
    const double gap = next_post().at - (now() + timing.seconds);
    if (gap <= 0.0) return std::nullopt;
    return gap;
}

// ---- commands ----

void StudioClock::say_time_to_post() {
    _say(time_to_post_sentence(next_post(), now()), true);
}

void StudioClock::say_back_time() {
    _say(back_time_sentence(back_time_now(), anything_on(), now(), next_post()), true);
}

void StudioClock::say_output_level() {
    const OutputMeter::Figures f = output();
    // A peak that is not finite has no number to speak.
    if (!std::isfinite(f.peak_dbfs)) {
        _say("Output silent.", true);
        return;
    }
    std::string text = "Output ";
    // The loudness is left out while it has no finite value, so the sentence may hold the peak
    // alone.
    if (std::isfinite(f.short_term_lufs)) text += whole_db(f.short_term_lufs) + " LUFS, ";
    text += "peak " + whole_db(f.peak_dbfs) + ".";
    _say(text, true);
}

// Hands over the tracks again, so those added since the start get measured too. The dialog
// receives functions instead of values and can ask for fresh lengths and a fresh gap while it is
// open.
void StudioClock::find_by_length() {
    std::vector<std::string> paths;
    for (const TrackEntry& entry : _p.library.tracks()) paths.push_back(entry.path);
    _durations->enqueue(paths);
    TrackFinderDialog dialog(
        _p.library, _p.announcer,
        [this](const std::string& path) { return _durations->length(path); },
        [this] { return fill_gap(); }, &_p.window);
    _p.seam.run(dialog);
}

// Stores the track's path, which _fire_post() later looks up in the library. Without a selection
// nothing changes.
void StudioClock::use_selected_as_post_item() {
    const auto entry = _p.deck.selected_track();
    if (!entry) return;
    _p.config.set(keys::clock::post_item, entry->path);
    _p.config.save();
    _p.log.write("Hard post item: " + printable(entry->name));
    _p.announcer.announce(fill("{0} starts at each post while the hard post is on.",
                               {QString::fromStdString(entry->name)}));
}

// ---- the tick ----

void StudioClock::tick() {
    // Comes first, so the meter updated below already fits the current rate.
    _follow_rate();
    if (_meter) {
        _meter->set_quiet_level(_p.config.read(keys::clock::dead_air_level));
        _meter->update();
    }
    // Read once, so that the steps below judge the same moment.
    const double t = now();
    const auto minutes = parse_posts(_p.config.read(keys::clock::posts));
    // The post waited for: once its moment has passed, it is fired (when it is a hard post) and
    // the next one is waited for. A clock that went past midnight has passed it too.
    if (!_upcoming) _upcoming = quorvel::next_post(minutes, t);
    // Example: a post at 86340 is awaited and the clock now reads 2. 2 + 43200 is below 86340, so
    // the day has turned and the time counts as 86402, 62 seconds past the post. An ordinary wait,
    // within the hour, is far shorter than half a day.
    double crossed_at = t;
    if (t + DAY / 2 < _upcoming->at) crossed_at = t + DAY;  // the day turned under the post
    // A post is also given up when its minute has been taken out of the settings; it then moves on
    // without firing.
    if (crossed_at >= _upcoming->at ||
        std::find(minutes.begin(), minutes.end(), _upcoming->minute) == minutes.end()) {
        // Copied because _upcoming is replaced below. A clock that has jumped more than LATE_POST
        // beyond the post skips it instead of starting the item late.
        const Post passed = *_upcoming;
        if (crossed_at >= passed.at && crossed_at - passed.at <= LATE_POST &&
            _p.config.read(keys::clock::hard_post) && _fired_for != passed.at)
            _fire_post(passed.at);
        _upcoming = quorvel::next_post(minutes, t);
    }
    // From here on the post lies ahead, so the calls and the preparations work on the one to come.
    const Post post = *_upcoming;
    _post_calls(post, t);
    _hard_post(post, t);
    _alarms(_p.transport.status());
    emit updated();
}

// Says the marks that have come due, remembering each by post and mark.
void StudioClock::_post_calls(const Post& post, double t) {
    // The calls follow the time calls' switch and sound in the headphones only.
    if (!_p.config.read(keys::time_calls::enabled) || !_p.headphones ||
        !_p.headphones->headphones())
        return;
    const auto marks = parse_call_marks(_p.config.read(keys::clock::post_calls));
    bool any_said = false;
    // Whether an earlier call for this post was said decides the wording of the next one.
    for (int m : marks) any_said = any_said || _calls_said.count({post.at, m}) > 0;
    for (int m : marks) {
        // For a post at 36000 and a mark of 120 the call is due at 35880 and may be said until
        // 35882. A mark first seen later than that, say after a late start, is passed over.
        const double due = post.at - m;
        if (t < due || t >= due + 2.0 || _calls_said.count({post.at, m})) continue;
        _calls_said.insert({post.at, m});
        _say(post_call_text(post, m, !any_said), false);
        any_said = true;
    }
}

// Prepares the post: it sets the precise timer, warns of a gap and fades the music. The item
// itself is started by tick() once the moment has passed.
void StudioClock::_hard_post(const Post& post, double t) {
    if (!_p.config.read(keys::clock::hard_post) || _p.config.read(keys::clock::post_item).empty())
        return;
    const double to_post = post.at - t;
    // The precise timer takes over the last moments, so the post sounds on its second.
    if (to_post > 0.0 && to_post <= PRECISE_AHEAD && !_precise->isActive())
        _precise->start(std::max(1, static_cast<int>(std::lround(to_post * 1000.0))));

    // Checked once for a post, and marked before the result is known. With 60 seconds to go and 45
    // of music, it is under by 15. A queue holding an unknown length gives no warning, since the
    // sum would be too short.
    if (to_post <= UNDER_WARNING && _under_warned_for != post.at && to_post > 0.0) {
        _under_warned_for = post.at;
        const BackTime timing = back_time_now();
        const double under = to_post - timing.seconds;
        if (anything_on() && timing.unknown == 0 && under > UNDER_TOLERANCE)
            _say("Under by " + margin_words(under), true);
    }

    // Music that would run past the post fades so that the fade ends at it.
    const double fade = std::max(0.0, _p.config.read(keys::clock::post_fade));
    const EngineStatus status = _p.transport.status();
    if (status.playing && !status.paused && to_post > 0.0 && to_post <= fade &&
        _faded_for != post.at) {
        // A track whose time left is unknown is treated as running past the post. With 4.9 seconds
        // to go and 60 left, the music fades over 4.9 seconds; with 3 left it ends by itself and
        // is let be.
        const NowPlaying playing = _p.deck.now_playing();
        const auto left = playing.time_left();
        if (!left || *left > to_post) {
            _faded_for = post.at;
            _p.deck.give_way(std::max(0.05, to_post));
            _p.log.write("Hard post: the music fades out for " + clock_text(post.at));
        }
    }
}

// Marked as fired before the item is tried, so an item that fails is not tried again at this post.
void StudioClock::_fire_post(double post_at) {
    _fired_for = post_at;
    const std::string item = _p.config.read(keys::clock::post_item);
    // Tests for the prefix at the very start: "key:A" triggers the cart "A".
    if (item.rfind(CART_PREFIX, 0) == 0) {
        const std::string label = item.substr(std::char_traits<char>::length(CART_PREFIX));
        _p.soundboard.trigger(label);
        _p.log.write("Hard post at " + clock_text(post_at) + ": key " + printable(label));
        return;
    }
    const auto entry = _p.library.find_entry(item);
    if (!entry) {
        _say("The hard post's track is not in the library.", true);
        return;
    }
    // Logged when the deck reports that it started the track.
    if (_p.deck.start_track(*entry, StartReason::play))
        _p.log.write("Hard post at " + clock_text(post_at) + ": " + printable(entry->name));
}

// Each alarm keeps its own memory, so one having spoken does not silence another.
void StudioClock::_alarms(const EngineStatus& status) {
    const OutputMeter::Figures f = output();
    const double dt = 0.04;  // a tick; only the clip warning's quiet time counts by it
    // Dead air: quiet output while music should sound, or while nothing plays and the
    // microphone is off. Said once, until sound comes back.
    const int dead_air = _p.config.read(keys::clock::dead_air_seconds);
    if (f.quiet_seconds <= 0.0) _dead_air_said = false;
    const bool music_on = status.playing && !status.paused;
    // Silent music raises the alarm even with the microphone on; with no music, an open microphone
    // holds it back.
    if (dead_air > 0 && f.heard && !_dead_air_said && f.quiet_seconds >= dead_air &&
        (music_on || !_p.microphone.mic_active())) {
        _dead_air_said = true;
        _p.log.write("Dead air: " + std::to_string(dead_air) + " seconds of silence");
        _say("Dead air.", true);
    }

    // Turns track seconds into real ones: 8 seconds of track at rate 2 pass in 4.
    const double rate = semitones_to_ratio(status.main_pitch);
    const int intro = _p.config.read(keys::clock::intro_alarm);
    // The serial stands for the track start already dealt with, so the alarm speaks at most once
    // for it.
    if (intro > 0 && music_on && status.main_intro && status.main_serial != _intro_said) {
        const double to_intro = (*status.main_intro - status.main_position) / rate;
        // Marked as done without speech, so moving back before the marker does not raise it late.
        if (to_intro <= 0.0) {
            _intro_said = status.main_serial;  // already past it
        } else if (to_intro <= intro) {
            _intro_said = status.main_serial;
            _say("Intro ends in " + duration_words(to_intro) + ".", true);
        }
    }
    const int outro = _p.config.read(keys::clock::outro_alarm);
    if (outro > 0 && music_on && status.main_serial != _outro_said) {
        // Works out segue and end separately, unlike main_time_left(), because the wording depends
        // on which was found.
        const NowPlaying playing = _p.deck.now_playing();
        const auto segue = playing.time_to_segue();
        const auto left = segue ? segue : playing.time_left();
        if (left && *left > 0.0 && *left <= outro) {
            _outro_said = status.main_serial;
            _say((segue ? "Segue in " : "Track ends in ") + duration_words(*left) + ".", true);
        }
    }

    if (_p.config.read(keys::clock::clip_warning)) {
        if (f.clipping_share >= CLIP_SHARE && !_clip_said) {
            _clip_said = true;
            _clip_clear = 0.0;
            _p.log.write("The output is clipping");
            _say("The output is clipping.", true);
        } else if (_clip_said) {
            // Any clipping sets the count back to 0, so the warning is ready again after
            // CLIP_REARM seconds without a break; at 0.04 a tick, one second takes 25 ticks.
            _clip_clear = f.clipping_share > 0.0 ? 0.0 : _clip_clear + dt;
            if (_clip_clear >= CLIP_REARM) _clip_said = false;
        }
    }
}

}  // namespace quorvel
