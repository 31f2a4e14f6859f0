// MusicVoice: construction, the requested settings and the reader thread.
#include "audio/engine/music_voice.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <system_error>
#include <utility>

#include "core/thread_name.h"

namespace quorvel {

namespace {

std::string label_of(const std::filesystem::path& path) {
    const std::u8string stem = path.stem().u8string();
    return std::string(stem.begin(), stem.end());
}

constexpr std::chrono::milliseconds kPauseSlice{10};
// How often a waiting reader looks at the queue and at a finish set by the audio thread, which
// must not signal anybody. A stop from the UI thread wakes it at once.
constexpr std::chrono::milliseconds kWaitSlice{5};

}  // namespace

MusicVoice::MusicVoice(std::filesystem::path path, int rate, const Options& options)
    : _path(std::move(path)),
      _label(label_of(_path)),
      _rate(rate),
      _is_cue(options.is_cue),
      _fade_in_total(std::max(0.0, options.fade_in)),
      _auto_fade_out(std::max(0.0, options.auto_fade_out)),
      _level_gain(std::isfinite(options.gain) && options.gain >= 0.0 ? options.gain : 1.0),
      _loop(options.loop),
      _intro(options.intro),
      _outro(options.outro),
      _pitch(std::isfinite(options.pitch) ? options.pitch : 0.0),
      _route_master(options.route_master),
      _route_monitor(options.route_monitor) {
    set_segue(options.segue_at, options.end_at);
    if (options.start_at && *options.start_at != 0.0) {
        _pending_seek = std::max(0.0, *options.start_at);
    }
    _pool.assign(POOL_BLOCKS * READER_CHUNK_OUT * 2, 0.0f);
    _scratch.assign(READER_CHUNK_OUT * 2, 0.0f);
    for (int b = 0; b < static_cast<int>(POOL_BLOCKS); ++b) _free.try_push(b);
    try {
        _reader = std::thread([this] { _reader_main(); });
    } catch (const std::system_error& e) {
        // No thread to be had: the voice ends at once with the reason, like a file it cannot read.
        _set_error(e.what());
        Item end_marker;
        _ready.try_push(end_marker);
        _queued.fetch_add(1);
        _reader_done.store(true);
    }
}

MusicVoice::~MusicVoice() {
    {
        std::lock_guard<std::mutex> wake(_wait_mutex);
        _stop_signal.store(true);
    }
    _wake.notify_all();
    if (_reader.joinable()) _reader.join();
}

std::optional<std::string> MusicVoice::error_text() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _error;
}

void MusicVoice::stop() {
    _user_stopped.store(true);
    _finished.store(true, std::memory_order_release);
    {
        std::lock_guard<std::mutex> wake(_wait_mutex);
        _stop_signal.store(true);
    }
    _wake.notify_all();
}

// ---- requested settings ----

void MusicVoice::set_pitch(double semitones) {
    if (!std::isfinite(semitones)) return;
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _pitch.store(semitones);
}

void MusicVoice::set_loop(bool enabled) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _loop = enabled;
}

bool MusicVoice::loop() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _loop;
}

void MusicVoice::set_markers(std::optional<double> intro, std::optional<double> outro) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _intro = intro;
    _outro = outro;
}

void MusicVoice::seek_to(double seconds) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _pending_seek = std::max(0.0, seconds);  // a NaN counts as 0 as well
}

void MusicVoice::set_paused(bool paused) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _paused.store(paused);
}

void MusicVoice::set_output_rate(int rate) {
    if (rate <= 0) return;
    {
        std::lock_guard<std::recursive_mutex> lock(_lock);
        if (rate == _rate.load()) return;
        _rate.store(rate);
        _pending_rate = rate;
        // A seek asked for and not yet taken stays the place to go on from.
        if (!_pending_seek) _pending_seek = played_seconds();
        _generation.fetch_add(1, std::memory_order_release);
    }
}

void MusicVoice::set_segue(std::optional<double> segue_at, std::optional<double> end_at) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    const auto usable = [none](std::optional<double> v) {
        return v && std::isfinite(*v) && *v >= 0.0 ? *v : none;
    };
    _segue_at.store(usable(segue_at), std::memory_order_relaxed);
    _end_at.store(usable(end_at), std::memory_order_relaxed);
}

bool MusicVoice::take_segue() noexcept {
    if (_segue_taken || paused()) return false;
    const double at = _segue_at.load(std::memory_order_relaxed);
    // NaN (no segue point) compares false.
    if (!(played_seconds() >= at)) return false;
    _segue_taken = true;
    return true;
}

// ---- fades and state ----

void MusicVoice::start_fade_out(double seconds) {
    const double d = std::max(MIN_FADE_OUT, seconds);
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (_fade_out_total > 0.0) {
        // A fade already running: the new one goes on from the level reached, over its own
        // length. Starting again from full level would make the track swell before it fades.
        const double level = std::clamp(_fade_out_remaining / _fade_out_total, 0.0, 1.0);
        if (level <= 0.0) return;
        _fade_out_total = d / level;
        _fade_out_remaining = d;
        return;
    }
    _fade_out_total = d;
    _fade_out_remaining = d;
}

bool MusicVoice::is_active() const noexcept {
    return !finished() && !_stop_signal.load();
}

void MusicVoice::set_routing(double route_master, double route_monitor) noexcept {
    _route_master.store(route_master);
    _route_monitor.store(route_monitor);
}

