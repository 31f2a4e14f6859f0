// The microphone queue between the input and master callbacks, the microphone in the mix, its
// switching at run time, and the ducking of the music under effects and under speech.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine_transport_support.h"

namespace quorvel::test {
namespace {

// A started engine with the microphone on (the default input opens) at the default gain 0.5.
struct Mic : Console {
    explicit Mic(bool separate = false) : Console(separate, true) {
        for (const auto& s : backend->running()) {
            if (!s.request.output) input = s.id;
        }
    }
    // Delivers `n` samples numbered from `next` onwards: sample j is value(j).
    void push(std::size_t n) {
        std::vector<float> samples(n);
        for (std::size_t i = 0; i < n; ++i) samples[i] = value(next + i);
        next += n;
        backend->pump_input(input, samples);
    }
    static float value(std::size_t j) { return 0.1f + static_cast<float>(j % 1000) * 1e-4f; }
    // The left channel of the last master bus, over the microphone gain.
    std::vector<float> heard() {
        std::vector<float> left;
        const auto& out = internals(*engine)._master_bus().samples;
        for (std::size_t i = 0; i < out.size(); i += 2) left.push_back(out[i] / 0.5f);
        return left;
    }
    StreamId input = 0;
    std::size_t next = 0;
};

TEST(MicQueue, CushionThenFadeIn) {
    Mic m;
    ASSERT_NE(m.input, 0u);
    ASSERT_TRUE(m.engine->mic_active());
    m.push(640);  // two and a half blocks
    m.block();
    EXPECT_EQ(channel_peak(internals(*m.engine)._master_bus().samples, 0), 0.0f);
    EXPECT_EQ(internals(*m.engine)._mic_queued(), 640u);
    m.push(128);  // three blocks
    m.block();
    EXPECT_EQ(internals(*m.engine)._mic_queued(), 512u);
    const auto got = m.heard();
    for (std::size_t i = 0; i < BLOCK; ++i) {
        const double ramp = i < 64 ? static_cast<double>(i) / 63.0 : 1.0;
        ASSERT_NEAR(got[i], Mic::value(i) * ramp, 1e-6) << i;
    }
    // Both channels carry it.
    EXPECT_EQ(internals(*m.engine)._master_bus().samples[201],
              internals(*m.engine)._master_bus().samples[200]);
    // Playing on: no fade, the next samples in order.
    m.block();
    const auto more = m.heard();
    for (std::size_t i = 0; i < BLOCK; ++i) ASSERT_NEAR(more[i], Mic::value(BLOCK + i), 1e-6) << i;
}

TEST(MicQueue, RunningDryFadesOutAndRefillsTheCushion) {
    Mic m;
    m.push(3 * BLOCK);
    for (int i = 0; i < 3; ++i) m.block();
    EXPECT_EQ(internals(*m.engine)._mic_queued(), 0u);
    m.push(100);
    m.block();
    const auto got = m.heard();
    for (std::size_t i = 0; i < 100; ++i) {
        const double ramp = i < 36 ? 1.0 : 1.0 - static_cast<double>(i - 36) / 63.0;
        ASSERT_NEAR(got[i], Mic::value(3 * BLOCK + i) * ramp, 1e-6) << i;
    }
    EXPECT_EQ(got[99], 0.0f);
    for (std::size_t i = 100; i < BLOCK; ++i) ASSERT_EQ(got[i], 0.0f);
    EXPECT_TRUE(internals(*m.engine)._mic_waiting());
    m.push(2 * BLOCK);
    m.block();
    EXPECT_EQ(channel_peak(internals(*m.engine)._master_bus().samples, 0), 0.0f);
    m.push(BLOCK);
    m.block();
    EXPECT_GT(channel_peak(internals(*m.engine)._master_bus().samples, 0), 0.0f);
    EXPECT_EQ(m.heard()[0], 0.0f);  // fading in again
}

TEST(MicQueue, OverfullQueueIsCutBackToTheCushion) {
    Mic m;
    m.push(11 * BLOCK);
    m.block();
    EXPECT_EQ(internals(*m.engine)._mic_queued(), 2 * BLOCK);
    const auto got = m.heard();
    // Eight blocks' worth of the oldest samples were dropped.
    for (std::size_t i = 64; i < BLOCK; ++i)
        ASSERT_NEAR(got[i], Mic::value(8 * BLOCK + i), 1e-6) << i;
}

TEST(MicQueue, HugeDeliveriesKeepTheNewestSamples) {
    struct Case {
        const char* name;
        std::vector<std::size_t> pushes;
        std::size_t queued;
    };
    const Case cases[] = {
        {"one block of the whole capacity", {32768}, 32767},
        {"one block larger than the capacity", {40000}, 32767},
        {"two blocks that overflow together", {32000, 1000}, 32768},
        {"wrapping around the end", {30000, 3000, 2000}, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mic m;
        for (std::size_t n : c.pushes) m.push(n);
        EXPECT_EQ(internals(*m.engine)._mic_queued(), c.queued);
        // The pull keeps the newest three blocks, in order.
        m.block();
        const auto got = m.heard();
        const std::size_t first = m.next - 3 * BLOCK;
        for (std::size_t i = 64; i < BLOCK; ++i)
            ASSERT_NEAR(got[i], Mic::value(first + i), 1e-6) << i;
    }
}

TEST(MicQueue, EmptyDeliveryChangesNothingAndStopsEmptyTheQueue) {
    Mic m;
    m.push(0);
    EXPECT_EQ(internals(*m.engine)._mic_queued(), 0u);
    m.push(5 * BLOCK);
    m.engine->stop_streams();
    EXPECT_EQ(internals(*m.engine)._mic_queued(), 0u);
    EXPECT_TRUE(internals(*m.engine)._mic_waiting());
}

TEST(MicMix, RoutingOnEachPath) {
    struct Case {
        bool separate;
        bool to_main;
        bool to_monitor;
        float master;
        float monitor;
    };
    const Case cases[] = {
        {false, true, true, 1.0f, 0.0f},  {false, true, false, 1.0f, 0.0f},
        {false, false, true, 1.0f, 0.0f}, {false, false, false, 0.0f, 0.0f},
        {true, true, true, 1.0f, 1.0f},   {true, true, false, 1.0f, 0.0f},
        {true, false, true, 0.0f, 1.0f},  {true, false, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.separate ? "separate" : "single") + (c.to_main ? " main" : "") +
                     (c.to_monitor ? " monitor" : ""));
        Mic m(c.separate);
        ASSERT_EQ(m.engine->monitor_stream_active(), c.separate);
        m.config.set(keys::mic::route_to_main, c.to_main);
        m.config.set(keys::mic::monitor_mic, c.to_monitor);
        m.push(4 * BLOCK);
        m.block();
        m.block();  // past the fade-in
        const float level = Mic::value(BLOCK) * 0.5f;
        EXPECT_NEAR(internals(*m.engine)._master_bus().samples[0], c.master * level, 1e-6f);
        EXPECT_NEAR(m.monitor()[0], c.monitor * level, 1e-6f);
        // Not scaled by any volume.
        m.engine->set_music_volume(0);
        m.engine->set_sfx_volume(0);
        m.block();
        EXPECT_NEAR(internals(*m.engine)._master_bus().samples[0],
                    c.master * Mic::value(2 * BLOCK) * 0.5f, 1e-6f);
    }
}

TEST(MicMix, InactiveMicrophoneDrainsTheQueueSilently) {
    Mic m;
    m.config.set(keys::mic::enabled, false);
    EXPECT_EQ(m.engine->refresh_mic(), std::nullopt);
    EXPECT_FALSE(m.engine->mic_active());
    EXPECT_TRUE(m.engine->input_open());  // the stream stays open
    m.push(4 * BLOCK);
    m.block();
    m.block();
    EXPECT_EQ(channel_peak(internals(*m.engine)._master_bus().samples, 0), 0.0f);
    EXPECT_EQ(internals(*m.engine)._mic_queued(), 2 * BLOCK);
}

TEST(MicRefresh, Cases) {
    {
        SCOPED_TRACE("switched on later: the default input opens beside the outputs");
        Console d;
        ASSERT_FALSE(d.engine->input_open());
        d.config.set(keys::mic::enabled, true);
        d.config.set(keys::mic::gain, 0.8);
        EXPECT_EQ(d.engine->refresh_mic(), std::nullopt);
        EXPECT_TRUE(d.engine->input_open());
        EXPECT_TRUE(d.engine->mic_active());
        EXPECT_DOUBLE_EQ(internals(*d.engine).mic_gain(), 0.8);
    }
    {
        SCOPED_TRACE("no input device anywhere");
        EngineRig rig([](ScriptedBackend& b) {
            const int alsa = b.add_host_api("ALSA");
            const int out = b.add_device("Speakers", alsa, 2, 0);
            b.set_api_defaults(alsa, out, -1);
            b.default_output = out;
        });
        ASSERT_TRUE(rig.engine->start().ok);
        rig.config.set(keys::mic::enabled, true);
        EXPECT_EQ(rig.engine->refresh_mic(),
                  "No microphone input was found. Choose one in Settings, Audio.");
        EXPECT_FALSE(rig.engine->mic_active());
        EXPECT_TRUE(rig.engine->audio_ok());
    }
    {
        SCOPED_TRACE("no stream running: the restart fails");
        Console d;
        // Mixed until now from a stored device, switched on, then the device layer goes away.
        d.config.set(keys::audio::input.name, "USB Headset: Audio (hw:1,0)");
        d.config.set(keys::mic::enabled, true);
        ASSERT_EQ(d.engine->restart().message, "Audio ready.");
        ASSERT_TRUE(d.engine->mic_active());
        d.engine->stop_streams();
        d.backend->is_available = false;
        const auto problem = d.engine->refresh_mic();
        ASSERT_TRUE(problem.has_value());
        EXPECT_EQ(*problem, "Audio device could not be opened: PortAudio is not available (test).");
        EXPECT_FALSE(d.engine->mic_active());
    }
    {
        SCOPED_TRACE("no audio at all: inactive, nothing to say");
        EngineRig rig(usual_machine);
        rig.config.set(keys::mic::enabled, true);
        EXPECT_EQ(rig.engine->refresh_mic(), std::nullopt);
        EXPECT_FALSE(rig.engine->mic_active());
        EXPECT_TRUE(rig.backend->opened().empty());
    }
    {
        SCOPED_TRACE("muted counts as off");
        Mic m;
        m.config.set(keys::mic::muted, true);
        EXPECT_EQ(m.engine->refresh_mic(), std::nullopt);
        EXPECT_FALSE(m.engine->mic_active());
    }
    {
        SCOPED_TRACE("a restart takes up a changed gain");
        Mic m;
        m.config.set(keys::mic::gain, 0.25);
        EXPECT_TRUE(m.engine->restart().ok);
        EXPECT_DOUBLE_EQ(internals(*m.engine).mic_gain(), 0.25);
        EXPECT_TRUE(m.engine->mic_active());
    }
}

// Ducking: a long music track of 0.5 as the main voice; the duck gain after each block.
struct Ducking : Mic {
    Ducking() {
        config.set(keys::mic::route_to_main, false);  // the master then carries the music alone
        internals(*engine)._add_music_voice(std::make_shared<FakeVoice>("music", 0.5f, 100 * 44100),
                                            true, false);
    }
    // The microphone's first three blocks, which it plays before anything delivered later.
    void cushion(float speech) {
        backend->pump_input(
            input, std::vector<float>(EngineTestAccess::MIC_CUSHION_BLOCKS * BLOCK, speech));
    }
    // One block with `speech` (a level) or silence delivered by the microphone first.
    double step(float speech) {
        backend->pump_input(input, std::vector<float>(BLOCK, speech));
        block();
        return internals(*engine).duck_gain();
    }
    // Blocks until the gain reaches `target` (at most `max`); -1 when it never does.
    int blocks_to(double target, float speech, int max = 1000) {
        for (int k = 1; k <= max; ++k) {
            if (std::fabs(step(speech) - target) < 1e-9) return k;
        }
        return -1;
    }
};

TEST(Ducking, TalkoverWithDefaults) {
    Ducking d;
    d.config.set(keys::mic::talkover_enabled, true);
    d.cushion(0.2f);
    EXPECT_DOUBLE_EQ(internals(*d.engine).duck_gain(), 1.0);
    // Speech at 0.2 (0.1 after the gain): from 1.0 to 0.3 at 1.0 per 0.1 s.
    const int attack = d.blocks_to(0.3, 0.2f);
    EXPECT_EQ(attack, static_cast<int>(std::ceil(0.07 / DT)));
    EXPECT_NEAR(attack * DT, 0.07, DT);
    // The block's last frame is at the new gain; the block glides there from the last one's.
    EXPECT_NEAR(internals(*d.engine)._master_bus().samples[2 * (BLOCK - 1)], 0.5f * 0.3f, 1e-6f);
    // Silence: the hold keeps the music down for about 0.3 s.
    int held = 0;
    while (std::fabs(d.step(0.0f) - 0.3) < 1e-9 && held < 1000) ++held;
    // The silence is heard after the three blocks of speech still queued ahead of it.
    EXPECT_EQ(held, static_cast<int>(std::ceil(0.3 / DT)) +
                        static_cast<int>(EngineTestAccess::MIC_CUSHION_BLOCKS));
    // The first block of the rise at the talkover release (1.0 per 0.5 s), then the effects'
    // release (1.0 per 0.6 s).
    const double first = internals(*d.engine).duck_gain() - 0.3;
    EXPECT_NEAR(first, DT / 0.5, 1e-9);
    const double before = internals(*d.engine).duck_gain();
    EXPECT_NEAR(d.step(0.0f) - before, DT / 0.6, 1e-9);
    EXPECT_GT(d.blocks_to(1.0, 0.0f), 0);
}

TEST(Ducking, EffectsDuckTheMusicAndRelease) {
    Ducking d;
    d.engine->trigger_sfx(std::make_shared<const StereoBuffer>(std::vector<float>(2 * 44100, 0.0f)),
                          "q");
    const int attack = d.blocks_to(0.6, 0.0f);
    EXPECT_EQ(attack, static_cast<int>(std::ceil(0.04 / DT)));
    const auto& bus = internals(*d.engine)._master_bus().samples;
    EXPECT_NEAR(bus[2 * (BLOCK - 1)], 0.5f * 0.6f, 1e-6f);
    // No step in the gain: from frame to frame it moves by at most the block's change spread out.
    for (std::size_t i = 1; i < BLOCK; ++i)
        EXPECT_LE(std::fabs(bus[2 * i] - bus[2 * (i - 1)]), 0.5f * float(DT / 0.04) / (BLOCK - 1));
    EXPECT_GT(bus[0], bus[2 * (BLOCK - 1)]);
    d.engine->stop_all_sfx();
    // The stopped effect plays one more block and is gone after it, so that block rises already.
    const int release = d.blocks_to(1.0, 0.0f);
    EXPECT_EQ(release, static_cast<int>(std::ceil(0.4 / (DT / 0.6))));
    EXPECT_NEAR(release * DT, 0.24, DT);
}

TEST(Ducking, SettingsDecideWhoDucks) {
    struct Case {
        const char* name;
        bool duck_enabled;
        double duck_amount;
        bool talkover;
        double mic_gain;
        bool effect;
        float speech;
        double expected;  // the gain once settled
    };
    const Case cases[] = {
        {"effects off, speech on", false, 0.4, true, 0.5, true, 0.2f, 0.3},
        {"effects off, no speech", false, 0.4, true, 0.5, true, 0.0f, 1.0},
        {"amount clamped to 0.9", true, 1.5, false, 0.5, true, 0.0f, 0.1},
        {"amount below 0 counts as 0", true, -0.5, false, 0.5, true, 0.0f, 1.0},
        {"mic gain 0.05 never talks over", true, 0.4, true, 0.05, false, 1.0f, 1.0},
        {"mic gain just above", true, 0.4, true, 0.06, false, 1.0f, 0.3},
        {"quiet speech below the threshold", true, 0.4, true, 0.5, false, 0.019f, 1.0},
        {"talkover off", true, 0.4, false, 0.5, false, 0.5f, 1.0},
        {"both: the lower wins", true, 0.4, true, 0.5, true, 0.2f, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ducking d;
        d.config.set(keys::music::duck_enabled, c.duck_enabled);
        d.config.set(keys::music::duck_amount, c.duck_amount);
        d.config.set(keys::mic::talkover_enabled, c.talkover);
        d.config.set(keys::mic::gain, c.mic_gain);
        ASSERT_EQ(d.engine->refresh_mic(), std::nullopt);
        if (c.effect) {
            d.engine->trigger_sfx(
                std::make_shared<const StereoBuffer>(std::vector<float>(2 * 44100, 0.0f)), "q");
        }
        d.cushion(c.speech);
        for (int k = 0; k < 60; ++k) d.step(c.speech);
        EXPECT_NEAR(internals(*d.engine).duck_gain(), c.expected, 1e-9);
    }
}

TEST(Ducking, MonitorPreviewsAndTheMicrophoneAreNeverDucked) {
    Mic m;
    m.config.set(keys::mic::talkover_enabled, true);
    internals(*m.engine)._add_monitor_voice(
        std::make_shared<FakeVoice>("preview", 0.25f, 44100, 0.0, 1.0, true));
    m.push(3 * BLOCK);
    for (int k = 0; k < 30; ++k) {
        m.backend->pump_input(m.input, std::vector<float>(BLOCK, 0.2f));
        m.block();
    }
    EXPECT_NEAR(internals(*m.engine).duck_gain(), 0.3, 1e-9);
    EXPECT_NEAR(internals(*m.engine)._master_bus().samples[0], 0.25f + 0.2f * 0.5f, 1e-6f);
}

}  // namespace
}  // namespace quorvel::test
