// Proves that the audio callbacks never touch the heap: the global allocation functions are
// replaced with counting ones, armed only while a callback runs, across many render cycles with
// effects starting and finishing, the voice limit retiring voices, volumes changing, music,
// cue and monitor voices ending with events, a reverb tail alive, the output being recorded and
// streamed, and (second test) the music transport, time calls starting on their marks in the
// headphones, the pitch fade, the microphone queue and ducking driven by the engine's operations.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "audio/engine/engine_mutex.h"
#include "audio/engine/music_voice.h"
#include "audio/engine_fixture.h"
#include "audio/fake_voice.h"
#include "audio/taps/output_meter.h"
#include "audio/taps/recorder.h"
#include "audio/taps/streamer.h"
#include "wav_file.h"

namespace {

// Per thread: only the thread running the callbacks counts; music readers decode on their own.
thread_local bool g_armed = false;
std::atomic<long> g_allocations{0};
std::atomic<long> g_frees{0};

// Kept out of line so the compiler cannot pair the malloc/free inside with new/delete.
// Armed on every thread: whatever is allocated while that thread holds the engine lock counts.
std::atomic<bool> g_count_under_lock{false};
std::atomic<long> g_under_lock{0};

[[gnu::noinline]] void* counted_alloc(std::size_t size, std::size_t align = 0) {
    if (g_armed) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (g_count_under_lock.load(std::memory_order_relaxed) &&
        quorvel::EngineMutex::held_by_this_thread())
        g_under_lock.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    void* p = align > alignof(std::max_align_t)
                  ? std::aligned_alloc(align, (size + align - 1) / align * align)
                  : std::malloc(size);
    return p;
}

[[gnu::noinline]] void counted_free(void* p) noexcept {
    if (!p) return;
    if (g_armed) g_frees.fetch_add(1, std::memory_order_relaxed);
    if (g_count_under_lock.load(std::memory_order_relaxed) &&
        quorvel::EngineMutex::held_by_this_thread())
        g_under_lock.fetch_add(1, std::memory_order_relaxed);
    std::free(p);
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = counted_alloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = counted_alloc(size)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted_alloc(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted_alloc(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
    if (void* p = counted_alloc(size, static_cast<std::size_t>(align))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    if (void* p = counted_alloc(size, static_cast<std::size_t>(align))) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    counted_free(p);
}
void operator delete[](void* p) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    counted_free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    counted_free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    counted_free(p);
}

namespace quorvel::test {
namespace {

struct Armed {
    Armed() { g_armed = true; }
    ~Armed() { g_armed = false; }
};

TEST(EngineAllocations, TheCounterSeesHeapUse) {
    g_allocations = 0;
    g_frees = 0;
    {
        Armed armed;
        auto* p = new std::vector<float>(64);
        delete p;
    }
    EXPECT_EQ(g_allocations.load(), 2);
    EXPECT_EQ(g_frees.load(), 2);
}

// A pad burst or an OSC flood between two blocks: three threads fire 1,000 effects. The limit
// holds in the block that follows (the voices not retired, and the one leaving voice that plays
// its last block), and nothing is allocated or freed while a trigger holds the engine lock.
TEST(EngineAllocations, ABurstOfTriggersNeverPassesTheLimitNorAllocatesUnderTheLock) {
    for (int limit : {1, 4, 16, 64}) {
        SCOPED_TRACE(limit);
        EngineRig rig(usual_machine);
        rig.config.set(keys::sfx::voice_limit, limit);
        ASSERT_TRUE(rig.engine->start().ok);
        rig.engine->set_sfx_volume(100);
        // Each voice adds 1/1024 to every sample: the level counts the voices heard.
        const auto effect =
            std::make_shared<const StereoBuffer>(std::vector<float>(2 * 44100, 1.0f / 1024.0f));
        const auto voices_heard = [&] {
            internals(*rig.engine)._render(256);
            return std::lround(internals(*rig.engine)._master_bus().samples[0] * 1024.0);
        };
        // Effects sounding already, so the burst retires voices that have sounded too.
        for (int i = 0; i < limit; ++i) rig.engine->trigger_sfx(effect, "q");
        EXPECT_EQ(voices_heard(), limit);
        g_under_lock = 0;
        g_count_under_lock = true;
        std::vector<std::thread> threads;
        std::atomic<int> fired{0};
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, t] {
                for (int i = t; i < 1000; i += 3) {
                    if (rig.engine->trigger_sfx_any_thread(effect, "w")) ++fired;
                }
            });
        }
        for (auto& thread : threads) thread.join();
        g_count_under_lock = false;
        EXPECT_EQ(fired.load(), 1000);
        EXPECT_EQ(g_under_lock.load(), 0);
        const long heard = voices_heard();
        EXPECT_LE(heard, limit + 1);  // the limit, and the newest leaving voice's last block
        EXPECT_GE(heard, limit);
        EXPECT_LE(internals(*rig.engine)._sfx_voice_count(), static_cast<std::size_t>(limit));
        EXPECT_EQ(voices_heard(), limit);
    }
}

TEST(EngineAllocations, RenderCyclesNeverTouchTheHeap) {
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "separate monitor" : "single output");
        EngineRig rig(usual_machine);
        if (separate) rig.config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
        rig.config.set(keys::sfx::voice_limit, 64);
        ASSERT_TRUE(rig.engine->start().ok);
        ASSERT_EQ(rig.engine->monitor_stream_active(), separate);
        std::vector<float> out(2 * 256);
        std::vector<float> monitor_out(2 * 256);
        // Streamed music: a one-second file for real music, cue and monitor voices.
        const auto song = rig.dir / "song.wav";
        write_wav(
            song, rig.engine->rate(), 2, static_cast<std::size_t>(rig.engine->rate()),
            [](std::size_t, int) { return 0.25f; }, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        ASSERT_FALSE(HasFailure());
        std::shared_ptr<MusicVoice> main_music;
        double music_heard = 0.0;
        // The writer works on its own thread; the callback only copies into its ring.
        Recorder recorder;
        ASSERT_EQ(recorder.start(rig.dir / "show.flac", Recorder::Format::flac, rig.engine->rate()),
                  std::nullopt);
        rig.engine->attach_tap(recorder);
        // The streamer encodes and sends on its own thread (here to a port nobody listens on).
        Streamer streamer;
        Streamer::Target target;
        target.host = "127.0.0.1";
        target.port = 9;
        ASSERT_EQ(streamer.start(target, rig.engine->rate()), std::nullopt);
        rig.engine->attach_tap(streamer);
        // The output meter: the callback copies into its ring; the figures come on this thread.
        OutputMeter meter(rig.engine->rate());
        rig.engine->attach_tap(meter);

        int call_cycles = 0;

        g_allocations = 0;
        g_frees = 0;
        int cycles = 0;
        int tail_cycles = 0;
        int events = 0;
        std::size_t peak_voices = 0;
        for (int i = 0; i < 1200; ++i) {
            // User-interface side, between callbacks.
            if (i == 600)
                rig.config.set(keys::sfx::voice_limit, 16);  // the limit now retires voices
            const std::size_t frames = 100 + static_cast<std::size_t>((i * 37) % 3000);
            // A cart that restarts fades its sounding copy out first.
            if (i % 7 == 0) rig.engine->fade_out_sfx("q", 0.01);
            // A fresh buffer each time, so the voice holds its last reference when it finishes:
            // a cart replaced while it plays.
            rig.engine->trigger_sfx(std::make_shared<const StereoBuffer>(
                                        std::vector<float>(2 * frames, (i % 2) ? 0.3f : -0.2f)),
                                    "q");
            if (i < 64)
                rig.engine->trigger_sfx(
                    std::make_shared<const StereoBuffer>(std::vector<float>(2 * 20000, 0.1f)), "w");
            // A looping cart of another bank, faded out on its own a while later.
            if (i % 100 == 3)
                rig.engine->trigger_sfx(
                    std::make_shared<const StereoBuffer>(std::vector<float>(2 * 300, 0.1f)), "3:l",
                    1.0, true);
            if (i % 100 == 60) rig.engine->fade_out_sfx("3:l", 0.05);
            rig.engine->set_sfx_volume((i * 7) % 101);
            rig.engine->set_music_volume((i * 3) % 101);
            if (i % 25 == 0) {
                internals(*rig.engine)
                    ._add_music_voice(std::make_shared<FakeVoice>("m", 0.2f, 700), true, false);
                internals(*rig.engine)
                    ._add_music_voice(std::make_shared<FakeVoice>("c", 0.2f, 900, 0.0, 1.0, true),
                                      false, true);
                internals(*rig.engine)
                    ._add_monitor_voice(
                        std::make_shared<FakeVoice>("p", 0.2f, 500, 0.0, 1.0, true));
            }
            if (i % 150 == 10) {
                if (main_music) main_music->start_fade_out(0.2);  // the outgoing track crossfades
                main_music = std::make_shared<MusicVoice>(
                    song, rig.engine->rate(),
                    MusicVoice::Options{.loop = true, .fade_in = 0.3, .intro = 0.1, .outro = 0.9});
                auto cue = std::make_shared<MusicVoice>(
                    song, rig.engine->rate(),
                    MusicVoice::Options{.route_master = 0.0, .is_cue = true});
                auto preview = std::make_shared<MusicVoice>(
                    song, rig.engine->rate(),
                    MusicVoice::Options{.route_master = 0.0, .is_cue = true, .start_at = 0.5});
                internals(*rig.engine)._add_music_voice(main_music, true, false);
                internals(*rig.engine)._add_music_voice(cue, false, true);
                internals(*rig.engine)._add_monitor_voice(preview);
                // Let the readers get ahead, so the callbacks take real blocks.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while ((main_music->queued_items() < 2 || cue->queued_items() < 2 ||
                        preview->queued_items() < 2) &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (main_music && i % 150 == 60) main_music->set_paused(true);
            if (main_music && i % 150 == 70) {
                main_music->set_paused(false);
                main_music->seek_to(0.5);
                main_music->set_pitch(3.0);
            }
            if (main_music) music_heard = std::max(music_heard, main_music->played_seconds());
            // Time calls: at once, or at a mark just ahead of the main track.
            if (i % 40 == 5) {
                const auto at = main_music && i % 80 == 45
                                    ? std::optional<double>(main_music->played_seconds() + 0.02)
                                    : std::nullopt;
                // A fresh sound each time, so the engine holds the last reference to the one
                // that sounded before.
                rig.engine->arm_time_call(std::make_shared<const std::vector<float>>(3000, 0.3f),
                                          at, 0.7);
            }
            if (rig.engine->time_call_sounding()) ++call_cycles;
            if (i % 300 == 0) internals(*rig.engine)._start_reverb_tail(0.8);
            if (i % 97 == 0) rig.engine->stop_all_sfx();
            if (i % 17 == 0) events += static_cast<int>(rig.engine->drain_events().size());
            peak_voices = std::max(peak_voices, internals(*rig.engine)._sfx_voice_count());
            if (internals(*rig.engine)._reverb_tail_active()) ++tail_cycles;
            if (i % 8 == 0) meter.update();

            // The callbacks.
            {
                Armed armed;
                internals(*rig.engine)
                    ._master_callback(out.data(), 256,
                                      i % 50 == 0 ? unsigned{STATUS_OUTPUT_UNDERFLOW} : 0u);
                if (separate && i % 3 != 0)
                    internals(*rig.engine)._monitor_callback(monitor_out.data(), 256, 0);
            }
            ++cycles;
        }
        events += static_cast<int>(rig.engine->drain_events().size());
        rig.engine->detach_tap(recorder);
        const auto recorded = recorder.stop();
        rig.engine->detach_tap(streamer);
        streamer.stop();
        rig.engine->detach_tap(meter);
        meter.update();

        EXPECT_EQ(g_allocations.load(), 0);
        EXPECT_EQ(g_frees.load(), 0);
        // The scenario really happened.
        EXPECT_EQ(recorded.frames + recorded.dropped, static_cast<std::uint64_t>(cycles) * 256u);
        EXPECT_GT(recorded.frames, 0u);
        EXPECT_TRUE(meter.figures().heard);
        EXPECT_EQ(meter.figures().dropped, 0u);
        EXPECT_EQ(streamer.frames_taken() + streamer.dropped_frames(),
                  static_cast<std::uint64_t>(cycles) * 256u);
        EXPECT_GE(cycles, 1000);
        EXPECT_GE(peak_voices, 64u);
        EXPECT_GT(tail_cycles, 100);
        EXPECT_GT(events, 50);
        EXPECT_GT(rig.engine->underrun_count(), 0);
        EXPECT_GT(music_heard, 0.0);
        EXPECT_GT(call_cycles, 100);
    }
}

// The whole cycle through the engine's own operations: crossfades, fades and the pitch fade on
// the main track, cue previews replacing each other, monitor previews, the reverb stop, the
// microphone with its cushion, dry-outs and overflows, and ducking under effects and speech. The
// track, the cues and every other effect play at a levelling gain other than 1.
TEST(EngineAllocations, TransportMicrophoneAndDuckingNeverTouchTheHeap) {
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "separate monitor" : "single output");
        EngineRig rig(usual_machine);
        if (separate) rig.config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
        rig.config.set(keys::mic::enabled, true);
        rig.config.set(keys::mic::talkover_enabled, true);
        rig.config.set(keys::mic::monitor_mic, true);
        rig.config.set(keys::music::pitch_fade_duration, 0.5);
        ASSERT_TRUE(rig.engine->start().ok);
        ASSERT_EQ(rig.engine->monitor_stream_active(), separate);
        ASSERT_TRUE(rig.engine->mic_active());
        const int rate = rig.engine->rate();
        auto write = [&](const char* name, float level) {
            return write_level_wav(rig.dir / name, 1.0, level, level, rate);
        };
        const auto song = write("song.wav", 0.3f);
        const auto cue = write("cue.wav", 0.2f);
        const RoutingMode modes[] = {RoutingMode::monitor_only, RoutingMode::master_monitor,
                                     RoutingMode::master_only};
        auto effect = std::make_shared<const StereoBuffer>(std::vector<float>(2 * 2000, 0.2f));
        const std::vector<float> speech(256, 0.2f);
        const std::vector<float> silence(256, 0.0f);
        const std::vector<float> flood(12 * 256, 0.1f);
        std::vector<float> out(2 * 256);
        std::vector<float> monitor_out(2 * 256);
        const auto call = std::make_shared<const std::vector<float>>(2000, 0.3f);
        int call_cycles = 0;

