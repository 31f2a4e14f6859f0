// AudioEngine: the device watch. A stream whose device went away (unplugged, its audio server
// quit) is noticed, said once, and opened again every RETRY_INTERVAL on the device it was
// playing on, never on a fallback; the voices play on from where they were once it is back.
#include <algorithm>
#include <exception>

#if defined(__linux__)
#include <pthread.h>
#endif

#include "audio/engine/engine.h"
#include "core/app_info.h"
#include "core/config.h"

namespace quorvel {

namespace {

std::string lost_sentence(std::size_t kind) {
    static constexpr const char* what[] = {"The audio output", "The monitor output",
                                           "The microphone"};
    return std::string(what[kind]) + " was lost. " + APP_NAME + " will reconnect when it is back.";
}

}  // namespace

void AudioEngine::_watch_main() {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "audio-watch");
#endif
    std::unique_lock lock(_watch_mutex);
    while (!_watch_wake.wait_for(lock, WATCH_INTERVAL, [this] { return _watch_quit; })) {
        lock.unlock();
        try {
            _watch_step(WatchClock::now());
        } catch (const std::exception&) {
            // Out of memory or a device layer that threw: the next look tries again.
        }
        lock.lock();
    }
}

void AudioEngine::_stop_watch() {
    {
        std::lock_guard lock(_watch_mutex);
        _watch_quit = true;
    }
    _watch_wake.notify_all();
    if (_watch_thread.joinable()) _watch_thread.join();
}

void AudioEngine::_watch_step(WatchClock::time_point now) {
    std::lock_guard device(_device_lock);
    std::array<std::optional<StreamId>, STREAM_KINDS> ids;
    std::array<std::uint64_t, STREAM_KINDS> beats{};
    {
        std::lock_guard guard(_lock);
        ids = _stream_of;
        beats = _beats;
    }
    const bool clocked = _backend->clocked();
    const bool was_lost =
        std::any_of(_watch.begin(), _watch.end(), [](const StreamWatch& w) { return w.lost; });
    bool lost = false;
    for (std::size_t kind = 0; kind < STREAM_KINDS; ++kind) {
        StreamWatch& w = _watch[kind];
        if (!w.lost) {
            if (ids[kind] != w.id) {
                // A stream opened since the last look: its clock starts now.
                w.id = ids[kind];
                w.beats = beats[kind];
                w.last_beat = now;
            } else if (beats[kind] != w.beats) {
                w.beats = beats[kind];
                w.last_beat = now;
            }
            // Some layers keep calling a stream active after its device has gone (PortAudio's
            // ALSA layer on the JACK plugin when the server quits); only the silence of its
            // callbacks tells.
            if (w.id && ((clocked && now - w.last_beat >= STALL_LIMIT) ||
                         !_backend->stream_running(*w.id))) {
                w.lost = true;
                _drop_lost(static_cast<StreamKind>(kind));
            }
        }
        lost = lost || w.lost;
    }
    if (!lost) return;
    if (!was_lost) _next_retry = now + RETRY_INTERVAL;
    if (now < _next_retry) return;
    _next_retry = now + RETRY_INTERVAL;
    _retry_lost();
}

void AudioEngine::_drop_lost(StreamKind kind) {
    std::optional<StreamId> id;
    {
        std::lock_guard guard(_lock);
        id = _stream_of[kind];
        _stream_of[kind].reset();
        if (id) _streams.erase(std::remove(_streams.begin(), _streams.end(), *id), _streams.end());
        // New plays wait for the output; those playing keep their place until it is back.
        if (kind == MAIN_STREAM) {
            _audio_ok = false;
            // The monitor ran dry because the master stopped, not because of the buffer size.
            if (_monitor_dry > 0) --_underruns;
            _monitor_dry = 0;
        }
        if (kind == MONITOR_STREAM) _monitor_lost = true;
        if (kind == INPUT_STREAM) _clear_mic_queue();
    }
    if (id) _backend->drop_stream(*id);
    const std::string sentence = lost_sentence(kind);
    _log(sentence);
    _notify(sentence);
    if (_no_reconnect[kind] && !_told_restart) {
        // The watch goes on trying, but the performer would otherwise wait for nothing.
        _told_restart = true;
        const std::string restart = std::string("Through the JACK audio system ") + APP_NAME +
                                    " cannot reconnect: restart " + APP_NAME + ".";
        _log(restart);
        _notify(restart);
    }
}

void AudioEngine::_retry_lost() {
    if (_watch[MAIN_STREAM].lost) {
        _reconnect_main();
        return;
    }
    // The main output plays on undisturbed while the monitor or the microphone is opened alone.
    bool back = false;
    if (_watch[MONITOR_STREAM].lost && _reopen_monitor()) {
        _watch[MONITOR_STREAM] = StreamWatch{};
        back = true;
    }
    if (_watch[INPUT_STREAM].lost && _reopen_input()) {
        _watch[INPUT_STREAM] = StreamWatch{};
        back = true;
    }
    const bool still_lost =
        std::any_of(_watch.begin(), _watch.end(), [](const StreamWatch& w) { return w.lost; });
    if (back && !still_lost) {
        _log("Audio ready.");
        _notify("Audio ready.");
    }
}

