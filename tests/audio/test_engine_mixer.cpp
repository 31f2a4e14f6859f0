// The render cycle: effect voices, the voice limit, volumes, routing, the limiter, music and
// monitor voices with their events, the reverb tail and the emergency stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <numbers>
#include <thread>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "audio/dsp/soft_limit.h"
#include "audio/engine_fixture.h"
#include "audio/fake_voice.h"
#include "audio/roles/routing.h"

namespace quorvel::test {
namespace {

// Samples are interleaved left and right, so a buffer of `frames` frames holds twice as many
// floats, both channels at the same level. A flat signal lets a test predict a mixed block as one
// number.
std::shared_ptr<const StereoBuffer> constant(float level, std::size_t frames) {
    return std::make_shared<const StereoBuffer>(std::vector<float>(2 * frames, level));
}

// A started engine on the usual machine; `separate` adds a monitor device.
struct Mixer : EngineRig {
    // The base class has built the config and the engine by the time this body runs. The monitor
    // device is stored before start(), because the outputs are opened there; setting it afterwards
    // would leave the single-output layout in place.
    explicit Mixer(bool separate = false) : EngineRig(usual_machine) {
        if (separate) config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
        started = engine->start().ok;
    }
    // Renders one block and returns the master bus before the output stage.
    std::vector<float> render() {
        // Calls the mix step directly, so the limiter on the bus has run but the device callback
        // has not. 256 frames give 512 samples; the bus is returned by value, so a test may keep
        // one block while rendering the next.
        internals(*engine)._render(256);
        return internals(*engine)._master_bus().samples;
    }
    bool started = false;
};

// `from` and `to` are sample positions, not frames: 44 stereo frames end at 2 * 44. The default
// end is cut to the vector's size, and an empty range counts as equal. The tolerance absorbs
// rounding from gains and sums.
bool all_equal(const std::vector<float>& v, float level, std::size_t from = 0,
               std::size_t to = SIZE_MAX) {
    to = std::min(to, v.size());
    for (std::size_t i = from; i < to; ++i) {
        if (std::fabs(v[i] - level) > 1e-6f) return false;
    }
    return true;
}

// Text that names no mode, the empty string included, falls back to monitor_only, so a damaged
// setting keeps sound off the master path. The gains come back as a pair, master first.
TEST(Routing, ModesLabelsAndGains) {
    const struct {
        const char* mode;
        const char* label;
        double master;
        double monitor;
    } cases[] = {
        {"monitor_only", "Monitor only", 0.0, 1.0},
        {"master_monitor", "Master and Monitor", 1.0, 1.0},
        {"master_only", "Master only", 1.0, 0.0},
        {"something else", "Monitor only", 0.0, 1.0},
        {"", "Monitor only", 0.0, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(routing_label(routing_mode(c.mode)), c.label);
        EXPECT_EQ(routing_gains(routing_mode(c.mode)), std::make_pair(c.master, c.monitor));
    }
    // These texts end up in the user's settings, so they are fixed here literally; the round trip
    // below would still pass if a text were renamed.
    EXPECT_EQ(routing_text(ROUTING_MODES[0]), "monitor_only");
    EXPECT_EQ(routing_text(ROUTING_MODES[2]), "master_only");
    // Each mode is stored under a text of its own, and the cycle visits each once.
    RoutingMode mode = RoutingMode::monitor_only;
    // Walks the table by index and the cycle by next_routing() in step, which ties their orders
    // together. After as many steps as there are modes, the cycle must be back at its start.
    for (std::size_t i = 0; i < ROUTING_MODES.size(); ++i) {
        EXPECT_EQ(routing_mode(routing_text(ROUTING_MODES[i])), ROUTING_MODES[i]);
        EXPECT_EQ(mode, ROUTING_MODES[i]);
        mode = next_routing(mode);
    }
    EXPECT_EQ(mode, RoutingMode::monitor_only);
}

// Up to 0.9 a sample passes unchanged; above that it follows 0.9 + 0.1 * tanh((x - 0.9) / 0.1).
// For 1.0 this is 0.9 + 0.1 * tanh(1) = 0.97616, and for 0.95 it is 0.9 + 0.1 * tanh(0.5) =
// 0.94621. Negative input mirrors it.
TEST(SoftLimit, CurveValues) {
    const struct {
        float in;
        float out;
    } cases[] = {
        {0.0f, 0.0f},       {0.5f, 0.5f},      {0.9f, 0.9f},
        {-0.9f, -0.9f},     {0.95f, 0.94621f}, {1.0f, 0.97616f},
        {-1.0f, -0.97616f}, {1.2f, 0.99951f},  {-1.2f, -0.99951f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        float s = c.in;
        // The length is counted in samples, not stereo frames, so a single float is a valid block.
        apply_soft_limit(&s, 1);
        EXPECT_NEAR(s, c.out, 5e-5f);
    }
}

TEST(SoftLimit, NeverPassesFullScaleAndKeepsOrder) {
    std::vector<float> ramp;
    for (float x = 0.0f; x < 50.0f; x += 0.01f) ramp.push_back(x);
    std::vector<float> limited = ramp;
    apply_soft_limit(limited.data(), limited.size());
    for (std::size_t i = 0; i < limited.size(); ++i) {
        ASSERT_LE(limited[i], 1.0f);
        if (i > 0) {
            // Equal neighbours are allowed: far above the knee the curve has flattened to 1.0 in
            // float precision, so a strictly rising check would fail on the later part of the
            // ramp.
            ASSERT_GE(limited[i], limited[i - 1]);
        }
        if (ramp[i] <= 0.9f) {
            // Exact comparison on purpose: below the knee the limiter must leave the bits alone,
            // not merely come close.
            ASSERT_EQ(limited[i], ramp[i]);
        }
    }
    // A block with no sample past the knee must come back identical, including one that sits on
    // the knee itself and a negative one just inside it.
    std::vector<float> quiet = {0.1f, -0.89f, 0.9f};
    const auto before = quiet;
    apply_soft_limit(quiet.data(), quiet.size());
    EXPECT_EQ(quiet, before);
}

// Float by float through the knee, a block at a time as the mixer calls it (so the vectorised
// body and its scalar remainder are both checked): the curve stays within one float step of the
// library's tanh, never turns back, and is odd.
TEST(SoftLimit, FollowsTheTanhCurveInOrder) {
    // Carried over from block to block, so the order is also checked between the last sample of
    // one block and the first of the next.
    float previous = 0.0f;
    double worst = 0.0;
    std::vector<float> inputs;
    std::vector<float> positive;
    std::vector<float> negative;
    float a = 0.9f;
    // At 32 the tanh argument is 311, long since saturated, so the range covers the whole bend and
    // the flat part after it. The steps add up to roughly 14.5 million inputs.
    while (a < 32.0f) {
        inputs.clear();
        // 1021 is not a multiple of 4, 8 or 16, so a full block leaves a scalar remainder at those
        // vector widths. The second condition ends the last, shorter block at the upper limit.
        for (std::size_t k = 0; k < 1021 && a < 32.0f; ++k) {
            inputs.push_back(a);
            // Advances by three representable floats, so every third value is tried. The spacing
            // grows with the value, which keeps the samples densest near the knee, where the curve
            // bends.
            for (int step = 0; step < 3; ++step) a = std::nextafter(a, 64.0f);
        }
        positive = inputs;
        apply_soft_limit(positive.data(), positive.size());
        negative.clear();
        // The mirrored block keeps each value at the same index, so the vectorised body and the
        // remainder meet the same magnitudes in both signs and the results can be compared for
        // exact equality.
        for (float x : inputs) negative.push_back(-x);
        apply_soft_limit(negative.data(), negative.size());
        for (std::size_t k = 0; k < inputs.size(); ++k) {
            const float x = inputs[k];
            const float s = positive[k];
            // Evaluated in float like the samples it is compared with; the difference is widened
            // to double only for keeping the maximum.
            const float reference = 0.9f + 0.1f * std::tanh((x - 0.9f) / 0.1f);
            worst = std::max(worst, static_cast<double>(std::fabs(s - reference)));
            ASSERT_GE(s, previous) << x;
            ASSERT_LE(s, 1.0f) << x;
            ASSERT_EQ(negative[k], -s) << x;
            previous = s;
        }
    }
    EXPECT_LE(worst, 1.2e-7);  // two float steps just below 1.0
}

// NaN is silence and an infinity the limiter's ceiling, wherever they fall in a block (the
// vectorised body and its scalar remainder), and the samples around them are not disturbed.
TEST(SoftLimit, NonFiniteSamplesComeOutFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        float in;
        float out;
    } cases[] = {
        {"NaN", nan, 0.0f}, {"-NaN", -nan, 0.0f}, {"+Inf", inf, 1.0f}, {"-Inf", -inf, -1.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With 1023 samples, positions 0, 5 and 16 fall in the body, while 1021 and 1022 fall in
        // the remainder for vector widths of 4, 8 and 16.
        for (std::size_t at : {0u, 5u, 16u, 1021u, 1022u}) {
            std::vector<float> block(1023, 0.5f);
            block[at] = c.in;
            apply_soft_limit(block.data(), block.size());
            for (std::size_t i = 0; i < block.size(); ++i) {
                if (i == at) {
                    EXPECT_NEAR(block[i], c.out, 1e-6f) << at;
                } else {
                    // 0.5 lies below the knee, so exact equality shows that the bad sample did not
                    // spill into its neighbours in the same vector.
                    ASSERT_EQ(block[i], 0.5f) << i;
                }
            }
        }
    }
}

// render() fills both buses in one call, so the monitor bus can be read straight after it.
// pump_master() then checks the path through the device callback, which must be silent as well.
TEST(Mixer, EmptyEngineIsSilentOnBothPaths) {
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        Mixer m(separate);
        ASSERT_TRUE(m.started);
        EXPECT_TRUE(all_equal(m.render(), 0.0f));
        EXPECT_TRUE(all_equal(internals(*m.engine)._monitor_bus().samples, 0.0f));
        EXPECT_TRUE(all_equal(m.pump_master(), 0.0f));
    }
}

// The default effects volume of 80 turns 0.5 into 0.4. Of the 300 frames, 256 fill the first block
// and 44 remain, so the second block sounds for 2 * 44 samples and is zero after that. The voice
// is removed in the block where it runs out.
TEST(Mixer, EffectPlaysOnceFromMemoryAtTheEffectsVolume) {
    Mixer m;
    ASSERT_TRUE(m.engine->trigger_sfx(constant(0.5f, 300), "q"));
    auto block = m.render();
    EXPECT_TRUE(all_equal(block, 0.4f));
    block = m.render();
    EXPECT_TRUE(all_equal(block, 0.4f, 0, 2 * 44));
    EXPECT_TRUE(all_equal(block, 0.0f, 2 * 44));
    EXPECT_EQ(internals(*m.engine)._sfx_voice_count(), 0u);
    EXPECT_TRUE(all_equal(m.render(), 0.0f));
}

// A buffer without frames is still accepted as a voice; the first block must remove it without
// reading a sample, or it would go on taking a place under the voice limit.
TEST(Mixer, EmptyEffectFinishesWithoutSound) {
    Mixer m;
    ASSERT_TRUE(m.engine->trigger_sfx(std::make_shared<const StereoBuffer>(), "q"));
    EXPECT_TRUE(all_equal(m.render(), 0.0f));
    EXPECT_EQ(internals(*m.engine)._sfx_voice_count(), 0u);
}

// A second trigger of the same label adds a voice instead of restarting the first. After one block
// the first has 744 frames left, so the next block holds both: 0.25 + 0.25 = 0.5.
TEST(Mixer, SameSlotTwiceOverlaps) {
    Mixer m;
    m.engine->set_sfx_volume(100);
    auto effect = constant(0.25f, 1000);
    m.engine->trigger_sfx(effect, "q");
    m.render();
    m.engine->trigger_sfx(effect, "q");
    EXPECT_TRUE(all_equal(m.render(), 0.5f));
    EXPECT_EQ(internals(*m.engine)._sfx_voice_count(), 2u);
}

// The third trigger marks "a" for retirement but does not remove it, hence a count of 3 until the
// next block. That block sums 0.1 + 0.2 + 0.4 = 0.7, then drops "a", which leaves 0.2 + 0.4 = 0.6.
// The sums stay below 0.9, so the limiter does not alter them.
TEST(Mixer, VoiceLimitRetiresTheOldestAfterOneMoreBlock) {
    Mixer m;
    m.engine->set_sfx_volume(100);
    m.config.set(keys::sfx::voice_limit, 2);
    m.engine->trigger_sfx(constant(0.1f, 44100), "a");
    m.engine->trigger_sfx(constant(0.2f, 44100), "b");
    m.render();
    m.engine->trigger_sfx(constant(0.4f, 44100), "c");
    EXPECT_EQ(internals(*m.engine)._sfx_voice_count(), 3u);
    EXPECT_TRUE(all_equal(m.render(), 0.7f));  // the flagged voice plays one more block
    EXPECT_EQ(internals(*m.engine)._sfx_voice_count(), 2u);
    EXPECT_TRUE(all_equal(m.render(), 0.6f));
}

// The limit changes after the engine has started, so it must take effect at the trigger. 0 and -3
// are raised to 1 and 1.9 is cut to 1: the second trigger then retires the first voice, and one
// block later a single voice is left.
TEST(Mixer, VoiceLimitIsReadAtEveryTriggerAndAtLeastOne) {
    for (const Json& limit : {Json(0), Json(-3), Json(1), Json(1.9)}) {
        SCOPED_TRACE(limit.dump());
        Mixer m;
        m.config.set(keys::sfx::voice_limit, limit);
        m.engine->trigger_sfx(constant(0.1f, 44100), "a");
        m.engine->trigger_sfx(constant(0.1f, 44100), "b");
        m.render();
        EXPECT_EQ(internals(*m.engine)._sfx_voice_count(), 1u);
    }
}

// Stopping works through the same flag as the voice limit: the voices sound in one more block and
// are then dropped. Compare emergency_stop(), which empties the list at once.
TEST(Mixer, StopAllEffectsLetsThemPlayOneMoreBlock) {
    Mixer m;
    m.engine->set_sfx_volume(100);
    m.engine->trigger_sfx(constant(0.3f, 44100), "a");
    m.render();
    m.engine->stop_all_sfx();
    EXPECT_TRUE(all_equal(m.render(), 0.3f));
    EXPECT_TRUE(all_equal(m.render(), 0.0f));
    EXPECT_EQ(internals(*m.engine)._sfx_voice_count(), 0u);
}

// Both setters clamp to 0..100, drop the fraction (55.9 becomes 55), take NaN as 0 and return the
// value they stored, so a caller can show what is really in effect.
TEST(Mixer, VolumeSetters) {
    Mixer m;
    EXPECT_EQ(m.engine->sfx_volume(), 80);
    EXPECT_EQ(m.engine->music_volume(), 80);
    const struct {
        double in;
        int out;
    } cases[] = {{150, 100},
                 {-5, 0},
                 {55.9, 55},
                 {100, 100},
                 {0, 0},
                 {37, 37},
                 {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(m.engine->set_sfx_volume(c.in), c.out);
        EXPECT_EQ(m.engine->sfx_volume(), c.out);
        EXPECT_EQ(m.engine->set_music_volume(c.in), c.out);
        EXPECT_EQ(m.engine->music_volume(), c.out);
    }
    // Shows that the setter reaches the mix as well as the getter: 0.8 at volume 25 gives 0.2.
    m.engine->set_sfx_volume(25);
    m.engine->trigger_sfx(constant(0.8f, 1000), "q");
    EXPECT_TRUE(all_equal(m.render(), 0.2f));
}

// The rig's own engine was built before these values were stored, so a second engine is made from
// the same config. It is not started: the volumes are read during construction.
TEST(Mixer, StartingVolumesComeFromTheSettings) {
    EngineRig rig([](ScriptedBackend& b) { usual_machine(b); });
    rig.config.set(keys::sfx::volume, 30);
    rig.config.set(keys::music::volume, 65);
    AudioEngine engine(rig.config, nullptr, std::make_unique<ScriptedBackend>());
    EXPECT_EQ(engine.sfx_volume(), 30);
    EXPECT_EQ(engine.music_volume(), 65);
}

// Numbers from a hand-edited file are held to their ranges wherever the engine reads them.
TEST(MixerSettings, NumbersOutOfRangeAreClamped) {
    const struct {
        double stored_volume;
        int volume;
        double stored_gain;
        double gain;
        double stored_limit;
        int limit;
    } cases[] = {
        {1e300, 100, 1e9, 1.0, 1e300, 64},
        {-3, 0, -0.5, 0.0, -7, 1},
        {250, 100, 1.5, 1.0, 65, 64},
        {55, 55, 0.25, 0.25, 12, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored_volume);
        EngineRig rig(usual_machine);
        rig.config.set(keys::sfx::volume, c.stored_volume);
        rig.config.set(keys::music::volume, c.stored_volume);
        rig.config.set(keys::mic::gain, c.stored_gain);
        rig.config.set(keys::sfx::voice_limit, c.stored_limit);
        AudioEngine engine(rig.config, nullptr, std::make_unique<ScriptedBackend>());
        EXPECT_EQ(engine.sfx_volume(), c.volume);
        EXPECT_EQ(engine.music_volume(), c.volume);
        EXPECT_EQ(internals(engine).mic_gain(), c.gain);
        EXPECT_EQ(internals(engine)._mix_settings().voice_limit, c.limit);
        // A start and a microphone refresh read the gain again.
        ASSERT_TRUE(rig.engine->start().ok);
        EXPECT_EQ(internals(*rig.engine).mic_gain(), c.gain);
        rig.config.set(keys::mic::gain, c.stored_gain);
        rig.engine->refresh_mic();
        EXPECT_EQ(internals(*rig.engine).mic_gain(), c.gain);
    }
}

// Of the 64 voices, 32 add 0.5 and 32 add -0.45, a sum of 16 - 14.4 = 1.6. The limiter brings that
// to just about 1.0, so samples must lie above the knee but not above full scale. The limit of 64
// keeps any voice from being retired first.
TEST(Mixer, ManyVoicesAreSoftLimited) {
    Mixer m;
    m.engine->set_sfx_volume(100);
    m.config.set(keys::sfx::voice_limit, 64);
    for (int i = 0; i < 64; ++i) m.engine->trigger_sfx(constant(i % 2 ? 0.5f : -0.45f, 2000), "q");
    const auto block = m.render();
    for (float s : block) {
        ASSERT_LE(std::fabs(s), 1.0f);
        ASSERT_GT(std::fabs(s), 0.9f);
    }
}

// The master bus is limited during the mix, and the output stage limits again on its way to the
// device. A full-scale effect therefore becomes 0.97616 and then 0.9 + 0.1 * tanh(0.7616), about
// 0.9642. A change that removes either pass alters this level.
TEST(Mixer, SingleOutputLimitsTheSumASecondTime) {
    Mixer m;
    m.engine->set_sfx_volume(100);
    m.engine->trigger_sfx(constant(1.0f, 1000), "q");
    const auto out = m.pump_master();
    float once = 1.0f;
    apply_soft_limit(&once, 1);
    float twice = once;
    apply_soft_limit(&twice, 1);
    EXPECT_NEAR(once, 0.97616f, 5e-5f);
    EXPECT_LT(twice, once);
    EXPECT_TRUE(all_equal(out, twice));
}

// Effects have no routing of their own: with a second device the same 0.6 * 0.5 = 0.3 goes to both
// buses.
TEST(Mixer, SeparateMonitorCarriesEffectsOnBothOutputs) {
    Mixer m(true);
    m.engine->set_sfx_volume(50);
    m.engine->trigger_sfx(constant(0.6f, 1000), "q");
    EXPECT_TRUE(all_equal(m.render(), 0.3f));
    EXPECT_TRUE(all_equal(internals(*m.engine)._monitor_bus().samples, 0.3f));
}

// With a separate monitor, the voice's two gains decide which bus gets 0.5 * 0.8 = 0.4. With a
// single output the routing makes no difference to the level: even monitor_only is heard on the
// master bus, and the monitor bus stays empty.
TEST(Mixer, MusicAndCueVoicesUseTheirRoutingOnEachPath) {
    struct Case {
        const char* mode;
        bool separate;
        float master;
        float monitor;
    };
    const Case cases[] = {
        {"master_only", true, 0.4f, 0.0f},    {"monitor_only", true, 0.0f, 0.4f},
        {"master_monitor", true, 0.4f, 0.4f}, {"master_only", false, 0.4f, 0.0f},
        {"monitor_only", false, 0.4f, 0.0f},  {"master_monitor", false, 0.4f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.separate ? " separate" : " single"));
        Mixer m(c.separate);
        const auto [master, monitor] = routing_gains(routing_mode(c.mode));
        auto cue = std::make_shared<FakeVoice>("cue", 0.5f, 44100, master, monitor, true);
        // The first flag marks the main track, the second a cue; they decide is_main and the event
        // type when the voice ends.
        internals(*m.engine)._add_music_voice(cue, false, true);
        EXPECT_TRUE(all_equal(m.render(), c.master));  // music volume 0.8
        EXPECT_TRUE(all_equal(internals(*m.engine)._monitor_bus().samples, c.monitor));
        // The mixer picks one of two render calls by the output layout, and must call it once per
        // block. A second call would advance the voice twice and make it run fast.
        EXPECT_EQ(cue->single_renders, c.separate ? 0 : 1);
        EXPECT_EQ(cue->separate_renders, c.separate ? 1 : 0);
    }
}

// At music volume 10 the preview would drop to 0.05 if that volume applied; it stays at 0.5.
// Without a monitor device the preview moves to the master bus, since it could not be heard
// otherwise.
TEST(Mixer, MonitorPreviewsBypassTheMusicVolume) {
    for (bool separate : {false, true}) {
        SCOPED_TRACE(separate);
        Mixer m(separate);
        m.engine->set_music_volume(10);
        internals(*m.engine)._add_monitor_voice(
            std::make_shared<FakeVoice>("preview", 0.5f, 44100, 0.0, 1.0, true));
        const auto master = m.render();
        if (separate) {
            EXPECT_TRUE(all_equal(master, 0.0f));
            EXPECT_TRUE(all_equal(internals(*m.engine)._monitor_bus().samples, 0.5f));
        } else {
            EXPECT_TRUE(all_equal(master, 0.5f));
        }
    }
}

// A voice reports its end once: the third block brings no further event. A natural end has no
// error and is not marked as stopped by the user, which is how a listener can tell it from a stop.
TEST(MixerEvents, NaturalEndOfTheMainTrack) {
    Mixer m;
    auto track = std::make_shared<FakeVoice>("Song One", 0.5f, 300);
    internals(*m.engine)._add_music_voice(track, true, false);
    EXPECT_TRUE(m.engine->is_playing());
    m.render();
    EXPECT_TRUE(m.engine->drain_events().empty());
    m.render();  // the last 44 frames, then the voice is found finished
    EXPECT_FALSE(m.engine->is_playing());
    const auto events = m.engine->drain_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EngineEvent::Type::music_finished);
    EXPECT_EQ(events[0].label, "Song One");
    EXPECT_FALSE(events[0].user_stopped);
    EXPECT_EQ(events[0].error, std::nullopt);
    EXPECT_TRUE(events[0].is_main);
    m.render();
    EXPECT_TRUE(m.engine->drain_events().empty());
}

// Four voices end in the same block but three events arrive, in the order the voices were added: a
// monitor preview ends without one. A stop sets user_stopped, while a read error leaves it false
// and carries the message.
TEST(MixerEvents, KindsFlagsAndOrder) {
    Mixer m;
    auto replaced = std::make_shared<FakeVoice>("Old", 0.1f, 44100);
    auto failed = std::make_shared<FakeVoice>("Broken", 0.1f, 44100);
    auto cue = std::make_shared<FakeVoice>("Preview", 0.1f, 44100, 0.0, 1.0, true);
    auto monitor = std::make_shared<FakeVoice>("Headphones", 0.1f, 44100, 0.0, 1.0, true);
    internals(*m.engine)._add_music_voice(replaced, false, false);  // no longer the main voice
    internals(*m.engine)._add_music_voice(failed, true, false);
    internals(*m.engine)._add_music_voice(cue, false, true);
    internals(*m.engine)._add_monitor_voice(monitor);
    // One block runs while the four still play, so the render count checked at the end has a known
    // starting point of 1.
    m.render();
    replaced->stop();
    failed->end_naturally("Could not read the file.");
    cue->stop();
    monitor->stop();
    m.render();
    const auto events = m.engine->drain_events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].type, EngineEvent::Type::music_finished);
    EXPECT_EQ(events[0].label, "Old");
    EXPECT_TRUE(events[0].user_stopped);
    EXPECT_FALSE(events[0].is_main);
    EXPECT_EQ(events[1].label, "Broken");
    EXPECT_FALSE(events[1].user_stopped);
    EXPECT_EQ(events[1].error, "Could not read the file.");
    EXPECT_TRUE(events[1].is_main);
    EXPECT_EQ(events[2].type, EngineEvent::Type::cue_finished);
    EXPECT_EQ(events[2].label, "Preview");
    EXPECT_FALSE(m.engine->is_playing());
    // A stopped voice is not rendered any more.
    EXPECT_EQ(replaced->single_renders, 1);
}

