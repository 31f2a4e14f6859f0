// quorvel_soak: the engine under a show's load on a private JACK server (dummy driver) for a
// chosen time. 64 effect voices retriggered at random, two music tracks crossfading in a loop, a
// cue preview, a monitor preview on a separate monitor output and the microphone fed with a
// tone. Reports the engine's underruns and the server's xruns, the process's memory at start and
// end, and each stream's slowest callback as a fraction of its block.
//
// Usage: quorvel_soak [--seconds N] [--max-growth-kib K] [--slow-callback-ms M] [--record flac|wav]
//                     [--analyse F]
// Exits 1 when memory grew by more than K KiB (default 1024) or a callback spent longer on the
// processor than its block lasts, beyond what the machine itself adds (below); underruns, xruns
// and the wall time of the slowest callback are printed, not failed on (a shared machine causes
// them). --slow-callback-ms makes every 500th master callback work M ms more on the processor,
// as a fault in the engine would: the check that the verdict still sees one. --record records the
// main output for the whole run, as a show does; the frames lost to the disk are printed and fail
// the run. --analyse runs the background analysis over F tracks (names of one minute-long file)
// from the start, on every worker, as a library added whole does; the files analysed are printed
// and the callbacks are judged as ever.
//
// Telling the engine's work from the machine's: processor time leaves out the time a callback
// waited (for the engine lock, or for a processor another program held), but a virtual machine
// still charges some of its own pauses, and interrupts, to whichever thread was running: a loop
// of a few microseconds of pure arithmetic has been seen to take over a millisecond. A
// calibration thread beside the callbacks does one fixed piece of mixing work every 2 ms, about
// as long as a busy callback, and measures it with the same clock. What the slowest piece took
// beyond the typical one is what the machine added to work that never changes; a callback fails
// the run only when it passed its block by more than that. The verdict goes by the second busiest
// callback: a host's pause has been seen to land once on a callback and never on the
// calibration, while work of the engine's that overruns its block comes back.
#include <sndfile.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/devices/portaudio_backend.h"
#include "audio/engine/engine.h"
#include "audio/media/loudness_analyser.h"
#include "audio/taps/recorder.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "jack_harness.h"
#include "temp_dir.h"

