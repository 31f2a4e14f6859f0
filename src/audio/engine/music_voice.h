#pragma once
// MusicVoice: one streamed music file (the main track, a cue preview or a monitor play).
//
// A reader thread, named "music-" + label, decodes and resamples the file block by block
// (READER_CHUNK_OUT frames) into a pool of preallocated blocks and hands them to the audio thread
// through a single-producer/single-consumer ring of at most READER_QUEUE_MAX items. The audio
// thread only takes what is ready, applies the fades and the gains and adds into the buses; a
// block that is not ready yet plays as silence.
//
// Thread use:
// - UI thread (under the engine lock when the engine owns the voice): construction, the
//   set-operations, start_fade_out, stop, mark_user_stopped, set_routing, destruction (which
//   joins the reader thread, so never on an audio thread).
// - audio thread (under the engine lock): render, render_single, pitch_fade_gain and
//   set_pitch_fade_gain, start_fade_out (the pitch fade). These never allocate, never touch the
//   file and wait at most for the voice lock, which nobody holds for long.
// - any thread: finished, played_seconds, position_seconds, pitch, is_active and the other reads.
// Lock order: engine lock, then voice lock.
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/engine/mix_voice.h"
#include "audio/engine/music_voice_reader.h"
#include "core/event_ring.h"

namespace quorvel {

// How the voice plays; the defaults are a main-track voice from the top at full level.
struct MusicVoiceOptions {
    double pitch = 0.0;
    bool loop = false;
    double fade_in = 0.0;
    double route_master = 1.0;
    double route_monitor = 1.0;
    std::optional<double> intro{};
    std::optional<double> outro{};
    // Cue and monitor previews report "cue_finished" when they end.
    bool is_cue = false;
    double auto_fade_out = 0.0;
    std::optional<double> start_at{};
    // A fixed linear gain for the voice's whole life (loudness levelling); never changes in play.
    double gain = 1.0;
    // Without a loop the track ends here (its cue-out); the segue point is reported once heard.
    std::optional<double> end_at{};
    std::optional<double> segue_at{};
};

class MusicVoice : public MixVoice {
  public:
    // Blocks in the pool: a full queue, the block in play and the one the reader is making.
    static constexpr std::size_t POOL_BLOCKS = READER_QUEUE_MAX + 2;
    // Default fade of the outro rule when no automatic fade-out length is set.
    static constexpr double OUTRO_FADE_DEFAULT = 2.0;
    static constexpr double MIN_FADE_OUT = 0.05;

    using Options = MusicVoiceOptions;

    // Starts the reader thread; never fails for a bad file (that ends the voice with its error).
    MusicVoice(std::filesystem::path path, int rate, const Options& options = {});
    // Stops and joins the reader thread.
    ~MusicVoice() override;
    MusicVoice(const MusicVoice&) = delete;
    MusicVoice& operator=(const MusicVoice&) = delete;

    // ---- MixVoice ----
    bool finished() const noexcept override { return _finished.load(std::memory_order_acquire); }
    bool user_stopped() const noexcept override { return _user_stopped.load(); }
    bool is_cue() const noexcept override { return _is_cue; }
    std::string label() const override { return _label; }
    std::optional<std::string> error_text() const override;
    // Ends the voice at once, without a fade, and tells the reader to end.
    void stop() override;
    void render(float* master, float* monitor, std::size_t frames, double gain,
                double dt) noexcept override;
    void render_single(float* bus, std::size_t frames, double gain, double dt) noexcept override;

    // ---- requested settings: stored under the voice lock, taken up by the reader's next block
    void set_pitch(double semitones) override;
    void set_loop(bool enabled) override;
    void set_markers(std::optional<double> intro, std::optional<double> outro) override;
    void seek_to(double seconds) override;
    // Pausing silences the voice from the next render on; the reader waits.
    void set_paused(bool paused) override;
    // Blocks made for the old rate are dropped; the reader goes on from what was heard.
    void set_output_rate(int rate) override;

    // ---- fades and state ----
    // A linear fade to silence over `seconds` (at least MIN_FADE_OUT). While a fade runs, the new
    // one starts from the level already reached. The voice finishes when it ends.
    void start_fade_out(double seconds) override;
    bool is_active() const noexcept;
    void mark_user_stopped() noexcept override { _user_stopped.store(true); }
    void set_routing(double route_master, double route_monitor) noexcept override;