// Destroying a streaming voice joins its reader; that happens on the reaper thread, neither in
// the callback nor on the thread that drains the events.
TEST(MixerEvents, FinishedVoicesEndOnTheReaperThread) {
    Mixer m;
    std::weak_ptr<FakeVoice> watch;
    std::atomic<std::thread::id> ended_on{};
    {
        auto track = std::make_shared<FakeVoice>("Short", 0.5f, 10);
        track->on_destroy = [&ended_on] { ended_on = std::this_thread::get_id(); };
        watch = track;
        internals(*m.engine)._add_music_voice(track, true, false);
    }
    m.render();
    EXPECT_FALSE(watch.expired());  // held by the event record, not freed in the callback
    m.engine->drain_events();
    // The last reference goes before the destructor runs: wait for the destructor itself.
    ASSERT_TRUE(eventually([&] { return ended_on.load() != std::thread::id{}; }));
    EXPECT_TRUE(watch.expired());
    EXPECT_NE(ended_on.load(), std::this_thread::get_id());
}

// 44 voices more than the event ring can hold end together. The first block fills the ring, and
// the rest must wait in the mixer for a later block; dropping them would lose events, and a wrong
// restart would change their order.
TEST(MixerEvents, MoreFinishedVoicesThanTheRingHoldsArriveInOrder) {
    Mixer m;
    const std::size_t total = EngineTestAccess::EVENT_CAPACITY + 44;
    for (std::size_t i = 0; i < total; ++i) {
        auto v = std::make_shared<FakeVoice>("v" + std::to_string(i), 0.0f, 44100);
        internals(*m.engine)._add_music_voice(v, false, false);
        v->stop();
    }
    m.render();
    auto first = m.engine->drain_events();
    m.render();
    auto second = m.engine->drain_events();
    EXPECT_EQ(first.size(), EngineTestAccess::EVENT_CAPACITY);
    first.insert(first.end(), second.begin(), second.end());
    ASSERT_EQ(first.size(), total);
    for (std::size_t i = 0; i < total; ++i) ASSERT_EQ(first[i].label, "v" + std::to_string(i));
}