        g_allocations = 0;
        g_frees = 0;
        int events = 0;
        int natural_ends = 0;
        int cues_finished = 0;
        int segues = 0;
        int tail_cycles = 0;
        double lowest_duck = 1.0;
        std::size_t most_previews = 0;
        for (int i = 0; i < 1800; ++i) {
            // User-interface side, between callbacks.
            const int phase = i % 450;
            const bool even_round = (i / 450) % 2 == 0;
            bool started = false;
            if (phase == 0) {
                ASSERT_EQ(
                    rig.engine->start_music(song, AudioEngine::MusicStart{.fade_in = 0.2,
                                                                          .loop = true,
                                                                          .crossfade_duration = 0.3,
                                                                          .intro = 0.1,
                                                                          .outro = 0.9,
                                                                          .auto_fade_out = 0.2,
                                                                          .gain = 0.7,
                                                                          .end_at = 0.95,
                                                                          .segue_at = 0.25}),
                    std::nullopt);
                started = true;
            }
            if (phase == 5 || phase == 100) {
                ASSERT_EQ(rig.engine->start_cue(cue, modes[(i / 7) % 3], 1.4), std::nullopt);
                started = true;
            }
            if (phase == 60) rig.engine->set_cue_routing(modes[(i / 11) % 3]);
            if (phase == 300) rig.engine->stop_cue();
            if (phase == 20 || phase == 30) {
                ASSERT_EQ(rig.engine->start_monitor(
                              song, phase == 20 ? std::optional<double>(0.5) : std::nullopt),
                          std::nullopt);
                started = true;
            }
            if (phase == 200) rig.engine->stop_all_monitor();
            // Time calls: one on a mark of the track before the seek, one at once after it.
            if (phase == 1) rig.engine->arm_time_call(call, 0.45, 0.7);
            if (phase == 161) rig.engine->arm_time_call(call, std::nullopt, 0.7);
            if (rig.engine->time_call_sounding()) ++call_cycles;
            if (phase == 50) rig.engine->set_pitch(-6.0);
            if (phase == 120) rig.engine->set_pitch(0.0);
            if (phase == 150) rig.engine->set_paused(true);
            if (phase == 160) {
                rig.engine->set_paused(false);
                rig.engine->seek_to(0.3);
                rig.engine->set_loop(true);
                rig.engine->set_markers(0.2, 0.8);
            }
            if (even_round && phase == 170) rig.engine->set_pitch(-9.0);  // fades out and ends it
            if (!even_round && phase == 250) rig.engine->reverb_stop_music(0.5);
            if (i % 10 == 0) rig.engine->trigger_sfx(effect, "q", i % 20 == 0 ? 0.5 : 1.0);
            if (started) {
                // Let the readers get ahead, so the callbacks take real blocks.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (!internals(*rig.engine)._voices_ready() &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (i % 17 == 0) {
                for (const auto& e : rig.engine->drain_events()) {
                    ++events;
                    if (e.type == EngineEvent::Type::cue_finished) ++cues_finished;
                    if (e.type == EngineEvent::Type::segue_reached) ++segues;
                    if (e.type == EngineEvent::Type::music_finished && !e.user_stopped)
                        ++natural_ends;
                }
            }
            if (internals(*rig.engine)._reverb_tail_active()) ++tail_cycles;
            lowest_duck = std::min(lowest_duck, internals(*rig.engine).duck_gain());
            most_previews = std::max(most_previews, rig.engine->monitor_voice_count());

            // The callbacks: the microphone speaks in turns, now and then stalls or floods.
            {
                Armed armed;
                if (i % 301 == 0) {
                    internals(*rig.engine)._input_callback(flood.data(), flood.size(), 0);
                } else if (i % 97 != 0) {
                    const auto& block = (i / 60) % 2 == 0 ? speech : silence;
                    internals(*rig.engine)._input_callback(block.data(), block.size(), 0);
                }
                internals(*rig.engine)._master_callback(out.data(), 256, 0);
                if (separate) internals(*rig.engine)._monitor_callback(monitor_out.data(), 256, 0);
            }
        }
        for (const auto& e : rig.engine->drain_events()) {
            ++events;
            if (e.type == EngineEvent::Type::music_finished && !e.user_stopped) ++natural_ends;
        }

        EXPECT_EQ(g_allocations.load(), 0);
        EXPECT_EQ(g_frees.load(), 0);
        // The scenario really happened.
        EXPECT_GE(natural_ends, 2);  // the pitch fade ended the track in the even rounds
        EXPECT_GE(cues_finished, 4);
        EXPECT_GE(segues, 2);
        EXPECT_GE(events, 10);
        EXPECT_GT(tail_cycles, 10);
        EXPECT_LT(lowest_duck, 0.35);
        EXPECT_EQ(most_previews, 2u);
        EXPECT_GT(call_cycles, 0);
        rig.engine->emergency_stop();
    }
}

}  // namespace
}  // namespace quorvel::test
