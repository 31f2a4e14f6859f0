// AudioEngine: the render cycle, sound-effect voices, levels, events and the emergency stop.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/dsp/reverb_tail.h"
#include "audio/dsp/soft_limit.h"
#include "audio/engine/engine.h"
#include "audio/engine/setting_ranges.h"
#include "core/config.h"

namespace quorvel {

namespace {

void scale(StereoBuffer& bus, std::size_t frames, double gain) noexcept {
    const float g = static_cast<float>(gain);
    float* s = bus.data();
    for (std::size_t i = 0; i < 2 * frames; ++i) s[i] *= g;
}

// From `from` at the block's first frame to `to` at its last, in a straight line.
void scale_gliding(StereoBuffer& bus, std::size_t frames, double from, double to) noexcept {
    if (from == to || frames < 2) {
        if (to != 1.0) scale(bus, frames, to);
        return;
    }
    float* s = bus.data();
    const double step = (to - from) / static_cast<double>(frames - 1);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto g = static_cast<float>(from + step * static_cast<double>(i));
        s[2 * i] *= g;
        s[2 * i + 1] *= g;
    }
}

void add_into(StereoBuffer& target, const StereoBuffer& source, std::size_t frames) noexcept {
    float* __restrict t = target.data();
    const float* __restrict s = source.data();
    for (std::size_t i = 0; i < 2 * frames; ++i) t[i] += s[i];
}

// Whole percent, clamped to 0..100; NaN counts as 0.
int clamp_percent(double percent) {
    if (!(percent > 0.0)) return 0;
    if (percent >= 100.0) return 100;
    return static_cast<int>(std::trunc(percent));
}

// Makes sure that what the render cycle may move into `list` fits without a reallocation.
template <typename V>
void ensure_room(std::vector<V>& list, std::size_t extra) {
    if (list.capacity() < list.size() + extra)
        list.reserve(std::max(list.size() + extra, 2 * list.capacity()));
}

}  // namespace

thread_local int EngineMutex::_held_here = 0;

// ---- settings snapshot (UI thread) ----

void AudioEngine::_refresh_mix_settings() {
    MixSettings s;
    s.duck_enabled = _config.read(keys::music::duck_enabled);
    s.duck_amount = _config.read(keys::music::duck_amount);
    s.duck_release = _config.read(keys::music::duck_release);
    s.talkover_enabled = _config.read(keys::mic::talkover_enabled);
    s.talk_duck_level = _config.read(keys::mic::duck_level);
    s.talk_attack_time = _config.read(keys::mic::attack_time);
    s.talk_release_time = _config.read(keys::mic::release_time);
    s.mic_route_to_main = _config.read(keys::mic::route_to_main);
    s.mic_monitor = _config.read(keys::mic::monitor_mic);
    s.pitch_fade_threshold = _config.read(keys::music::pitch_fade_threshold);
    s.pitch_fade_duration = _config.read(keys::music::pitch_fade_duration);
    s.stop_on_pitch_fade = _config.read(keys::music::stop_on_pitch_fade);
    s.recover_on_pitch_up = _config.read(keys::music::recover_on_pitch_up);
    s.voice_limit = usable_voice_limit(_config.read(keys::sfx::voice_limit));
    std::lock_guard guard(_lock);
    _settings = s;
}

MixSettings AudioEngine::_mix_settings() const {
    std::lock_guard guard(_lock);
    return _settings;
}

// ---- render cycle (audio thread, engine lock held) ----