// Unlike stop_all_sfx(), this takes effect without another block: the effect count and the reverb
// tail are checked before the next render. The voices end as stopped by the user, but nothing is
// queued for them, and the volume setting survives.
TEST(MixerEvents, EmergencyStopSilencesEverythingWithoutEvents) {
    Mixer m;
    m.engine->set_sfx_volume(100);
    auto track = std::make_shared<FakeVoice>("Song", 0.3f, 44100);
    auto cue = std::make_shared<FakeVoice>("Cue", 0.3f, 44100, 0.0, 1.0, true);
    auto preview = std::make_shared<FakeVoice>("Preview", 0.3f, 44100, 0.0, 1.0, true);
    internals(*m.engine)._add_music_voice(track, true, false);
    internals(*m.engine)._add_music_voice(cue, false, true);
    internals(*m.engine)._add_monitor_voice(preview);
    m.engine->trigger_sfx(constant(0.3f, 44100), "q");
    internals(*m.engine)._start_reverb_tail(0.8);
    m.render();
    m.engine->emergency_stop();
    EXPECT_TRUE(track->finished() && track->user_stopped());
    EXPECT_TRUE(preview->finished());
    EXPECT_FALSE(m.engine->is_playing());
    EXPECT_FALSE(internals(*m.engine)._reverb_tail_active());
    EXPECT_EQ(internals(*m.engine)._sfx_voice_count(), 0u);
    EXPECT_TRUE(all_equal(m.render(), 0.0f));
    EXPECT_TRUE(m.engine->drain_events().empty());
    EXPECT_EQ(m.engine->sfx_volume(), 100);
}