    const std::filesystem::path& path() const override { return _path; }
    int rate() const { return _rate.load(std::memory_order_relaxed); }
    double pitch() const noexcept override { return _pitch.load(std::memory_order_relaxed); }
    bool loop() const override;
    // The intro and outro markers the voice plays with now.
    std::pair<std::optional<double>, std::optional<double>> markers() const override;
    bool paused() const noexcept override { return _paused.load(std::memory_order_relaxed); }
    double route_master() const noexcept { return _route_master.load(std::memory_order_relaxed); }
    double route_monitor() const noexcept { return _route_monitor.load(std::memory_order_relaxed); }
    double fade_in_total() const { return _fade_in_total; }
    double auto_fade_out() const { return _auto_fade_out; }
    double level_gain() const { return _level_gain; }
    // Length of the running fade-out, 0 while none runs; and the time it has left.
    double fade_out_total() const override;
    double fade_out_remaining() const;
    bool auto_fade_started() const;
    bool outro_reached() const;
    // Kept here for the engine's pitch fade; audio thread only.
    double pitch_fade_gain() const noexcept override { return _pitch_fade_gain; }
    void set_pitch_fade_gain(double gain) noexcept override { _pitch_fade_gain = gain; }
    // What the listener has heard, in file seconds.
    double played_seconds() const noexcept override {
        return _played_seconds.load(std::memory_order_relaxed);
    }
    std::optional<double> segue_at() const noexcept override { return _optional(_segue_at); }
    std::optional<double> end_at() const noexcept override { return _optional(_end_at); }
    void set_segue(std::optional<double> segue_at, std::optional<double> end_at) override;
    bool take_segue() noexcept override;
    // The file's length in its own seconds, once the reader has opened it.
    std::optional<double> length_seconds() const noexcept override {
        const double length = _length_seconds.load(std::memory_order_relaxed);
        return length >= 0.0 ? std::optional<double>(length) : std::nullopt;
    }
    // Where the reader is: the end of the last block it made.
    double position_seconds() const noexcept {
        return _position_seconds.load(std::memory_order_relaxed);
    }
    // Items waiting in the queue (blocks and the end marker); for diagnostics and tests.
    std::size_t queued_items() const noexcept {
        const long n = _queued.load(std::memory_order_acquire);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    // True once the reader thread has returned.
    bool reader_done() const noexcept { return _reader_done.load(std::memory_order_acquire); }
    // A block's worth is queued, or nothing more will come (ended, paused, reader gone).
    bool ready(std::size_t frames) const noexcept override {
        return queued_items() >= frames / READER_CHUNK_OUT + 1 || reader_done() || finished() ||
               paused();
    }

  private:
    // A queue item: a pool block with its span in file seconds, or the end marker (block < 0).
    struct Item {
        int block = -1;
        std::size_t frames = 0;
        double start = 0.0;
        double end = 0.0;
        // Blocks of an older generation were made for another output rate.
        std::uint32_t generation = 0;
    };

    static std::optional<double> _optional(const std::atomic<double>& at) noexcept {
        const double v = at.load(std::memory_order_relaxed);
        return std::isnan(v) ? std::nullopt : std::optional<double>(v);
    }
    void _reader_main() noexcept;
    void _run_reader();
    void _name_reader_thread();
    // Waits up to `slice` for a stop; true when the reader should end.
    bool _wait_slice(std::chrono::milliseconds slice);
    bool _should_end() const noexcept;
    // Hands `item` over, waiting while the queue is full. `stale`: the output rate changed since
    // the block was made, and it stays with the reader; `ended`: the voice ended meanwhile.
    enum class HandOver { done, stale, ended };
    HandOver _hand_over(Item item);
    int _take_free_block();
    void _set_error(std::string message);
    // The automatic fade-outs, tested after each block handed over (positions in source frames).
    void _apply_auto_rules(double src_pos, std::optional<double> outro_frame, bool loop,
                           std::optional<double> near_end_frame);

    void _render_into(float* a, double gain_a, float* b, double gain_b, std::size_t frames,
                      double gain, double dt) noexcept;
    void _render_piece(float* a, double gain_a, float* b, double gain_b, std::size_t frames,
                       double gain, double dt) noexcept;
    void _release_block(int block) noexcept;
    void _update_heard_from_carry() noexcept;
    void _apply_envelope(float* block, std::size_t frames, double dt) noexcept;

    const std::filesystem::path _path;
    const std::string _label;
    std::atomic<int> _rate;
    const bool _is_cue;
    const double _fade_in_total;
    const double _auto_fade_out;
    const double _level_gain;

    // Voice lock: requested settings, the fade-out pair, the automatic-fade flags, the error.
    mutable std::recursive_mutex _lock;
    bool _loop;
    std::optional<double> _intro;
    std::optional<double> _outro;
    std::optional<double> _pending_seek;
    std::optional<int> _pending_rate;
    std::optional<std::string> _error;
    double _fade_out_total = 0.0;
    double _fade_out_remaining = 0.0;
    bool _auto_fade_started = false;
    bool _outro_reached = false;
    // Read lock-free by the render side and the engine; written under the voice lock.
    std::atomic<double> _pitch;
    std::atomic<bool> _paused{false};

    // Raised under the voice lock with each new output rate.
    std::atomic<std::uint32_t> _generation{0};
    std::atomic<bool> _finished{false};
    std::atomic<bool> _stop_signal{false};
    std::atomic<bool> _user_stopped{false};
    std::atomic<bool> _reader_done{false};
    std::atomic<double> _played_seconds{0.0};
    std::atomic<double> _position_seconds{0.0};
    std::atomic<double> _length_seconds{-1.0};  // below 0 until the file is open
    // NaN while not set.
    std::atomic<double> _segue_at{std::numeric_limits<double>::quiet_NaN()};
    std::atomic<double> _end_at{std::numeric_limits<double>::quiet_NaN()};
    std::atomic<double> _route_master;
    std::atomic<double> _route_monitor;

    // Audio thread only.
    bool _segue_taken = false;
    double _pitch_fade_gain = 1.0;
    double _fade_in_elapsed = 0.0;
    int _carry_block = -1;
    std::uint32_t _carry_generation = 0;
    std::size_t _carry_offset = 0;
    std::size_t _carry_total = 0;
    bool _span_taken = false;
    double _span_start = 0.0;
    double _span_end = 0.0;
    std::vector<float> _scratch;  // one piece of at most READER_CHUNK_OUT frames

    // Blocks travel reader -> audio thread through _ready and back through _free.
    std::vector<float> _pool;  // POOL_BLOCKS * READER_CHUNK_OUT stereo frames
    SpscRing<Item> _ready{READER_QUEUE_MAX};
    SpscRing<int> _free{POOL_BLOCKS};
    // Counted after a push and after a pop, so it never shows an item that is not there yet.
    std::atomic<long> _queued{0};

    // Wakes the reader from its short waits when the voice is stopped or destroyed.
    std::mutex _wait_mutex;
    std::condition_variable _wake;

    std::thread _reader;  // last: starts once everything above exists
};

}  // namespace quorvel