void AudioEngine::_render(std::size_t frames) noexcept {
    frames = std::min(frames, _block);
    // 1. Clean buses.
    for (StereoBuffer* bus : {&_sfx_bus, &_music_master, &_music_monitor, &_master, &_monitor}) {
        std::fill(bus->samples.begin(), bus->samples.end(), 0.0f);
    }
    // 2. Block duration and path.
    const double dt = static_cast<double>(frames) / _rate;
    const bool single = !_monitor_active;

    // 3. Sound effects, oldest first; a voice flagged since the last block plays this one too.
    // Counted here, so that no burst of triggers between two blocks passes the limit: besides
    // the voices not flagged (never more than the limit), only the newest leaving voice plays
    // its last block; older leaving ones go now.
    std::size_t live = 0;
    std::size_t leaving = 0;
    for (const auto& voice : _sfx_voices) (voice->done ? leaving : live) += 1;
    const auto limit = static_cast<std::size_t>(std::max(_settings.voice_limit, 1));
    const std::size_t room = live < limit + 1 ? limit + 1 - live : 0;
    std::size_t silent_leaving = leaving > room ? leaving - room : 0;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < _sfx_voices.size(); ++i) {
        SfxVoice& voice = *_sfx_voices[i];
        if (voice.done && silent_leaving > 0) {
            --silent_leaving;
        } else {
            voice.render(_sfx_bus.data(), frames);
        }
        if (voice.done) {
            _sfx_retired.push_back(std::move(_sfx_voices[i]));
        } else {
            if (kept != i) _sfx_voices[kept] = std::move(_sfx_voices[i]);
            ++kept;
        }
    }
    _sfx_voices.resize(kept);

    // 4, 5. Music and cue voices, and their events.
    const MixVoice* main_before = _main_voice.get();
    const double heard_before = main_before ? main_before->played_seconds() : 0.0;
    _render_music(frames, dt, single);
    // 6. Monitor previews.
    _render_monitor_voices(frames, single);

    // 7. Microphone into the master (and monitor) bus; 8. the duck gain for this block.
    _mix_mic(frames, single);
    _update_duck(frames, dt);

    // 9. Effects volume.
    const double sfx_from = _sfx_gain_applied < 0.0 ? _sfx_gain : _sfx_gain_applied;
    scale_gliding(_sfx_bus, frames, sfx_from, _sfx_gain);
    _sfx_gain_applied = _sfx_gain;
    // 10. Music volume and ducking.
    const double music_gain = _music_gain * _duck_gain;
    const double music_from = _music_gain_applied < 0.0 ? music_gain : _music_gain_applied;
    scale_gliding(_music_master, frames, music_from, music_gain);
    if (!single) scale_gliding(_music_monitor, frames, music_from, music_gain);
    _music_gain_applied = music_gain;
    // 11. Sum into the outputs.
    add_into(_master, _sfx_bus, frames);
    add_into(_master, _music_master, frames);
    if (!single) {
        add_into(_monitor, _sfx_bus, frames);
        add_into(_monitor, _music_monitor, frames);
    }
    // The time call, into the monitor only: never the master, the recording or the reverb.
    _render_time_call(frames, main_before, heard_before, single);
    // 12. Reverb tail over the whole master mix; a silent tail is handed back to the UI thread.
    if (_reverb) {
        _reverb->process(_master.data(), frames, 2);
        if (!_reverb->alive()) _reverb_retired = std::move(_reverb);
    }
    // 13. Limit.
    apply_soft_limit(_master.data(), 2 * frames);
    apply_soft_limit(_monitor.data(), 2 * frames);
}

void AudioEngine::_record_finished(std::shared_ptr<MixVoice>& voice, bool is_main) noexcept {
    EventRecord record;
    record.cue = voice->is_cue();
    record.user_stopped = voice->user_stopped();
    record.is_main = is_main;
    record.voice = std::move(voice);
    // Older records still waiting go first, so the order holds.
    if (_events_waiting.empty() && _events.try_push(record)) return;
    if (_events_waiting.size() < _events_waiting.capacity()) {
        _events_waiting.push_back(std::move(record));
    } else {
        // Cannot happen while the UI thread keeps the room reserved; the voice is kept for the
        // UI thread rather than freed here.
        _mix_retired.push_back(std::move(record.voice));
    }
}