// The track and the preview have level 0, so the bus carries the effect alone and its ramp can be
// measured directly.
TEST(MixerEvents, FadingOutEverythingRampsEffectsToSilenceAndEndsMusicAsStopped) {
    Mixer m;
    m.engine->set_sfx_volume(100);
    auto track = std::make_shared<FakeVoice>("Song", 0.0f, 44100);
    auto paused = std::make_shared<FakeVoice>("Held", 0.0f, 44100, 0.0, 1.0, true);
    paused->set_paused(true);
    internals(*m.engine)._add_music_voice(track, true, false);
    internals(*m.engine)._add_monitor_voice(paused);
    m.engine->trigger_sfx(constant(0.3f, 44100), "q");
    m.render();
    m.engine->fade_out_everything(0.1);  // 4410 frames
    // Marked at the moment of the request, not when the ramp ends, so the later finish is reported
    // as a stop and not as the song's natural end.
    EXPECT_TRUE(track->user_stopped());
    EXPECT_DOUBLE_EQ(track->fade_out_total(), 0.1);
    EXPECT_TRUE(paused->finished());  // silent already: stopped, not faded
    float last = 0.3f;
    std::size_t sounding = 0;
    // 20 blocks are 5120 frames, enough for the 4410 of the fade (0.1 s at 44.1 kHz) and some
    // silence behind it.
    for (int block = 0; block < 20; ++block) {
        const auto out = m.render();
        // Steps over the right channel, so `sounding` counts frames. Each one may be no louder
        // than the one before, give or take rounding, also across block borders.
        for (std::size_t i = 0; i < out.size(); i += 2) {
            EXPECT_LE(out[i], last + 1e-7f) << "block " << block;
            last = out[i];
            if (out[i] > 0.0f) ++sounding;
        }
    }
    EXPECT_EQ(last, 0.0f);
    // The two frames of tolerance allow for how the first and last step of the ramp are counted.
    EXPECT_NEAR(static_cast<double>(sounding), 4410.0, 2.0);
    EXPECT_EQ(internals(*m.engine)._sfx_voice_count(), 0u);
}