void AudioEngine::_reconnect_main() {
    std::vector<StreamId> streams;
    bool monitor_wanted = false;
    bool input_wanted = false;
    {
        std::lock_guard guard(_lock);
        streams.swap(_streams);
        _stream_of = {};
        monitor_wanted = _monitor_active;
        input_wanted = _input_open;
        // Nothing feeds the monitor until the main output renders again.
        _monitor_lost = true;
    }
    // Dropped rather than stopped: a stream on the same vanished device may not have been found
    // out yet, and stopping it would wait for that device for ever. With no stream left open the
    // device list can be read afresh.
    for (StreamId stream : streams) _backend->drop_stream(stream);
    if (!streams.empty()) {
        _watch[MONITOR_STREAM] = StreamWatch{};
        _watch[INPUT_STREAM] = StreamWatch{};
    }
    _backend->refresh();
    (void)_catalogue();

    // Only the device that was lost: the performer chose it, and a fallback would send the show
    // to whatever the system offers instead. A device found by its stored name may carry
    // another index after the device list was read again.
    std::optional<int> out;
    if (_main_target == MainTarget::stored_name) {
        out = _resolve_device(keys::audio::output);
        if (!out) return;
    } else if (_main_target == MainTarget::api_default) {
        out = _api_default(true);
    }
    BackendError error;
    const std::optional<StreamId> master = _open_output(out, false, error);
    if (!master) return;
    {
        std::lock_guard guard(_lock);
        _streams.push_back(*master);
        _stream_of[MAIN_STREAM] = master;
        _audio_ok = true;
        _monitor_dry = 0;
    }
    _watch[MAIN_STREAM] = StreamWatch{};

    // The monitor and the microphone come back on their own devices or stay lost; the monitor
    // mix never moves onto the main output.
    std::vector<StreamKind> missing;
    if (monitor_wanted && !_reopen_monitor()) missing.push_back(MONITOR_STREAM);
    if (!monitor_wanted) {
        std::lock_guard guard(_lock);
        _monitor_lost = false;
    }
    if (input_wanted && !_reopen_input()) missing.push_back(INPUT_STREAM);
    _log("Audio ready.");
    _notify("Audio ready.");
    for (StreamKind kind : missing) {
        _watch[kind].lost = true;
        const std::string sentence = lost_sentence(kind);
        _log(sentence);
        _notify(sentence);
    }
}

bool AudioEngine::_reopen_monitor() {
    const std::optional<int> monitor = _resolve_device(keys::audio::monitor);
    if (!monitor) return false;
    {
        // A few silent blocks of cushion, as at a start, and the master feeds the ring again.
        std::lock_guard guard(_lock);
        const std::size_t cushion = std::min<std::size_t>(4, RING_BLOCKS);
        std::fill(_ring.begin(), _ring.begin() + static_cast<std::ptrdiff_t>(cushion * _block * 2),
                  0.0f);
        _ring_head = 0;
        _ring_tail = static_cast<int>(cushion) % RING_BLOCKS;
        _ring_count_ = static_cast<int>(cushion);
        _monitor_lost = false;
    }
    BackendError error;
    const std::optional<StreamId> stream = _open_output(monitor, true, error);
    std::lock_guard guard(_lock);
    if (!stream) {
        _monitor_lost = true;
        return false;
    }
    _streams.push_back(*stream);
    _stream_of[MONITOR_STREAM] = stream;
    return true;
}

bool AudioEngine::_reopen_input() {
    std::optional<int> input = _resolve_device(keys::audio::input);
    const bool mic_wanted = _config.read(keys::mic::enabled) && !_config.read(keys::mic::muted);
    if (!input && mic_wanted) input = _default_input();
    if (!input) return false;
    BackendError error;
    const std::optional<StreamId> stream = _open_input(*input, error);
    if (!stream) return false;
    std::lock_guard guard(_lock);
    _clear_mic_queue();
    _streams.push_back(*stream);
    _stream_of[INPUT_STREAM] = stream;
    return true;
}

void AudioEngine::_forget_lost() {
    std::lock_guard device(_device_lock);
    _watch = {};
    _next_retry = {};
}

void AudioEngine::_notify(std::string sentence) {
    std::lock_guard lock(_notice_lock);
    _notices.push_back(std::move(sentence));
}

std::vector<std::string> AudioEngine::drain_notices() {
    std::vector<std::string> out;
    std::lock_guard lock(_notice_lock);
    out.swap(_notices);
    return out;
}

}  // namespace quorvel
