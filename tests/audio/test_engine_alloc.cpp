// Proves that the audio callbacks never touch the heap: the global allocation functions are
// replaced with counting ones, armed only while a callback runs, across many render cycles with
// effects starting and finishing, the voice limit retiring voices, volumes changing, music,
// cue and monitor voices ending with events, and a reverb tail alive.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "audio/engine_fixture.h"
#include "audio/fake_voice.h"
#include "audio/music_voice.h"

namespace {

// Per thread: only the thread running the callbacks counts; music readers decode on their own.
thread_local bool g_armed = false;
std::atomic<long> g_allocations{0};
std::atomic<long> g_frees{0};

// Kept out of line so the compiler cannot pair the malloc/free inside with new/delete.
[[gnu::noinline]] void* counted_alloc(std::size_t size, std::size_t align = 0) {
    if (g_armed) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (size == 0) size = 1;
    void* p = align > alignof(std::max_align_t) ? std::aligned_alloc(align, (size + align - 1) / align * align)
                                                : std::malloc(size);
    return p;
}

[[gnu::noinline]] void counted_free(void* p) noexcept {
    if (!p) return;
    if (g_armed) g_frees.fetch_add(1, std::memory_order_relaxed);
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
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted_alloc(size); }
void* operator new(std::size_t size, std::align_val_t align) {
    if (void* p = counted_alloc(size, static_cast<std::size_t>(align))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    if (void* p = counted_alloc(size, static_cast<std::size_t>(align))) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { counted_free(p); }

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

TEST(EngineAllocations, RenderCyclesNeverTouchTheHeap) {
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "separate monitor" : "single output");
        EngineRig rig(usual_machine);
        if (separate) rig.config.set("audio", "monitor_device", "USB Headset: Audio (hw:1,0)");
        rig.config.set("sfx", "voice_limit", 64);
        ASSERT_TRUE(rig.engine->start().ok);
        ASSERT_EQ(rig.engine->monitor_stream_active(), separate);
        std::vector<float> out(2 * 256);
        std::vector<float> monitor_out(2 * 256);
        // Streamed music: a one-second file for real music, cue and monitor voices.
        const auto song = rig.dir / "song.wav";
        {
            SF_INFO info{};
            info.samplerate = rig.engine->rate();
            info.channels = 2;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            SNDFILE* file = sf_open(song.c_str(), SFM_WRITE, &info);
            ASSERT_NE(file, nullptr);
            std::vector<float> samples(2 * static_cast<std::size_t>(info.samplerate), 0.25f);
            sf_writef_float(file, samples.data(), info.samplerate);
            sf_close(file);
        }
        std::shared_ptr<MusicVoice> main_music;
        double music_heard = 0.0;

        g_allocations = 0;
        g_frees = 0;
        int cycles = 0;
        int tail_cycles = 0;
        int events = 0;
        std::size_t peak_voices = 0;
        for (int i = 0; i < 1200; ++i) {
            // User-interface side, between callbacks.
            if (i == 600) rig.config.set("sfx", "voice_limit", 16);  // the limit now retires voices
            const std::size_t frames = 100 + static_cast<std::size_t>((i * 37) % 3000);
            // A fresh buffer each time, so the voice holds its last reference when it finishes.
            rig.engine->trigger_sfx(
                std::make_shared<const StereoBuffer>(std::vector<float>(2 * frames, (i % 2) ? 0.3f : -0.2f)), "q");
            if (i < 64) rig.engine->trigger_sfx(std::make_shared<const StereoBuffer>(std::vector<float>(2 * 20000, 0.1f)), "w");
            rig.engine->set_sfx_volume((i * 7) % 101);
            rig.engine->set_music_volume((i * 3) % 101);
            if (i % 25 == 0) {
                rig.engine->_add_music_voice(std::make_shared<FakeVoice>("m", 0.2f, 700), true, false);
                rig.engine->_add_music_voice(std::make_shared<FakeVoice>("c", 0.2f, 900, 0.0, 1.0, true), false, true);
                rig.engine->_add_monitor_voice(std::make_shared<FakeVoice>("p", 0.2f, 500, 0.0, 1.0, true));
            }
            if (i % 150 == 10) {
                if (main_music) main_music->start_fade_out(0.2);  // the outgoing track crossfades
                main_music = std::make_shared<MusicVoice>(song, rig.engine->rate(), 0.0, true, 0.3, 1.0, 1.0, 0.1, 0.9);
                auto cue = std::make_shared<MusicVoice>(song, rig.engine->rate(), 0.0, false, 0.0, 0.0, 1.0,
                                                        std::nullopt, std::nullopt, true);
                auto preview = std::make_shared<MusicVoice>(song, rig.engine->rate(), 0.0, false, 0.0, 0.0, 1.0,
                                                            std::nullopt, std::nullopt, true, 0.0, 0.5);
                rig.engine->_add_music_voice(main_music, true, false);
                rig.engine->_add_music_voice(cue, false, true);
                rig.engine->_add_monitor_voice(preview);
                // Let the readers get ahead, so the callbacks take real blocks.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while ((main_music->queued_items() < 2 || cue->queued_items() < 2 || preview->queued_items() < 2) &&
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
            if (i % 300 == 0) rig.engine->_start_reverb_tail(0.8);
            if (i % 97 == 0) rig.engine->stop_all_sfx();
            if (i % 17 == 0) events += static_cast<int>(rig.engine->drain_events().size());
            peak_voices = std::max(peak_voices, rig.engine->_sfx_voice_count());
            if (rig.engine->_reverb_tail_active()) ++tail_cycles;

            // The callbacks.
            {
                Armed armed;
                rig.engine->_master_callback(out.data(), 256, i % 50 == 0 ? unsigned{STATUS_OUTPUT_UNDERFLOW} : 0u);
                if (separate && i % 3 != 0) rig.engine->_monitor_callback(monitor_out.data(), 256, 0);
            }
            ++cycles;
        }
        events += static_cast<int>(rig.engine->drain_events().size());

        EXPECT_EQ(g_allocations.load(), 0);
        EXPECT_EQ(g_frees.load(), 0);
        // The scenario really happened.
        EXPECT_GE(cycles, 1000);
        EXPECT_GE(peak_voices, 64u);
        EXPECT_GT(tail_cycles, 100);
        EXPECT_GT(events, 50);
        EXPECT_GT(rig.engine->underrun_count(), 0);
        EXPECT_GT(music_heard, 0.0);
    }
}

}  // namespace
}  // namespace quorvel::test