// The effect lasts exactly the 16 blocks of the first loop. Whatever is heard after that can come
// only from the reverb.
TEST(MixerReverb, TailRunsOverTheMasterMixAndEndsInSilence) {
    Mixer m;
    m.engine->set_sfx_volume(100);
    // Longer than the longest comb delay, so the echoes start while the sound still plays.
    m.engine->trigger_sfx(constant(0.5f, 16 * 256), "q");
    internals(*m.engine)._start_reverb_tail(0.8);
    std::vector<float> block;
    for (int i = 0; i < 16; ++i) block = m.render();
    EXPECT_TRUE(internals(*m.engine)._reverb_tail_active());
    // The reverb's echoes continue after the dry sound has ended.
    bool echo = false;
    // The echoes need not fill the first block after the dry sound, so up to 20 blocks are
    // searched for one sample that is not zero.
    for (int i = 0; i < 20 && !echo; ++i) {
        block = m.render();
        echo = std::any_of(block.begin(), block.end(), [](float s) { return s != 0.0f; });
    }
    EXPECT_TRUE(echo);
    int blocks = 0;
    // The cap of 2000 blocks, about 11.6 s at 44.1 kHz, turns a tail that does not end into a
    // failed check instead of a hanging test.
    while (internals(*m.engine)._reverb_tail_active() && blocks < 2000) {
        m.render();
        ++blocks;
    }
    EXPECT_FALSE(internals(*m.engine)._reverb_tail_active());
    m.engine->drain_events();
}