std::pair<std::optional<double>, std::optional<double>> MusicVoice::markers() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return {_intro, _outro};
}

double MusicVoice::fade_out_total() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _fade_out_total;
}

double MusicVoice::fade_out_remaining() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _fade_out_remaining;
}

bool MusicVoice::auto_fade_started() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _auto_fade_started;
}

bool MusicVoice::outro_reached() const {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    return _outro_reached;
}

void MusicVoice::_set_error(std::string message) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    _error = std::move(message);
}

// ---- reader thread ----

void MusicVoice::_name_reader_thread() {
    name_this_thread("music-" + _label);
}

bool MusicVoice::_should_end() const noexcept {
    return _stop_signal.load() || finished();
}

bool MusicVoice::_wait_slice(std::chrono::milliseconds slice) {
    std::unique_lock<std::mutex> wake(_wait_mutex);
    _wake.wait_for(wake, slice, [this] { return _should_end(); });
    return _should_end();
}

int MusicVoice::_take_free_block() {
    for (;;) {
        int block = -1;
        if (_free.try_pop(block)) return block;
        if (_wait_slice(kWaitSlice)) return -1;
    }
}

MusicVoice::HandOver MusicVoice::_hand_over(Item item) {
    for (;;) {
        if (_should_end()) return HandOver::ended;
        // Made for an output rate that has changed since: nobody would play it.
        if (item.block >= 0 && item.generation != _generation.load(std::memory_order_acquire)) {
            return HandOver::stale;
        }
        if (_ready.try_push(item)) {
            _queued.fetch_add(1, std::memory_order_release);
            return HandOver::done;
        }
        if (_wait_slice(kWaitSlice)) return HandOver::ended;
    }
}

void MusicVoice::_reader_main() noexcept {
    try {
        _name_reader_thread();
        _run_reader();
    } catch (const std::exception& e) {
        _set_error(e.what());
    } catch (...) {
        _set_error("The music file could not be read.");
    }
    // The end marker follows every block already made, unless nobody will take it any more.
    if (!_should_end()) _hand_over(Item{});
    _reader_done.store(true, std::memory_order_release);
}

void MusicVoice::_run_reader() {
    MusicStream stream;
    if (auto failure = stream.open(_path, _rate.load())) {
        _set_error(std::move(*failure));
        return;
    }
    if (stream.src_rate() > 0) _length_seconds.store(stream.total_frames() / stream.src_rate());
    std::string error;
    int block = -1;  // the pool block being made, owned by this thread until handed over
    while (!_should_end()) {
        double pitch = 0.0;
        std::optional<double> seek;
        std::optional<int> new_rate;
        std::uint32_t generation = 0;
        LoopSettings settings;
        bool paused = false;
        {
            std::lock_guard<std::recursive_mutex> lock(_lock);
            pitch = _pitch.load();
            seek = std::exchange(_pending_seek, std::nullopt);
            new_rate = std::exchange(_pending_rate, std::nullopt);
            generation = _generation.load();
            settings = LoopSettings{_loop, _intro, _outro, end_at()};
            paused = _paused.load();
        }
        if (new_rate) stream.set_engine_rate(*new_rate);
        if (seek) stream.seek_seconds(*seek);  // taken even while paused
        if (paused) {
            if (_wait_slice(kPauseSlice)) break;
            continue;
        }
        if (block < 0) {
            block = _take_free_block();
            if (block < 0) break;
        }
        StreamBlock made;
        float* out = _pool.data() + static_cast<std::size_t>(block) * READER_CHUNK_OUT * 2;
        if (!stream.make_block(pitch, settings, out, made, error)) {
            _set_error(error);
            break;
        }
        if (made.produced == 0) break;
        _position_seconds.store(made.end_seconds);
        const HandOver handed = _hand_over(
            Item{block, made.produced, made.start_seconds, made.end_seconds, generation});
        if (handed == HandOver::ended) break;
        // A stale block is made again, for the new rate, from the place the voice goes on from.
        if (handed == HandOver::stale) continue;
        block = -1;

        const bool exhausted = !settings.loop && made.short_read;
        std::optional<double> outro_frame;
        if (settings.outro) outro_frame = stream.marker_frame(*settings.outro);
        std::optional<double> near_end_frame;
        if (!exhausted && _auto_fade_out > 0)
            near_end_frame = stream.end_frame(settings) - _auto_fade_out * stream.src_rate();
        _apply_auto_rules(stream.src_pos(), outro_frame, settings.loop, near_end_frame);
        if (exhausted) break;
    }
}

void MusicVoice::_apply_auto_rules(double src_pos, std::optional<double> outro_frame, bool loop,
                                   std::optional<double> near_end_frame) {
    std::lock_guard<std::recursive_mutex> lock(_lock);
    if (outro_frame && src_pos >= *outro_frame) {
        // Once per voice: a later pass over the outro (after a seek back) fades nothing.
        if (!_outro_reached && !loop) {
            const double d = _auto_fade_out > 0 ? _auto_fade_out : OUTRO_FADE_DEFAULT;
            _auto_fade_started = true;
            _fade_out_total = d;
            _fade_out_remaining = d;
        }
        _outro_reached = true;
    }
    if (near_end_frame && !_auto_fade_started && src_pos >= *near_end_frame) {
        _auto_fade_started = true;
        _fade_out_total = _auto_fade_out;
        _fade_out_remaining = _auto_fade_out;
    }
}

}  // namespace quorvel