void AudioEngine::_render_music(std::size_t frames, double dt, bool single) noexcept {
    // Records that did not fit into the ring last time go first.
    std::size_t sent = 0;
    while (sent < _events_waiting.size() && _events.try_push(_events_waiting[sent])) ++sent;
    if (sent > 0)
        _events_waiting.erase(_events_waiting.begin(),
                              _events_waiting.begin() + static_cast<std::ptrdiff_t>(sent));

    if (_music_voices.empty() && !_main_voice && !_cue_voice) return;
    _music_kept.clear();
    for (auto& voice : _music_voices) {
        if (voice->finished()) {
            _record_finished(voice, voice == _main_voice);
            continue;
        }
        const double gain = _pitch_fade_gain_for(*voice, dt);
        if (single) {
            voice->render_single(_music_master.data(), frames, gain, dt);
        } else {
            voice->render(_music_master.data(), _music_monitor.data(), frames, gain, dt);
        }
        if (voice->finished()) {
            _record_finished(voice, voice == _main_voice);
        } else {
            _music_kept.push_back(std::move(voice));
        }
    }
    _music_voices.swap(_music_kept);
    _music_kept.clear();
    if (_main_voice && !_main_voice->finished() && _main_voice->take_segue()) {
        EventRecord record;
        record.segue = true;
        record.is_main = true;
        record.serial = _main_serial;
        const bool sent = _events_waiting.empty() && _events.try_push(record);
        if (!sent && _events_waiting.size() < _events_waiting.capacity())
            _events_waiting.push_back(record);
    }
    if (_main_voice && _main_voice->finished()) _mix_retired.push_back(std::move(_main_voice));
    if (_cue_voice && _cue_voice->finished()) _mix_retired.push_back(std::move(_cue_voice));
}

void AudioEngine::_render_monitor_voices(std::size_t frames, bool single) noexcept {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < _monitor_voices.size(); ++i) {
        auto& voice = _monitor_voices[i];
        if (!voice->finished()) {
            if (single) {
                voice->render_single(_master.data(), frames, 1.0,
                                     static_cast<double>(frames) / _rate);
            } else {
                voice->render(_master.data(), _monitor.data(), frames, 1.0,
                              static_cast<double>(frames) / _rate);
            }
        }
        if (voice->finished()) {
            _mix_retired.push_back(std::move(voice));
        } else {
            if (kept != i) _monitor_voices[kept] = std::move(voice);
            ++kept;
        }
    }
    _monitor_voices.resize(kept);
}

// ---- voice operations (UI thread) ----

bool AudioEngine::trigger_sfx(std::shared_ptr<const StereoBuffer> data, std::string label,
                              double gain, bool loop) {
    PlayStart heard{PlayStart::Kind::effect, {}, label};
    if (!trigger_sfx_any_thread(std::move(data), std::move(label), gain, loop)) return false;
    _tell_start(heard);
    return true;
}

bool AudioEngine::trigger_sfx_any_thread(std::shared_ptr<const StereoBuffer> data,
                                         std::string label, double gain, bool loop) {
    // Everything that allocates happens before the lock: the callback may be waiting for it.
    auto voice = std::make_unique<SfxVoice>(std::move(data), std::move(label),
                                            static_cast<float>(gain), loop);
    std::vector<std::unique_ptr<SfxVoice>> released;
    released.reserve(SFX_CAPACITY);
    {
        std::lock_guard guard(_lock);
        if (!_audio_ok) return false;
        const auto limit = static_cast<std::size_t>(std::max(_settings.voice_limit, 1));
        // The limit counts the voices not yet flagged: each trigger past it flags the oldest of
        // them, so a burst flags a different voice each time instead of the same one.
        std::size_t live = 0;
        for (const auto& v : _sfx_voices) live += v->done ? 0 : 1;
        for (auto& v : _sfx_voices) {
            if (live < limit) break;
            if (!v->done) {
                v->done = true;
                --live;
            }
        }
        // A voice flagged before it ever sounded leaves without a sound.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < _sfx_voices.size(); ++i) {
            if (_sfx_voices[i]->done && !_sfx_voices[i]->sounded) {
                _sfx_retired.push_back(std::move(_sfx_voices[i]));
            } else {
                if (kept != i) _sfx_voices[kept] = std::move(_sfx_voices[i]);
                ++kept;
            }
        }
        _sfx_voices.resize(kept);
        _sfx_voices.push_back(std::move(voice));
        // The retired voices change hands with an empty list of the same room, made above.
        released.swap(_sfx_retired);
    }
    // Buffers whose last user was a finished voice are freed here, outside the lock.
    return true;
}