// A float recording whose release fades out exponentially, from `start` by `per_sample` each
// sample; both channels alike.
std::shared_ptr<const StereoBuffer> decaying(float start, double per_sample, std::size_t frames) {
    std::vector<float> samples(2 * frames);
    // The running level is a double. Near 1e-41 neighbouring floats are about 1.4e-45 apart, while
    // a factor of 0.99999 takes off just 1e-46; in float that would round back and the level would
    // stand still.
    double level = start;
    for (std::size_t k = 0; k < frames; ++k, level *= per_sample) {
        samples[2 * k] = samples[2 * k + 1] = static_cast<float>(level);
    }
    return std::make_shared<const StereoBuffer>(std::move(samples));
}

// The shortest processor time of `blocks` master callbacks with a full voice limit of `effect`
// and a track at `track_level` on both outputs: the work itself, without the pauses a busy or
// virtual machine adds to some callbacks.
double fastest_callback_ns(Mixer& m, const std::shared_ptr<const StereoBuffer>& effect,
                           float track_level, int blocks) {
    // Clears what an earlier measurement left behind; otherwise its voices would still be mixed
    // and distort this one.
    m.engine->emergency_stop();
    m.engine->drain_events();
    // Relies on the caller having set the voice limit to 64; with a lower limit some of these
    // voices would be retired and the load would shrink.
    for (int i = 0; i < 64; ++i) m.engine->trigger_sfx(effect, "q");
    internals(*m.engine)._add_music_voice(
        std::make_shared<FakeVoice>("track", track_level, 256 * blocks), true, false);
    std::vector<float> out(2 * 256);
    double fastest = 1e12;
    for (int b = 0; b < blocks; ++b) {
        timespec before{};
        timespec after{};
        // This clock counts processor time of the calling thread, so the callback is called
        // directly here and not through a device thread.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        internals(*m.engine)._master_callback(out.data(), 256, 0);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        fastest = std::min(fastest, (after.tv_sec - before.tv_sec) * 1e9 +
                                        static_cast<double>(after.tv_nsec - before.tv_nsec));
    }
    return fastest;
}

