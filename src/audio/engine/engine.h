#pragma once
// AudioEngine: the audio streams, the mixing buses, the routing and every playing voice.
//
// Thread use:
// - UI thread: construction, start/restart/stop_streams/stop, list_devices, status_summary, every
//   voice and level operation, drain_events, destruction.
// - The reaper thread destroys the finished music voices the UI-thread operations hand it.
// - The watch thread (with a clocked device layer) looks at the streams every WATCH_INTERVAL: a
//   stream that stopped by itself, reports an error or has had no callback for STALL_LIMIT is
//   lost; it logs a sentence for the UI thread to announce and opens the stream again every
//   RETRY_INTERVAL on the device it was lost from, keeping every voice, until it is back.
// The device lock keeps the UI thread and the watch thread out of the device layer at the same
// time; it is taken before the engine lock and never by a callback or by the UI thread's poll.
// - Any thread: trigger_sfx_any_thread (a MIDI pad's path that must not wait for the UI thread).
// - Audio threads (backend callbacks): _master_callback, _monitor_callback, _input_callback; each
//   runs wholly under the engine lock and never allocates, frees, logs or touches a file.
// One re-entrant engine lock guards voices, levels, buses, the monitor ring and the microphone
// queue; streams are never
// started, stopped or closed while it is held (stopping waits for the callback, which needs it).
// The event ring is the one hand-over that works without the lock.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "audio/devices/audio_backend.h"
#include "audio/dsp/stereo_buffer.h"
#include "audio/engine/engine_mutex.h"
#include "audio/engine/mix_voice.h"
#include "audio/engine/polling_recursive_mutex.h"
#include "audio/engine/sfx_voice.h"
#include "audio/engine/voice_reaper.h"
#include "audio/roles/roles.h"
#include "core/event_ring.h"
#include "core/setting_keys.h"