void AudioEngine::report_effect_start(const std::string& label) {
    _tell_start(PlayStart{PlayStart::Kind::effect, {}, label});
}

std::vector<std::string> AudioEngine::playing_effects() const {
    std::vector<std::string> labels;
    std::lock_guard guard(_lock);
    labels.reserve(_sfx_voices.size());
    for (const auto& voice : _sfx_voices) {
        if (voice->done || voice->label.empty()) continue;
        if (std::find(labels.begin(), labels.end(), voice->label) == labels.end()) {
            labels.push_back(voice->label);
        }
    }
    return labels;
}

void AudioEngine::stop_all_sfx() {
    std::lock_guard guard(_lock);
    for (auto& voice : _sfx_voices) voice->done = true;
}

void AudioEngine::fade_out_sfx(const std::string& label, double seconds) {
    std::lock_guard guard(_lock);
    const auto frames = std::max(static_cast<std::size_t>(std::max(seconds, 0.0) * _rate), _block);
    for (auto& voice : _sfx_voices) {
        if (!voice->done && voice->label == label) voice->fade_out(frames);
    }
}

bool AudioEngine::sfx_sounding(const std::string& label) const {
    std::lock_guard guard(_lock);
    return std::any_of(_sfx_voices.begin(), _sfx_voices.end(), [&](const auto& voice) {
        return !voice->done && voice->fade_total == 0 && voice->label == label;
    });
}

void AudioEngine::fade_out_everything(double seconds) {
    std::lock_guard guard(_lock);
    const double length = std::max(seconds, 0.05);  // the shortest fade a music voice takes
    const auto fade = [&](const std::shared_ptr<MixVoice>& voice) {
        if (!voice || voice->finished()) return;
        voice->mark_user_stopped();
        if (voice->paused()) {
            voice->stop();  // silent already: a fade would wait for the resume
        } else {
            voice->start_fade_out(length);
        }
    };
    for (const auto& voice : _music_voices) fade(voice);
    for (const auto& voice : _monitor_voices) fade(voice);
    const auto frames = static_cast<std::size_t>(length * _rate);
    for (auto& voice : _sfx_voices) voice->fade_out(frames);
}

std::size_t AudioEngine::_sfx_voice_count() const {
    std::lock_guard guard(_lock);
    return _sfx_voices.size();
}

void AudioEngine::_add_music_voice(std::shared_ptr<MixVoice> voice, bool main, bool cue) {
    std::lock_guard guard(_lock);
    ensure_room(_music_voices, 1);
    if (main) {
        _main_voice = voice;
        ++_main_serial;
    }
    if (cue) _cue_voice = voice;
    _music_voices.push_back(std::move(voice));
    ensure_room(_music_kept, _music_voices.size());
    // A finished record for every voice, and the main track's segue.
    ensure_room(_events_waiting, _music_voices.size() + 3);
    ensure_room(_mix_retired, _music_voices.size() + _monitor_voices.size() + 2);
}

void AudioEngine::_add_monitor_voice(std::shared_ptr<MixVoice> voice) {
    std::lock_guard guard(_lock);
    ensure_room(_monitor_voices, 1);
    _monitor_voices.push_back(std::move(voice));
    ensure_room(_mix_retired, _music_voices.size() + _monitor_voices.size() + 2);
}

int AudioEngine::sfx_volume() const {
    std::lock_guard guard(_lock);
    return static_cast<int>(std::lround(_sfx_gain * 100.0));
}

int AudioEngine::music_volume() const {
    std::lock_guard guard(_lock);
    return static_cast<int>(std::lround(_music_gain * 100.0));
}