TEST(MixerDenormals, MaterialFadedIntoTheDenormalRangeRendersAsFastAsAudibleSound) {
    Mixer m(true);
    m.config.set(keys::sfx::voice_limit, 64);
    m.engine->set_sfx_volume(80);
    m.engine->set_music_volume(80);
    // The same material twice: once where real audio lives, once below the smallest normal
    // float (1.2e-38), where it stays for the whole measurement, even summed over every voice.
    constexpr int blocks = 200;
    // Two blocks longer than the measurement, so no effect runs out while it is being timed. Over
    // these 51712 frames the level falls to about 0.6 of its start: 0.25 to 0.15, and 1e-41 to
    // 6e-42.
    constexpr std::size_t frames = 256 * (blocks + 2);
    const auto audible = decaying(0.25f, 0.99999, frames);
    const auto tail = decaying(1e-41f, 0.99999, frames);
    // Guards the premise: the last frame must still be denormal, not rounded to zero, or the
    // comparison would time plain silence. Summed over 64 voices the start is 6.4e-40, still below
    // the smallest normal float.
    ASSERT_EQ(std::fpclassify(tail->samples[2 * (frames - 1)]), FP_SUBNORMAL);
#if defined(__SSE__)
    // Holds the thread's rounding and flush-to-zero settings, read before the first callback so
    // they can be compared afterwards.
    const unsigned mode_before = _mm_getcsr();
#endif
    double audible_ns = 1e12;
    double tail_ns = 1e12;
    // The two materials take turns, so a slow spell of the machine touches both, and the best of
    // three rounds is kept for each.
    for (int round = 0; round < 3; ++round) {
        audible_ns = std::min(audible_ns, fastest_callback_ns(m, audible, 0.25f, blocks));
        tail_ns = std::min(tail_ns, fastest_callback_ns(m, tail, 1e-41f, blocks));
    }
    std::printf("fastest master callback: audible %.1f us, denormal %.1f us\n", audible_ns / 1e3,
                tail_ns / 1e3);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // An instrumented build times its own checks more than the arithmetic (seen: 1.35 times on a
    // loaded machine with flush-to-zero on); the default build judges the ratio.
#else
    EXPECT_LT(tail_ns, 1.3 * audible_ns);
#endif
#if defined(__SSE__)
    // The callback's thread belongs to the host: its floating-point mode is handed back.
    EXPECT_EQ(_mm_getcsr(), mode_before);
#endif
    m.engine->emergency_stop();
    m.engine->drain_events();
}

// Restarted at 48 kHz, an effect sounding since 44.1 kHz goes on at its own pitch, and a reverb
// tail runs on at the new rate.
TEST(MixerReverb, ANewRateKeepsTheSoundingEffectsPitchAndTheTailsRate) {
    // Storing the rate is not enough; it applies when the streams are reopened by restart(), with
    // the voices and the tail still in place. The assertions leave this lambda only, not the
    // calling test.
    const auto restart_at_48k = [](Mixer& m) {
        m.config.set(keys::audio::sample_rate, 48000);
        ASSERT_EQ(m.engine->restart().message, "Audio ready.");
        ASSERT_EQ(m.engine->rate(), 48000);
    };
    {
        SCOPED_TRACE("effect");
        Mixer m;
        m.engine->set_sfx_volume(100);
        const std::size_t frames = 44100;  // one second of 1 kHz at 44.1 kHz
        std::vector<float> tone(2 * frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / 44100.0;
            tone[2 * i] = tone[2 * i + 1] =
                static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 1000 * t));
        }
        ASSERT_TRUE(
            m.engine->trigger_sfx(std::make_shared<const StereoBuffer>(std::move(tone)), "q"));
        for (int i = 0; i < 40; ++i) m.render();  // 0.23 s of it
        restart_at_48k(m);
        // Rising zero crossings over the next 0.2 s, placed between samples.
        std::vector<double> rising;
        // Both values outlive a block: `last` catches a crossing between two blocks, and `at`
        // numbers the frames continuously, so distances can be measured over the whole stretch.
        float last = 0.0f;
        std::size_t at = 0;
        for (int b = 0; b < 38; ++b) {
            const std::vector<float> block = m.render();
            for (std::size_t i = 0; i < block.size(); i += 2, ++at) {
                const float now = block[i];
                // For the very first frame `last` is a placeholder and not a sample, so no
                // crossing is looked for there.
                if (at > 0 && last < 0.0f && now >= 0.0f) {
                    // Places the crossing on the straight line between the two samples. With last
                    // = -0.1 and now = 0.3 it lies -0.1 / -0.4 = 0.25 of a frame after the earlier
                    // one. Whole frames would be too coarse for a tolerance of 1 Hz over a few
                    // periods.
                    rising.push_back(static_cast<double>(at - 1) + last / (last - now));
                }
                last = now;
            }
        }
        // 38 blocks at 48 kHz are about 0.2 s, roughly 200 periods of 1 kHz. Far fewer would mean
        // the effect was cut off by the restart.
        ASSERT_GT(rising.size(), 100u);
        // n crossings enclose n - 1 periods. Frames are counted at the new rate, so 48000 turns
        // them into seconds.
        const double hz = (rising.size() - 1) * 48000.0 / (rising.back() - rising.front());
        // Left as it was, the tone would sound at 1088 Hz.
        EXPECT_NEAR(hz, 1000.0, 1.0);
    }
    {
        SCOPED_TRACE("reverb tail");
        Mixer m;
        // Started while the engine runs at 44.1 kHz. A tail that kept that rate would have its
        // delays too short in time after the restart.
        internals(*m.engine)._start_reverb_tail(0.8);
        restart_at_48k(m);
        EXPECT_EQ(internals(*m.engine)._reverb_rate(), 48000);
    }
}

// Changes are visible at the next snapshot without a restart or a refresh call, so a setting moved
// while sound plays reaches the mix.
TEST(MixerSettings, SnapshotFollowsTheSettings) {
    Mixer m;
    EXPECT_DOUBLE_EQ(internals(*m.engine)._mix_settings().duck_amount, 0.4);
    m.config.set(keys::music::duck_amount, 0.7);
    m.config.set(keys::mic::talkover_enabled, true);
    EXPECT_DOUBLE_EQ(internals(*m.engine)._mix_settings().duck_amount, 0.7);
    EXPECT_TRUE(internals(*m.engine)._mix_settings().talkover_enabled);
}

