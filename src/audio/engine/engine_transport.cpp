// AudioEngine: the music transport (main track, crossfade, stops, pitch, loop, markers, seek,
// pause), the pitch fade, and the cue and monitor previews.
#include <algorithm>
#include <cmath>
#include <system_error>
#include <tuple>

#include "audio/engine/engine.h"
#include "audio/engine/music_voice.h"
#include "audio/media/file_check.h"
#include "audio/roles/routing.h"

namespace quorvel {

namespace {

// The stop applied to the main voice by the reverb stop, under the tail.
constexpr double REVERB_STOP_FADE = 0.25;

}  // namespace

// ---- pitch fade (audio thread, engine lock held) ----

double AudioEngine::_pitch_fade_gain_for(MixVoice& voice, double dt) noexcept {
    const MixSettings& s = _settings;
    const double threshold = s.pitch_fade_threshold;
    const double duration = std::max(0.05, s.pitch_fade_duration);
    const double pitch = voice.pitch();
    double target = 1.0;
    if (pitch < threshold) {
        // The fade spans as many semitones below the threshold as the threshold lies below 0.
        const double span = std::max(1.0, std::fabs(threshold));
        target = std::max(0.0, 1.0 - (threshold - pitch) / span);
    }
    double gain = voice.pitch_fade_gain();
    if (!s.recover_on_pitch_up && gain <= 0.0 && target > 0.0) target = 0.0;
    const double step = dt / duration;
    if (gain < target) {
        gain = std::min(target, gain + step);
    } else if (gain > target) {
        gain = std::max(target, gain - step);
    }
    voice.set_pitch_fade_gain(gain);
    if (s.stop_on_pitch_fade && target <= 0.0 && gain <= 0.0 && voice.fade_out_total() == 0.0) {
        // Already silent; ending it like a natural end lets the queue move on.
        voice.start_fade_out(duration);
    }
    return gain;
}

// ---- starts (UI thread) ----

std::optional<std::string> AudioEngine::_start_problem(const std::filesystem::path& path) const {
    if (!audio_ok()) return "No audio device is available.";
    // Asked off this thread: on a disk that does not answer at once the voice is made all the
    // same, and its reader meets the disk on its own thread.
    if (check_media_file(path) == FileCheck::absent) return "The audio file was not found.";
    return std::nullopt;
}

std::optional<std::string> AudioEngine::start_music(const std::filesystem::path& path,
                                                    const MusicStart& how) {
    if (auto problem = _start_problem(path)) return problem;
    // Made before the lock is taken: starting the reader thread is no work for the callback to
    // wait behind.
    auto voice =
        std::make_shared<MusicVoice>(path, rate(),
                                     MusicVoice::Options{.loop = how.loop,
                                                         .fade_in = how.fade_in,
                                                         .intro = how.intro,
                                                         .outro = how.outro,
                                                         .auto_fade_out = how.auto_fade_out,
                                                         .start_at = how.start_at,
                                                         .gain = how.gain,
                                                         .end_at = how.end_at,
                                                         .segue_at = how.segue_at});
    const double crossfade_duration = how.crossfade_duration;
    {
        std::lock_guard guard(_lock);
        if (_main_voice && !_main_voice->finished()) {
            // A paused voice would never advance its fade (no time passes for it) and nothing
            // could resume it once it is no longer the main voice; it is silent, so it ends at
            // once.
            if (how.keep_outgoing && !_main_voice->paused()) {
                _main_voice->mark_user_stopped();
            } else if (crossfade_duration > 0.0 && !_main_voice->paused()) {
                _main_voice->mark_user_stopped();
                _main_voice->start_fade_out(crossfade_duration);
            } else {
                _main_voice->stop();
            }
        }
        _add_music_voice(std::move(voice), true, false);
    }
    _tell_start(PlayStart{PlayStart::Kind::track, path, {}});
    return std::nullopt;
}

std::optional<std::string> AudioEngine::start_cue(const std::filesystem::path& path,
                                                  RoutingMode mode, double gain) {
    if (auto problem = _start_problem(path)) return problem;
    const auto [master, monitor] = routing_gains(mode);
    auto voice = std::make_shared<MusicVoice>(
        path, rate(),
        MusicVoice::Options{
            .route_master = master, .route_monitor = monitor, .is_cue = true, .gain = gain});
    std::lock_guard guard(_lock);
    if (_cue_voice) _cue_voice->stop();
    _add_music_voice(std::move(voice), false, true);
    return std::nullopt;
}

std::optional<std::string> AudioEngine::start_monitor(const std::filesystem::path& path,
                                                      std::optional<double> seek_to, double gain,
                                                      std::optional<double> until) {
    if (auto problem = _start_problem(path)) return problem;
    auto voice = std::make_shared<MusicVoice>(path, rate(),
                                              MusicVoice::Options{.route_master = 0.0,
                                                                  .route_monitor = 1.0,
                                                                  .is_cue = true,
                                                                  .start_at = seek_to,
                                                                  .gain = gain,
                                                                  .end_at = until});
    _add_monitor_voice(std::move(voice));
    return std::nullopt;
}

// ---- stops (UI thread) ----

void AudioEngine::stop_music() {
    std::lock_guard guard(_lock);
    if (_main_voice) _main_voice->stop();
}

void AudioEngine::fade_out_music(double duration) {
    std::lock_guard guard(_lock);
    if (!_main_voice) return;
    _main_voice->mark_user_stopped();
    _main_voice->start_fade_out(std::max(MusicVoice::MIN_FADE_OUT, duration));
}

void AudioEngine::reverb_stop_music(double tail_time) {
    {
        std::lock_guard guard(_lock);
        if (_main_voice) {
            _main_voice->mark_user_stopped();
            _main_voice->start_fade_out(REVERB_STOP_FADE);
        }
    }
    _start_reverb_tail(tail_time);
}

void AudioEngine::stop_cue() {
    std::lock_guard guard(_lock);
    if (_cue_voice) _cue_voice->stop();
}

void AudioEngine::set_cue_routing(RoutingMode mode) {
    const auto [master, monitor] = routing_gains(mode);
    std::lock_guard guard(_lock);
    if (_cue_voice) _cue_voice->set_routing(master, monitor);
}

void AudioEngine::stop_all_monitor() {
    VoiceBin ended;
    {
        std::lock_guard guard(_lock);
        for (auto& voice : _monitor_voices) voice->stop();
        ended.swap(_monitor_voices);
        _monitor_voices.reserve(ended.capacity());
    }
    // Ending a music voice joins its reader thread, which may be stuck in a read.
    _reaper.hand_over(ended);
}

// ---- main-track requests (UI thread) ----

bool AudioEngine::set_pitch(double semitones) {
    std::lock_guard guard(_lock);
    if (!_main_voice || _main_voice->finished()) return false;
    _main_voice->set_pitch(semitones);
    return true;
}

bool AudioEngine::seek_to(double seconds) {
    std::lock_guard guard(_lock);
    if (!_main_voice || _main_voice->finished()) return false;
    _main_voice->seek_to(seconds);
    return true;
}

bool AudioEngine::set_paused(bool paused) {
    std::lock_guard guard(_lock);
    if (!_main_voice || _main_voice->finished()) return false;
    _main_voice->set_paused(paused);
    return true;
}

void AudioEngine::set_loop(bool enabled) {
    std::lock_guard guard(_lock);
    if (_main_voice) _main_voice->set_loop(enabled);
}

void AudioEngine::set_markers(std::optional<double> intro, std::optional<double> outro) {
    std::lock_guard guard(_lock);
    if (_main_voice) _main_voice->set_markers(intro, outro);
}

void AudioEngine::set_segue(std::optional<double> segue_at, std::optional<double> end_at) {
    std::lock_guard guard(_lock);
    if (_main_voice) _main_voice->set_segue(segue_at, end_at);
}

double AudioEngine::main_position() const {
    std::lock_guard guard(_lock);
    return _main_voice ? _main_voice->played_seconds() : 0.0;
}

std::optional<AudioEngine::MainTrack> AudioEngine::main_track() const {
    std::lock_guard guard(_lock);
    if (!_main_voice) return std::nullopt;
    return MainTrack{_main_voice->path(), _main_voice->finished()};
}

std::size_t AudioEngine::monitor_voice_count() const {
    std::lock_guard guard(_lock);
    return _monitor_voices.size();
}

AudioEngine::Status AudioEngine::status() const {
    std::lock_guard guard(_lock);
    Status s;
    s.audio_ok = _audio_ok;
    s.underruns = _underruns;
    s.monitor_voices = _monitor_voices.size();
    if (_main_voice) {
        s.main = MainTrack{_main_voice->path(), _main_voice->finished()};
        s.playing = !_main_voice->finished();
        s.paused = _main_voice->paused();
        s.loop = _main_voice->loop();
        s.main_position = _main_voice->played_seconds();
        s.main_length = _main_voice->length_seconds();
        s.main_pitch = _main_voice->pitch();
        std::tie(s.main_intro, s.main_outro) = _main_voice->markers();
        s.main_segue = _main_voice->segue_at();
        s.main_end = _main_voice->end_at();
    }
    s.main_serial = _main_serial;
    return s;
}

bool AudioEngine::_voices_ready() const {
    std::lock_guard guard(_lock);
    const std::size_t frames = _block;
    auto ready = [frames](const auto& voice) { return voice->ready(frames); };
    return std::all_of(_music_voices.begin(), _music_voices.end(), ready) &&
           std::all_of(_monitor_voices.begin(), _monitor_voices.end(), ready);
}

}  // namespace quorvel