namespace quorvel::soak {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::eventually;
using test::JackCapture;
using test::JackTestServer;
using test::JackToneSource;

constexpr const char* JACK_API = "JACK Audio Connection Kit";
const std::string PORTAUDIO_CLIENT = "^PortAudio[^:]*:";

// Processor time of the calling thread, in nanoseconds.
std::int64_t thread_cpu_ns() noexcept {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One fixed piece of mixing work, every 2 ms, timed on the processor: eight rounds of 48 sources
// added into a bus of 256 stereo frames, scaled and folded, about as long as the busiest master
// callbacks of a normal run (0.1 to 0.2 ms).
class Calibration {
  public:
    Calibration() : _sources(48 * 512), _bus(512) {
        for (std::size_t i = 0; i < _sources.size(); ++i) {
            _sources[i] = 0.01f * static_cast<float>(i % 101) - 0.5f;
        }
        _thread = std::thread([this] { _run(); });
    }
    ~Calibration() { stop(); }

    void stop() {
        _stop = true;
        if (_thread.joinable()) _thread.join();
    }
    // From here on only the pieces done after now count (the warm-up is left out).
    void restart() { _restart = true; }

    struct Figures {
        std::size_t pieces = 0;
        double typical_ms = 0.0;  // median
        double slowest_ms = 0.0;
    };
    // After stop().
    Figures figures() {
        Figures f;
        f.pieces = _count;
        if (_count == 0) return f;
        std::size_t seen = 0;
        for (std::size_t b = 0; b < _buckets.size(); ++b) {
            seen += _buckets[b];
            if (seen * 2 > _count) {
                f.typical_ms = (static_cast<double>(b) + 0.5) * BUCKET_NS * 1e-6;
                break;
            }
        }
        f.slowest_ms = static_cast<double>(_slowest_ns) * 1e-6;
        return f;
    }

  private:
    void _run() {
        float kept = 0.0f;
        auto next = Clock::now();
        while (!_stop) {
            if (_restart.exchange(false)) {
                std::fill(_buckets.begin(), _buckets.end(), 0u);
                _count = 0;
                _slowest_ns = 0;
            }
            const std::int64_t began = thread_cpu_ns();
            for (int round = 0; round < 8; ++round) {
                std::fill(_bus.begin(), _bus.end(), 0.0f);
                for (std::size_t v = 0; v < 48; ++v) {
                    const float* source = _sources.data() + v * 512;
                    for (std::size_t i = 0; i < 512; ++i) _bus[i] += source[i];
                }
                for (float& sample : _bus) sample = std::tanh(sample * 0.8f);
                kept += _bus[static_cast<std::size_t>(round) * 61 % 512];
            }
            const std::int64_t took = std::max<std::int64_t>(thread_cpu_ns() - began, 0);
            const auto bucket = static_cast<std::size_t>(took / BUCKET_NS);
            ++_buckets[std::min(bucket, _buckets.size() - 1)];
            ++_count;
            _slowest_ns = std::max(_slowest_ns, took);
            next += 2ms;
            std::this_thread::sleep_until(next);
        }
        _sink = kept;
    }

    std::vector<float> _sources;
    std::vector<float> _bus;
    // A histogram, not a list of every piece: the soak measures this process's memory, and a
    // list growing by 4 KiB a second would read as a leak.
    static constexpr std::int64_t BUCKET_NS = 10000;  // 10 us; the last bucket takes the rest
    std::vector<std::uint32_t> _buckets = std::vector<std::uint32_t>(10000);
    std::size_t _count = 0;
    std::int64_t _slowest_ns = 0;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _restart{false};
    std::atomic<float> _sink{0.0f};
    std::thread _thread;
};

// PortAudio underneath, with every callback timed: the slowest one per stream, in nanoseconds.
class TimedBackend final : public AudioBackend {
  public:
    struct Timing {
        StreamCallbackFn callback = nullptr;
        void* user = nullptr;
        bool output = true;
        double block_seconds = 0.0;
        std::atomic<std::int64_t> worst_ns{0};
        // The processor time the thread used in the slowest callback: far below the wall time,
        // the callback waited (for the engine lock, or for a processor).
        std::atomic<std::int64_t> worst_cpu_ns{0};
        // Of that, the part spent in the kernel, and the page faults taken.
        std::atomic<std::int64_t> worst_system_ns{0};
        std::atomic<long> worst_faults{0};
        // The most processor time any one callback used, with the page faults it took.
        std::atomic<std::int64_t> busiest_ns{0};
        std::atomic<long> busiest_faults{0};
        std::atomic<std::int64_t> second_ns{0};  // the next busiest
        std::atomic<std::uint64_t> calls{0};
        // Callbacks whose status carried an underflow or overflow flag from the device layer.
        std::atomic<std::uint64_t> flagged{0};
        // Work added to every 500th callback (--slow-callback-ms), in nanoseconds.
        std::int64_t extra_work_ns = 0;
    };

    explicit TimedBackend(double slow_callback_ms) : _slow_callback_ms(slow_callback_ms) {}

    bool available() const override { return _pa.available(); }
    std::string unavailable_reason() const override { return _pa.unavailable_reason(); }
    void refresh() override { _pa.refresh(); }
    std::optional<std::vector<HostApiInfo>> host_apis() const override { return _pa.host_apis(); }
    std::optional<std::vector<DeviceInfo>> devices() const override { return _pa.devices(); }
    std::optional<DeviceInfo> device(int index) const override { return _pa.device(index); }
    std::optional<int> default_output_device() const override {
        return _pa.default_output_device();
    }
    std::optional<int> default_input_device() const override { return _pa.default_input_device(); }
    OpenResult open_stream(const StreamRequest& request) override {
        // Kept for the whole run, so a callback never outlives its record.
        auto timing = std::make_unique<Timing>();
        timing->callback = request.callback;
        timing->user = request.user;
        timing->output = request.output;
        timing->block_seconds =
            static_cast<double>(request.frames_per_buffer) / request.sample_rate;
        if (timings.empty())
            timing->extra_work_ns = static_cast<std::int64_t>(_slow_callback_ms * 1e6);
        StreamRequest timed = request;
        timed.callback = &TimedBackend::_timed;
        timed.user = timing.get();
        OpenResult result = _pa.open_stream(timed);
        if (result.stream) timings.push_back(std::move(timing));
        return result;
    }
    std::optional<BackendError> start_stream(StreamId s) override { return _pa.start_stream(s); }
    std::optional<BackendError> stop_stream(StreamId s) override { return _pa.stop_stream(s); }
    std::optional<BackendError> close_stream(StreamId s) override { return _pa.close_stream(s); }
    bool stream_running(StreamId s) const override { return _pa.stream_running(s); }
    void drop_stream(StreamId s) override { _pa.drop_stream(s); }

    std::vector<std::unique_ptr<Timing>> timings;  // in opening order: master, monitor, input

  private:
    static void _timed(void* user, const float* input, float* output, unsigned long frames,
                       unsigned status) noexcept {
        auto* t = static_cast<Timing*>(user);
        const auto began = Clock::now();
        rusage before{};
        getrusage(RUSAGE_THREAD, &before);
        const std::int64_t cpu_before = thread_cpu_ns();
        t->callback(t->user, input, output, frames, status);
        if (t->extra_work_ns > 0 && t->calls.load(std::memory_order_relaxed) % 500 == 499) {
            while (thread_cpu_ns() - cpu_before < t->extra_work_ns) {
            }
        }
        // The thread clock is exact; getrusage's times move only at the scheduler's tick, so
        // they serve for the kernel's share and the fault count alone.
        const std::int64_t cpu_ns = thread_cpu_ns() - cpu_before;
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        const std::int64_t system_ns = ns_of(after.ru_stime) - ns_of(before.ru_stime);
        const long faults =
            (after.ru_minflt - before.ru_minflt) + (after.ru_majflt - before.ru_majflt);
        const std::int64_t ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - began).count();
        if (cpu_ns > t->busiest_ns.load(std::memory_order_relaxed)) {
            t->second_ns.store(t->busiest_ns.load(std::memory_order_relaxed),
                               std::memory_order_relaxed);
            t->busiest_ns.store(cpu_ns, std::memory_order_relaxed);
            t->busiest_faults.store(faults, std::memory_order_relaxed);
        } else if (cpu_ns > t->second_ns.load(std::memory_order_relaxed)) {
            t->second_ns.store(cpu_ns, std::memory_order_relaxed);
        }
        if (ns > t->worst_ns.load(std::memory_order_relaxed)) {
            t->worst_ns.store(ns, std::memory_order_relaxed);
            t->worst_cpu_ns.store(cpu_ns, std::memory_order_relaxed);
            t->worst_system_ns.store(system_ns, std::memory_order_relaxed);
            t->worst_faults.store(faults, std::memory_order_relaxed);
        }
        t->calls.fetch_add(1, std::memory_order_relaxed);
        if (status != 0) t->flagged.fetch_add(1, std::memory_order_relaxed);
    }

    static std::int64_t ns_of(const timeval& tv) noexcept {
        return static_cast<std::int64_t>(tv.tv_sec) * 1000000000 + tv.tv_usec * 1000;
    }

    PortAudioBackend _pa;
    double _slow_callback_ms = 0.0;
};

// Resident memory of this process in KiB, from /proc.
long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// A track of `seconds` with a slow tone of its own, so the crossfade is two different signals.
std::filesystem::path track(const std::filesystem::path& path, double frequency, double seconds) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) return {};
    const auto frames = static_cast<std::size_t>(seconds * 44100);
    std::vector<float> samples(2 * frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(
            0.2 * std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / 44100.0));
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    sf_writef_float(file, samples.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return path;
}