int AudioEngine::set_sfx_volume(double percent) {
    const int p = clamp_percent(percent);
    std::lock_guard guard(_lock);
    _sfx_gain = p / 100.0;
    return p;
}

int AudioEngine::set_music_volume(double percent) {
    const int p = clamp_percent(percent);
    std::lock_guard guard(_lock);
    _music_gain = p / 100.0;
    return p;
}

void AudioEngine::_start_reverb_tail(double tail_time) {
    auto tail = std::make_unique<ReverbTail>(rate(), tail_time);
    std::unique_ptr<ReverbTail> old_tail;
    std::unique_ptr<ReverbTail> old_retired;
    {
        std::lock_guard guard(_lock);
        old_tail = std::move(_reverb);
        old_retired = std::move(_reverb_retired);
        _reverb = std::move(tail);
    }
}

bool AudioEngine::_reverb_tail_active() const {
    std::lock_guard guard(_lock);
    return _reverb != nullptr;
}

void AudioEngine::emergency_stop() {
    std::vector<std::shared_ptr<MixVoice>> music;
    std::vector<std::unique_ptr<SfxVoice>> effects;
    std::unique_ptr<ReverbTail> tail;
    std::shared_ptr<const std::vector<float>> call_armed;
    std::shared_ptr<const std::vector<float>> call_sound;
    effects.reserve(SFX_CAPACITY);
    {
        std::lock_guard guard(_lock);
        for (auto& v : _music_voices) v->stop();
        music.swap(_music_voices);
        ensure_room(_music_voices, music.size());
        music.push_back(std::move(_main_voice));
        music.push_back(std::move(_cue_voice));
        for (auto& v : _monitor_voices) {
            v->stop();
            music.push_back(std::move(v));
        }
        _monitor_voices.clear();
        for (auto& v : _sfx_voices) {
            v->done = true;
            effects.push_back(std::move(v));
        }
        _sfx_voices.clear();
        tail = std::move(_reverb);
        // The headphones fall silent too.
        call_armed = std::move(_call_armed.sound);
        _call_armed = TimeCall{};
        call_sound = std::move(_call_sound);
        _call_sounding = false;
    }
    // Ending a music voice joins its reader thread, which may be stuck in a read.
    _reaper.hand_over(music);
}

std::vector<EngineEvent> AudioEngine::drain_events() {
    std::vector<EngineEvent> events;
    VoiceBin finished;
    EventRecord record;
    while (_events.try_pop(record)) {
        EngineEvent event;
        event.type =
            record.cue ? EngineEvent::Type::cue_finished : EngineEvent::Type::music_finished;
        if (record.segue) {
            event.type = EngineEvent::Type::segue_reached;
            event.is_main = true;
            event.serial = record.serial;
            events.push_back(std::move(event));
            continue;
        }
        if (record.voice) event.label = record.voice->label();
        if (!record.cue) {
            event.user_stopped = record.user_stopped;
            if (record.voice) event.error = record.voice->error_text();
            event.is_main = record.is_main;
        }
        events.push_back(std::move(event));
        finished.push_back(std::move(record.voice));
        record = EventRecord{};
    }
    std::vector<std::unique_ptr<SfxVoice>> effects;
    std::vector<std::shared_ptr<MixVoice>> voices;
    std::unique_ptr<ReverbTail> tail;
    effects.reserve(SFX_CAPACITY);
    {
        std::lock_guard guard(_lock);
        effects.swap(_sfx_retired);
        voices.swap(_mix_retired);
        ensure_room(_mix_retired, _music_voices.size() + _monitor_voices.size() + 2);
        tail = std::move(_reverb_retired);
    }
    // Ending a music voice joins its reader, which may be stuck in a read: the reaper does it.
    _reaper.hand_over(finished);
    _reaper.hand_over(voices);
    return events;
}

bool AudioEngine::is_playing() const {
    std::lock_guard guard(_lock);
    return _main_voice && !_main_voice->finished();
}

}  // namespace quorvel