namespace quorvel {

class ActivityLog;
class Config;
class ReverbTail;

// Settings the render cycle reads every block, copied out of the settings store on the UI thread
// whenever the settings change, so the callback never looks up JSON.
struct MixSettings {
    bool duck_enabled = true;
    double duck_amount = 0.4;
    double duck_release = 0.6;
    bool talkover_enabled = false;
    double talk_duck_level = 0.3;
    double talk_attack_time = 0.1;
    double talk_release_time = 0.5;
    bool mic_route_to_main = true;
    bool mic_monitor = false;
    double pitch_fade_threshold = -4.0;
    double pitch_fade_duration = 1.0;
    bool stop_on_pitch_fade = true;
    bool recover_on_pitch_up = true;
    // Most sound-effect voices at once, at least 1.
    int voice_limit = 16;
};

namespace test {
struct EngineTestAccess;
}

// The engine plays every role; each part of the program is handed only the roles it uses
// (audio/roles), so this header is for the code that builds, runs and tests the engine.
class AudioEngine final : public EngineDevices,
                          public EngineMixer,
                          public EngineTransport,
                          public EnginePreviews,
                          public EngineMicrophone,
                          public TimeCallBus,
                          public EngineTaps {
  public:
    using StartResult = AudioStartResult;
    using MusicStart = quorvel::MusicStart;
    using MainTrack = quorvel::MainTrack;
    using Status = EngineStatus;
    using MicRefresh = quorvel::MicRefresh;

    // Without a backend the engine uses PortAudio. Without a log nothing is logged.
    AudioEngine(Config& config, ActivityLog* log = nullptr,
                std::unique_ptr<AudioBackend> backend = nullptr);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // ---- devices and streams (audio/roles/devices.h) ----
    StartResult start() override;
    StartResult restart() override;
    std::optional<StartResult> try_restart() override;
    void stop_streams() override;
    void stop() override;
    std::vector<DeviceRecord> list_devices() const override;
    std::string status_summary() const override;
    int underrun_count() const override;
    int overrun_count() const override;
    int rate() const override;
    int frames_per_block() const override;
    bool audio_ok() const override;
    bool monitor_stream_active() const override;
    bool input_open() const override;
    std::vector<std::string> drain_notices() override;

    // ---- mixer and sound effects (audio/roles/mixer.h) ----
    bool trigger_sfx(std::shared_ptr<const StereoBuffer> data, std::string label = "",
                     double gain = 1.0, bool loop = false) override;
    bool trigger_sfx_any_thread(std::shared_ptr<const StereoBuffer> data, std::string label = "",
                                double gain = 1.0, bool loop = false) override;
    void report_effect_start(const std::string& label) override;
    std::vector<std::string> playing_effects() const override;
    void stop_all_sfx() override;
    void fade_out_sfx(const std::string& label, double seconds) override;
    bool sfx_sounding(const std::string& label) const override;
    void fade_out_everything(double seconds) override;
    int sfx_volume() const override;
    int music_volume() const override;
    int set_sfx_volume(double percent) override;
    int set_music_volume(double percent) override;
    void emergency_stop() override;

    // ---- music transport (audio/roles/transport.h) ----
    std::optional<std::string> start_music(const std::filesystem::path& path,
                                           const MusicStart& how = {}) override;
    void stop_music() override;
    void fade_out_music(double duration = 1.0) override;
    void reverb_stop_music(double tail_time = 0.8) override;
    bool set_pitch(double semitones) override;
    bool seek_to(double seconds) override;
    bool set_paused(bool paused) override;
    void set_loop(bool enabled) override;
    void set_markers(std::optional<double> intro, std::optional<double> outro) override;
    void set_segue(std::optional<double> segue_at, std::optional<double> end_at) override;
    double main_position() const override;
    std::optional<MainTrack> main_track() const override;
    bool is_playing() const override;
    Status status() const override;
    std::vector<EngineEvent> drain_events() override;

    // ---- cue and monitor previews (audio/roles/previews.h) ----
    std::optional<std::string> start_cue(const std::filesystem::path& path, RoutingMode mode,
                                         double gain = 1.0) override;
    void stop_cue() override;
    void set_cue_routing(RoutingMode mode) override;
    std::optional<std::string> start_monitor(const std::filesystem::path& path,
                                             std::optional<double> seek_to = std::nullopt,
                                             double gain = 1.0,
                                             std::optional<double> until = std::nullopt) override;
    void stop_all_monitor() override;
    std::size_t monitor_voice_count() const override;

    // ---- microphone (audio/roles/microphone.h) ----
    std::optional<std::string> refresh_mic() override;
    MicRefresh try_refresh_mic() override;
    bool mic_active() const override;

    // ---- time calls in the headphones (audio/roles/time_call_bus.h) ----
    void arm_time_call(std::shared_ptr<const std::vector<float>> sound, std::optional<double> at,
                       double gain) override;
    void cancel_time_call() override;
    bool time_call_armed() const override;
    bool time_call_sounding() const override;

    // ---- taps and start listeners (audio/roles/taps.h) ----
    bool attach_tap(OutputTap& tap) override;
    void detach_tap(OutputTap& tap) override;
    int add_start_listener(StartListener listener) override;
    void remove_start_listener(int id) override;

  private:
    friend struct test::EngineTestAccess;

    static constexpr int RING_BLOCKS = 64;
    // Microphone queue: capacity in samples; blocks queued before playing resumes (and the level a
    // too-full queue is cut back to); most blocks kept; length of the edge fades in samples.
    static constexpr std::size_t MIC_FIFO_FRAMES = 32768;
    static constexpr std::size_t MIC_CUSHION_BLOCKS = 3;
    static constexpr std::size_t MIC_MAX_BLOCKS = 10;
    static constexpr std::size_t MIC_EDGE_FADE = 64;
    // Seconds that talkover stays on after the voice was last heard.
    static constexpr double TALK_HOLD = 0.3;
    // Finished-voice records the ring holds before the UI thread drains them.
    static constexpr std::size_t EVENT_CAPACITY = 256;

    // The streams the engine opens, as the watch tells them apart.
    enum StreamKind : std::size_t { MAIN_STREAM = 0, MONITOR_STREAM = 1, INPUT_STREAM = 2 };
    static constexpr std::size_t STREAM_KINDS = 3;
    using WatchClock = std::chrono::steady_clock;
    // How often the watch looks; how long a running stream may go without a callback (many
    // blocks of the largest block size) before it counts as lost; how often a lost one is tried.
    static constexpr std::chrono::milliseconds WATCH_INTERVAL{100};
    static constexpr std::chrono::milliseconds STALL_LIMIT{700};
    static constexpr std::chrono::milliseconds RETRY_INTERVAL{2000};

    // ---- the render cycle and the callbacks (audio threads) ----
    void _render(std::size_t frames) noexcept;
    void _master_callback(float* output, unsigned long frames, unsigned status) noexcept;
    void _monitor_callback(float* output, unsigned long frames, unsigned status) noexcept;
    void _input_callback(const float* input, unsigned long frames, unsigned status) noexcept;
    // The pitch-fade gain of a music or cue voice for this block (audio thread, engine lock held).
    double _pitch_fade_gain_for(MixVoice& voice, double dt) noexcept;

    // ---- device resolution (UI thread) ----
    std::optional<int> _resolve_device(const DeviceKeys& device) const;
    std::optional<int> _api_default(bool output) const;
    std::optional<int> _default_input() const;
    std::string _device_label(int index) const;
    std::string _device_name(const DeviceKeys& device) const;
    std::string _device_name(const DeviceKeys& device,
                             const std::optional<std::string>& shared_default) const;
    // The device that is both the library's default input and default output, by name.
    std::optional<std::string> _shared_default() const;
    // What the device layer lists, for answers that must not wait for it.
    struct CatalogueView {
        std::vector<DeviceRecord> records;
        std::optional<std::string> shared_default;
    };
    // Read afresh when the device layer is free, else as read last.
    CatalogueView _catalogue() const;
    std::vector<DeviceRecord> _read_records() const;
    static std::string _short_error(const BackendError& error);
    // Python-style repr of a string: the quoting of the "Audio started" log line.
    static std::string _quoted(std::string_view text);

    // ---- voices and levels (UI thread) ----
    // Replaces any reverb tail with a new one for the engine's rate (the reverb stop).
    void _start_reverb_tail(double tail_time);
    bool _reverb_tail_active() const;
    std::size_t _sfx_voice_count() const;
    // Adds a music (or cue) voice to the mix; `main`/`cue` make it the main or cue voice.
    void _add_music_voice(std::shared_ptr<MixVoice> voice, bool main, bool cue);
    void _add_monitor_voice(std::shared_ptr<MixVoice> voice);
    MixSettings _mix_settings() const;
    double _mic_gain_value() const;
    double _duck_gain_value() const;
    // Samples in the microphone queue, and whether it is refilling its cushion.
    std::size_t _mic_queued() const;
    bool _mic_waiting() const;
    // True when every music, cue and monitor voice can render the next block from prepared audio.
    bool _voices_ready() const;
    // Buses of the last render (interleaved stereo, one block).
    const StereoBuffer& _master_bus() const { return _master; }
    const StereoBuffer& _monitor_bus() const { return _monitor; }
    int _ring_count() const;

    struct EventRecord {
        bool cue = false;
        bool segue = false;  // the main track reached its segue point; no voice is held
        std::uint64_t serial = 0;
        bool user_stopped = false;
        bool is_main = false;
        std::shared_ptr<MixVoice> voice;  // released on the UI thread with the record
    };

    // start() without the device lock taken; a failure is logged only when `log_failure`.
    StartResult _start(bool log_failure);
    std::optional<std::string> _open_streams();
    std::optional<StreamId> _open_input(int device, BackendError& error);
    // Opens the microphone's stream beside the running outputs (UI thread).
    void _open_mic_stream();

    // ---- device watch (watch thread, or a test stepping it; device lock) ----
    struct StreamWatch {
        std::optional<StreamId> id;  // the stream seen last
        std::uint64_t beats = 0;     // its callback count then
        WatchClock::time_point last_beat{};
        bool lost = false;
    };
    void _watch_main();
    void _stop_watch();
    // One look at the streams at `now`, and an attempt to open lost ones when one is due.
    void _watch_step(WatchClock::time_point now);
    void _drop_lost(StreamKind kind);
    void _retry_lost();
    // The main output again on the device it was lost from, then the monitor and microphone that
    // ran beside it.
    void _reconnect_main();
    bool _reopen_monitor();
    bool _reopen_input();
    void _forget_lost();
    void _notify(std::string sentence);
    std::optional<StreamId> _open_output(std::optional<int> device, bool monitor,
                                         BackendError& error);
    // Whether a stream on `device` (nullopt: the library's default for the direction) could be
    // opened again after its audio system's server went away.
    bool _reconnects(std::optional<int> device, bool output) const;
    void _allocate_buses(std::size_t frames);
    // Brings every voice and the reverb tail to a new rate (UI thread, engine lock held, no
    // stream running).
    void _follow_rate(int old_rate, int new_rate);
    void _ring_push() noexcept;
    bool _ring_pop(float* output, std::size_t frames) noexcept;
    void _count_status(unsigned status) noexcept;
    void _refresh_mix_settings();
    void _render_music(std::size_t frames, double dt, bool single) noexcept;
    // Starts the armed time call in the block where the main track passed its mark (the main
    // voice before the block, and where it was then), and adds the sounding one to the monitor.
    void _render_time_call(std::size_t frames, const MixVoice* main_before, double heard_before,
                           bool single) noexcept;
    void _render_monitor_voices(std::size_t frames, bool single) noexcept;
    void _record_finished(std::shared_ptr<MixVoice>& voice, bool is_main) noexcept;
    void _mic_push(const float* samples, std::size_t n, std::size_t stride) noexcept;
    bool _mic_pull(std::size_t frames) noexcept;
    void _mix_mic(std::size_t frames, bool single) noexcept;
    void _update_duck(std::size_t frames, double dt) noexcept;
    void _clear_mic_queue() noexcept;
    // The checks every start makes; the sentence when it cannot start.
    std::optional<std::string> _start_problem(const std::filesystem::path& path) const;
    // Voices to be destroyed on the calling thread, outside the engine lock.
    using VoiceBin = std::vector<std::shared_ptr<MixVoice>>;
    bool _wanted_host_api_match(const std::string& hostapi, std::string_view wanted) const;
    void _log(std::string_view line);

    static void _master_trampoline(void* user, const float* input, float* output,
                                   unsigned long frames, unsigned status) noexcept;
    static void _monitor_trampoline(void* user, const float* input, float* output,
                                    unsigned long frames, unsigned status) noexcept;
    static void _input_trampoline(void* user, const float* input, float* output,
                                  unsigned long frames, unsigned status) noexcept;

    Config& _config;
    ActivityLog* _activity_log;  // not owned; may be null
    std::unique_ptr<AudioBackend> _backend;
    int _config_listener = 0;

    mutable EngineMutex _lock;
    // The device layer's lock: UI thread and watch thread; before the engine lock.
    mutable PollingRecursiveMutex _device_lock;
    // How long an interface call that must not wait lets the watch thread finish a look at the
    // streams (a matter of microseconds); a reconnection takes longer and is not waited for.
    static constexpr std::chrono::milliseconds BRIEF_WAIT{5};
    // The catalogue as last read; its own lock, taken after the device lock or alone.
    mutable std::mutex _view_lock;
    mutable CatalogueView _view;

    // Streams.
    int _rate = 44100;
    std::size_t _block = 256;
    std::vector<StreamId> _streams;  // master, monitor, input, as opened
    std::array<std::optional<StreamId>, STREAM_KINDS> _stream_of;
    // Callbacks run per stream kind, for the watch.
    std::array<std::uint64_t, STREAM_KINDS> _beats{};
    // The device the master stream plays on, as a lost one is looked for again: by the stored
    // name, or the chosen audio system's default, or the library's default (device lock).
    enum class MainTarget { stored_name, api_default, library_default };
    MainTarget _main_target = MainTarget::api_default;
    // Per stream kind, as last opened: its audio system cannot open it again once lost, and the
    // performer is told to restart, once per loss (device lock).
    std::array<bool, STREAM_KINDS> _no_reconnect{};
    bool _told_restart = false;
    // The monitor stream is gone: the master callback stops feeding its ring.
    bool _monitor_lost = false;
    bool _monitor_active = false;
    bool _input_open = false;
    std::optional<std::string> _device_problem;
    bool _audio_ok = false;
    std::optional<std::string> _start_error;
    int _underruns = 0;
    int _overruns = 0;
    // Monitor blocks played dry since the master's last callback.
    int _monitor_dry = 0;
    std::vector<float> _ring;  // RING_BLOCKS blocks of _block stereo frames
    int _ring_head = 0;
    int _ring_tail = 0;
    int _ring_count_ = 0;

    // Buses, one block each.
    StereoBuffer _sfx_bus{1};
    StereoBuffer _music_master{1};
    StereoBuffer _music_monitor{1};
    StereoBuffer _master{1};
    StereoBuffer _monitor{1};
    StereoBuffer _out_scratch{1};

    // Voices. Finished ones move to the retired lists (capacity reserved on the UI thread); the
    // UI thread frees effect voices and hands music voices to the reaper.
    // Both hold SFX_CAPACITY from the start and never grow: at most the voice limit sound, plus
    // as many leaving voices playing their last block, plus the newest.
    static constexpr std::size_t SFX_CAPACITY = 2 * 64 + 2;
    std::vector<std::unique_ptr<SfxVoice>> _sfx_voices;
    std::vector<std::unique_ptr<SfxVoice>> _sfx_retired;
    std::vector<std::shared_ptr<MixVoice>> _music_voices;
    std::vector<std::shared_ptr<MixVoice>> _music_kept;  // scratch of the render cycle
    std::vector<std::shared_ptr<MixVoice>> _monitor_voices;
    std::vector<std::shared_ptr<MixVoice>> _mix_retired;
    std::shared_ptr<MixVoice> _main_voice;
    std::uint64_t _main_serial = 0;
    std::shared_ptr<MixVoice> _cue_voice;
    // Finished voices whose event did not fit into the ring yet; retried every cycle.
    std::vector<EventRecord> _events_waiting;

    // Levels.
    double _sfx_gain = 0.8;
    double _music_gain = 0.8;
    double _duck_gain = 1.0;
    // The music and effects gains the last block ended at: a change glides across the next
    // block instead of stepping at its edge (a step in gain is a click). Negative: none yet.
    double _music_gain_applied = -1.0;
    double _sfx_gain_applied = -1.0;
    MixSettings _settings;

    // Microphone: a ring of mono samples from the input callback, read by the render cycle.
    std::vector<float> _mic_fifo = std::vector<float>(MIC_FIFO_FRAMES, 0.0f);
    std::size_t _mic_read = 0;
    std::size_t _mic_count = 0;
    bool _mic_waiting_ = true;
    std::vector<float> _mic_block;  // the block pulled this cycle, one engine block long
    bool _mic_pending = false;
    double _mic_gain = 0.5;
    bool _mic_active = false;
    bool _talkover_active = false;
    double _talk_hold = 0.0;

    std::unique_ptr<ReverbTail> _reverb;
    std::unique_ptr<ReverbTail> _reverb_retired;

    // Time calls. The callback never drops a reference: starting a call swaps the armed sound
    // with the one that sounded before, which the UI thread releases at its next arm or cancel.
    struct TimeCall {
        std::shared_ptr<const std::vector<float>> sound;
        std::optional<double> at;
        const MixVoice* track = nullptr;  // the main voice it was armed for; compared, not used
        float gain = 1.0f;
        bool armed = false;
    };
    TimeCall _call_armed;
    std::shared_ptr<const std::vector<float>> _call_sound;
    std::size_t _call_next = 0;   // next sample of the sounding call
    std::size_t _call_delay = 0;  // frames of this block before it starts
    float _call_gain = 1.0f;
    bool _call_sounding = false;

    // What the main output plays goes to these too (not owned); fixed room, so attaching
    // never allocates where the callback could see it.
    std::array<OutputTap*, MAX_TAPS> _taps{};
    std::size_t _tap_count = 0;
    // Told of every start (UI thread), in the order added.
    std::vector<std::pair<int, StartListener>> _start_listeners;
    int _next_listener = 1;
    // Tells every start listener (UI thread, engine lock released).
    void _tell_start(const PlayStart& start);

    // Releases finished music voices off the UI thread.
    VoiceReaper _reaper;

    SpscRing<EventRecord> _events{EVENT_CAPACITY};

    // Device watch: state under the device lock; the sentences under their own lock.
    std::array<StreamWatch, STREAM_KINDS> _watch;
    WatchClock::time_point _next_retry{};
    std::mutex _notice_lock;
    std::vector<std::string> _notices;
    std::mutex _watch_mutex;
    std::condition_variable _watch_wake;
    bool _watch_quit = false;
    std::thread _watch_thread;
};

}  // namespace quorvel