TEST(MixerThreads, CallbackAndUserInterfaceTogether) {
    Mixer m(true);
    const auto streams = m.backend->running();
    ASSERT_EQ(streams.size(), 2u);
    std::atomic<bool> running{true};
    // Callbacks as fast as the machine goes, with a breath between them as a device gives: a
    // loop that takes the lock again at once can starve the other threads of it for minutes on
    // a machine of many cores (the lock is not fair), which no device does.
    const auto pump = [&](StreamId id) {
        std::vector<float> out;
        while (running) {
            m.backend->pump_output(id, out, 256);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    };
    std::thread master([&] { pump(streams[0].id); });
    std::thread monitor([&] { pump(streams[1].id); });
    auto effect = constant(0.2f, 700);
    for (int i = 0; i < 2000; ++i) {
        m.engine->trigger_sfx(effect, "q");
        m.engine->set_sfx_volume(i % 101);
        if (i % 7 == 0) {
            auto v = std::make_shared<FakeVoice>("t", 0.1f, 300);
            internals(*m.engine)._add_music_voice(v, true, false);
        }
        if (i % 50 == 0) internals(*m.engine)._start_reverb_tail(0.3);
        if (i % 13 == 0) m.engine->stop_all_sfx();
        m.engine->drain_events();
        (void)m.engine->status_summary();
        (void)m.engine->is_playing();
    }
    running = false;
    master.join();
    monitor.join();
    m.engine->emergency_stop();
    m.engine->drain_events();
    SUCCEED();
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// A MIDI pad's path: effects started on another thread while the device's callback renders. The
// play listener, which belongs to the UI thread, hears of them only when reported there.
TEST(Mixer, EffectsFromAnotherThreadPlayWhileTheCallbackRuns) {
    Mixer m;
    ASSERT_TRUE(m.started);
    // Written without a lock: the listener may run on this thread only. If a trigger on the pad
    // thread called it, the vector would be shared unprotected.
    std::vector<std::string> heard;
    m.engine->add_start_listener([&](const PlayStart& start) { heard.push_back(start.label); });
    // 200 effects of 64 frames, each shorter than a block, so voices are added and removed
    // continually while the callback runs.
    constexpr int TRIGGERS = 200;
    std::atomic<int> played{0};
    std::atomic<bool> done{false};
    std::thread pads([&] {
        for (int i = 0; i < TRIGGERS; ++i) {
            if (m.engine->trigger_sfx_any_thread(constant(0.01f, 64), i % 2 ? "q" : "w")) ++played;
        }
        done = true;
    });
    // In the loop below, pump_master() stands to the left of ||, so blocks go on being rendered
    // after the first sound; the other way round, evaluation would stop short and the callback
    // would no longer run against the triggers.
    bool sounded = false;
    while (!done) sounded = !all_equal(m.pump_master(), 0.0f) || sounded;
    pads.join();
    // The pads may have finished before the first block: the last effects are still to be heard.
    sounded = !all_equal(m.pump_master(), 0.0f) || sounded;
    EXPECT_EQ(played, TRIGGERS);
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(sounded);

    // The labels of what plays, each once, until the effects end.
    for (const char* label : {"q", "w", "q"}) {
        m.engine->trigger_sfx_any_thread(constant(0.01f, 44100), label);
    }
    // No block has been rendered since the triggers, so effects count as playing from the moment
    // they are started. "q" sounds twice but is listed once; sorting makes the comparison
    // independent of the order returned.
    auto playing = m.engine->playing_effects();
    std::sort(playing.begin(), playing.end());
    EXPECT_EQ(playing, (std::vector<std::string>{"q", "w"}));
    m.engine->stop_all_sfx();
    // Stopped effects last until the next block has run, so one is needed before the list can be
    // empty.
    m.pump_master();
    EXPECT_TRUE(m.engine->playing_effects().empty());

    // Calls the listener directly on this thread. Exactly one entry shows that the earlier
    // triggers did not leave reports waiting to be delivered later.
    m.engine->report_effect_start("q");
    EXPECT_EQ(heard, std::vector<std::string>{"q"});
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// A cart's voice: one that loops plays its buffer round and round without a gap, and a fade of
// its own label ends it (and it alone) without a step.
TEST(MixerCarts, ALoopPlaysOnWithoutAGapAndAFadeOfItsLabelEndsItAlone) {
    Mixer m;
    ASSERT_TRUE(m.started);
    m.engine->set_sfx_volume(100);
    // 100 frames of a ramp: each sample tells where in the buffer the voice is.
    std::vector<float> ramp(2 * 100);
    for (std::size_t f = 0; f < 100; ++f) ramp[2 * f] = ramp[2 * f + 1] = 0.001f * float(f + 1);
    const auto looped = std::make_shared<const StereoBuffer>(ramp);
    ASSERT_TRUE(m.engine->trigger_sfx(looped, "3:q", 1.0, true));
    ASSERT_TRUE(m.engine->trigger_sfx(constant(0.2f, 44100), "w"));
    EXPECT_TRUE(m.engine->sfx_sounding("3:q"));
    EXPECT_FALSE(m.engine->sfx_sounding("q"));
    std::vector<float> heard;
    for (int b = 0; b < 4; ++b) {
        const auto out = m.render();
        for (std::size_t f = 0; f < 256; ++f) heard.push_back(out[2 * f] - 0.2f);
    }
    for (std::size_t f = 0; f < heard.size(); ++f)
        ASSERT_NEAR(heard[f], 0.001f * float(f % 100 + 1), 1e-5f) << "frame " << f;

    m.engine->fade_out_sfx("3:q", 0.0);  // at least a block: no step
    EXPECT_FALSE(m.engine->sfx_sounding("3:q"));
    float previous = 1.0f;
    for (int b = 0; b < 3; ++b) {
        const auto out = m.render();
        for (std::size_t f = 0; f < 256; ++f) {
            const float level =
                (out[2 * f] - 0.2f) / (0.001f * float((1024 + 256 * b + f) % 100 + 1));
            ASSERT_LE(level, previous + 1e-3f);
            previous = level;
        }
    }
    EXPECT_NEAR(previous, 0.0f, 1e-3f);
    // The other effect plays on.
    EXPECT_TRUE(all_equal(m.render(), 0.2f));
}

}  // namespace
}  // namespace quorvel::test