struct Options {
    double seconds = 30.0;
    long max_growth_kib = 1024;
    double slow_callback_ms = 0.0;
    std::string record;  // "", "flac" or "wav"
    std::size_t analyse = 0;
};

// `count` names of one track, each a hard link, so that each is a file of its own to the
// analysis and the disk holds one.
std::vector<std::string> batch_of(const std::filesystem::path& folder, std::size_t count) {
    std::vector<std::string> paths;
    if (count == 0) return paths;
    std::filesystem::create_directories(folder);
    const auto one = track(folder / "track.wav", 523.0, 60.0);
    for (std::size_t i = 0; i < count; ++i) {
        const auto link = folder / ("track-" + std::to_string(i) + ".wav");
        std::error_code ec;
        std::filesystem::create_hard_link(one, link, ec);
        if (!ec) paths.push_back(link.string());
    }
    return paths;
}

int run(const Options& options) {
    test::TempDir dir;
    JackTestServer server(dir / "jackd.log");
    if (!server.start()) {
        std::fprintf(stderr, "soak: jackd did not come up (log %s)\n", server.log_file().c_str());
        return 2;
    }
    int code = 0;
    {
        Config config(dir / "config.json");
        ActivityLog log(dir / "activity.log");
        config.set("audio", "host_api", JACK_API);
        config.set("audio", "output_device", "system");
        config.set("audio", "monitor_device", "jack");
        config.set("audio", "input_device", "system");
        config.set("mic", "enabled", true);
        config.set("sfx", "voice_limit", 64);

        // PortAudio lists the server once it takes the connection (a busy server may refuse it).
        std::unique_ptr<AudioEngine> engine;
        TimedBackend* backend = nullptr;
        eventually(
            [&] {
                engine.reset();
                auto b = std::make_unique<TimedBackend>(options.slow_callback_ms);
                backend = b.get();
                engine = std::make_unique<AudioEngine>(config, &log, std::move(b));
                const auto devices = engine->list_devices();
                return std::any_of(devices.begin(), devices.end(),
                                   [](const DeviceRecord& d) { return d.hostapi == JACK_API; });
            },
            30000ms);
        const auto started = engine->start();
        std::printf("soak: %s\n", started.message.c_str());
        if (!started.ok || !engine->monitor_stream_active() || !engine->input_open()) {
            std::fprintf(stderr, "soak: the engine needs the master, monitor and input streams\n");
            code = 2;
        } else {
            JackCapture capture("soak-capture");
            JackToneSource tone("soak-tone", 0.3f, 441.0);
            if (!capture.ok() || !capture.connect_from(PORTAUDIO_CLIENT, 10s) || !tone.ok() ||
                !tone.connect_to(PORTAUDIO_CLIENT, 10s)) {
                std::fprintf(stderr, "soak: could not connect the capture and tone clients\n");
                code = 2;
            } else {
                std::mt19937 random(12345);
                std::vector<std::shared_ptr<const StereoBuffer>> effects;
                for (int i = 0; i < 8; ++i) {
                    const std::size_t frames = 2205 + static_cast<std::size_t>(random() % 30000);
                    std::vector<float> samples(2 * frames);
                    for (std::size_t k = 0; k < frames; ++k) {
                        samples[2 * k] = samples[2 * k + 1] =
                            0.05f *
                            static_cast<float>(std::sin(0.01 * (i + 1) * static_cast<double>(k)));
                    }
                    effects.push_back(std::make_shared<const StereoBuffer>(std::move(samples)));
                }
                const std::filesystem::path songs[] = {track(dir / "a.wav", 220.0, 20.0),
                                                       track(dir / "b.wav", 330.0, 20.0)};
                const auto cue = track(dir / "cue.wav", 550.0, 3.0);
                const auto preview = track(dir / "preview.wav", 660.0, 3.0);

                Recorder recorder;
                if (!options.record.empty()) {
                    const bool wav = options.record == "wav";
                    if (auto problem = recorder.start(
                            dir / (wav ? "show.wav" : "show.flac"),
                            wav ? Recorder::Format::wav : Recorder::Format::flac, engine->rate())) {
                        std::fprintf(stderr, "soak: %s\n", problem->c_str());
                        return 2;
                    }
                    engine->attach_tap(recorder);
                }
                const std::vector<std::string> batch = batch_of(dir / "batch", options.analyse);
                auto cache = std::make_shared<LoudnessCache>(dir / "loudness.json");
                std::unique_ptr<LoudnessAnalyser> analyser;
                std::size_t analysed = 0;
                if (!batch.empty()) {
                    analyser = std::make_unique<LoudnessAnalyser>(cache, 0ms);
                    analyser->enqueue_all(batch);
                }
                Calibration calibration;
                int song = 0;
                engine->start_music(songs[0], {.loop = true});
                engine->start_cue(cue, RoutingMode::monitor_only);
                engine->start_monitor(preview);
                const double block =
                    static_cast<double>(engine->frames_per_block()) / engine->rate();

                // Warm-up: every kind of voice has been made and released at least once before
                // the memory is first read.
                const auto begin = Clock::now();
                const auto warm = begin + 5s;
                const auto end = warm + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(options.seconds));
                auto next_poll = begin;
                auto next_memory_print = warm + 60s;
                auto next_crossfade = begin + 3s;
                long start_kib = -1;
                int start_underruns = 0;
                int start_overruns = 0;
                std::uint64_t start_xruns = 0;
                std::uint64_t triggers = 0;
                std::uint64_t crossfades = 0;
                for (auto now = Clock::now(); now < end; now = Clock::now()) {
                    // An effect every 5 to 25 ms; the oldest makes room at 64.
                    engine->trigger_sfx(effects[random() % effects.size()], "soak");
                    ++triggers;
                    if (now >= next_crossfade) {
                        song = 1 - song;
                        engine->start_music(songs[song], {.loop = true, .crossfade_duration = 2.0});
                        ++crossfades;
                        next_crossfade += 3s;
                    }
                    if (now >= next_poll) {
                        // What the window's 100 ms poll does: events drained, voices released.
                        for (const EngineEvent& event : engine->drain_events()) {
                            if (event.type == EngineEvent::Type::cue_finished) {
                                if (event.label == "cue")
                                    engine->start_cue(cue, RoutingMode::monitor_only);
                                if (event.label == "preview") engine->start_monitor(preview);
                            }
                        }
                        for (const std::string& notice : engine->drain_notices()) {
                            std::printf("soak: engine said: %s\n", notice.c_str());
                        }
                        for (const std::string& notice : recorder.drain_notices()) {
                            std::printf("soak: recorder said: %s\n", notice.c_str());
                        }
                        if (analyser) analysed += analyser->drain().size();
                        next_poll += 100ms;
                    }
                    if (start_kib >= 0 && now >= next_memory_print) {
                        // A leak grows steadily; a one-off allocation shows as a single step.
                        std::printf("soak: memory at %.0f s: %ld KiB\n",
                                    std::chrono::duration<double>(now - warm).count(),
                                    resident_kib());
                        std::fflush(stdout);
                        next_memory_print += 60s;
                    }
                    if (start_kib < 0 && now >= warm) {
                        start_kib = resident_kib();
                        start_underruns = engine->underrun_count();
                        start_overruns = engine->overrun_count();
                        start_xruns = capture.xruns();
                        for (auto& t : backend->timings) {
                            t->worst_ns = 0;
                            t->worst_cpu_ns = 0;
                            t->worst_system_ns = 0;
                            t->worst_faults = 0;
                            t->busiest_ns = 0;
                            t->busiest_faults = 0;
                            t->second_ns = 0;
                            t->flagged = 0;
                        }
                        calibration.restart();
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 21));
                }
                engine->drain_events();
                calibration.stop();
                if (analyser) {
                    analysed += analyser->drain().size();
                    std::printf(
                        "soak: analysed %zu of %zu one-minute tracks meanwhile on %u "
                        "workers\n",
                        analysed, batch.size(), analyser->workers());
                    analyser.reset();
                }
                const long end_kib = resident_kib();
                const long growth = end_kib - start_kib;
                engine->detach_tap(recorder);
                if (recorder.recording()) {
                    const auto recorded = recorder.stop();
                    std::printf("soak: recorded %llu frames (%.1f s) to %s, %llu frames lost\n",
                                static_cast<unsigned long long>(recorded.frames),
                                static_cast<double>(recorded.frames) / engine->rate(),
                                options.record.c_str(),
                                static_cast<unsigned long long>(recorded.dropped));
                    if (recorded.dropped > 0 || recorded.problem) {
                        std::printf("soak: FAIL: the recording lost sound%s%s\n",
                                    recorded.problem ? ": " : "",
                                    recorded.problem ? recorded.problem->c_str() : "");
                        code = 1;
                    }
                }

                std::printf(
                    "soak: %.0f s measured (after 5 s of warm-up), block %d frames at %d Hz "
                    "(%.3f ms)\n",
                    options.seconds, engine->frames_per_block(), engine->rate(), block * 1000);
                std::printf("soak: %llu effect triggers, %llu crossfades\n",
                            static_cast<unsigned long long>(triggers),
                            static_cast<unsigned long long>(crossfades));
                std::printf("soak: engine underruns %d, overruns %d; JACK xruns %llu\n",
                            engine->underrun_count() - start_underruns,
                            engine->overrun_count() - start_overruns,
                            static_cast<unsigned long long>(capture.xruns() - start_xruns));
                std::printf("soak: memory (VmRSS) start %ld KiB, end %ld KiB, growth %ld KiB\n",
                            start_kib, end_kib, growth);
                const Calibration::Figures machine = calibration.figures();
                const double machine_added_ms = machine.slowest_ms - machine.typical_ms;
                std::printf(
                    "soak: calibration: %zu pieces of fixed work, typical %.3f ms, slowest %.3f ms "
                    "on the processor: the machine added up to %.3f ms\n",
                    machine.pieces, machine.typical_ms, machine.slowest_ms, machine_added_ms);
                const char* names[] = {"master", "monitor", "input"};
                for (std::size_t i = 0; i < backend->timings.size(); ++i) {
                    const auto& t = *backend->timings[i];
                    const char* name = i < 3 ? names[i] : "stream";
                    const double worst = static_cast<double>(t.worst_ns.load()) * 1e-9;
                    const double fraction = worst / t.block_seconds;
                    std::printf(
                        "soak: %s callback: %llu calls, worst %.3f ms = %.3f of its block (%.3f ms "
                        "of it on the processor, about %.3f ms in the kernel, %ld page faults); "
                        "%llu with an underflow or overflow flag\n",
                        name, static_cast<unsigned long long>(t.calls.load()), worst * 1000,
                        fraction, static_cast<double>(t.worst_cpu_ns.load()) * 1e-6,
                        static_cast<double>(t.worst_system_ns.load()) * 1e-6, t.worst_faults.load(),
                        static_cast<unsigned long long>(t.flagged.load()));
                    // The verdict goes by processor time, less what the machine was seen to add
                    // to fixed work: a callback that waited for a processor (the wall time above)
                    // or was charged a pause of the machine's is the machine's doing, like an
                    // xrun; one that worked longer than its block is the engine's.
                    const double busiest_ms = static_cast<double>(t.busiest_ns.load()) * 1e-6;
                    const double second_ms = static_cast<double>(t.second_ns.load()) * 1e-6;
                    const double engine_ms = std::max(0.0, second_ms - machine_added_ms);
                    std::printf(
                        "soak: %s callback: busiest %.3f ms on the processor (%ld page faults) = "
                        "%.3f of its block; the next %.3f ms, less what the machine adds %.3f of "
                        "it\n",
                        name, busiest_ms, t.busiest_faults.load(),
                        busiest_ms / (t.block_seconds * 1000), second_ms,
                        engine_ms / (t.block_seconds * 1000));
                    if (engine_ms > t.block_seconds * 1000) {
                        std::printf("soak: FAIL: the %s callback worked longer than its block\n",
                                    name);
                        code = 1;
                    }
                }
                if (growth > options.max_growth_kib) {
                    std::printf("soak: FAIL: memory grew by %ld KiB (limit %ld KiB)\n", growth,
                                options.max_growth_kib);
                    code = 1;
                }
            }
        }
        engine.reset();
    }
    server.stop();
    return code;
}

}  // namespace
}  // namespace quorvel::soak

int main(int argc, char** argv) {
    quorvel::soak::Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0) options.seconds = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--max-growth-kib") == 0)
            options.max_growth_kib = std::atol(argv[i + 1]);
        if (std::strcmp(argv[i], "--slow-callback-ms") == 0)
            options.slow_callback_ms = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--record") == 0) options.record = argv[i + 1];
        if (std::strcmp(argv[i], "--analyse") == 0)
            options.analyse = static_cast<std::size_t>(std::atol(argv[i + 1]));
    }
    return quorvel::soak::run(options);
}
