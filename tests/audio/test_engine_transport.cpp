// The music transport on real streamed files: crossfades and stops with their events, the pitch
// fade, pause under a fade, cue and monitor previews, the start sentences and the guards.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <thread>

#include "audio/media/decode.h"
#include "engine_transport_support.h"

namespace quorvel::test {
namespace {

// The tracks sit on opposite channels, so one interleaved block shows both levels at once: sample
// 0 is the old track and sample 1 the new one, with no need to separate a mix.
TEST(Transport, CrossfadeIsHeardAsBothTracksWithTheOldOneFallingLinearly) {
    Console d;
    ASSERT_TRUE(d.started);
    // The outgoing track on the left channel only, the incoming one on the right.
    const auto old_track = d.tone_file("Old Song", 0.5f, 0.0f, 5.0);
    const auto new_track = d.tone_file("New Song", 0.0f, 0.5f, 5.0);
    ASSERT_EQ(d.engine->start_music(old_track), std::nullopt);
    for (int i = 0; i < 4; ++i) d.block();
    ASSERT_EQ(d.engine->start_music(new_track, AudioEngine::MusicStart{.crossfade_duration = 2.0}),
              std::nullopt);
    EXPECT_EQ(d.engine->main_track()->path, new_track);

    // Rounding up counts the block in which the fade runs out. The loop allows four blocks more,
    // so a late or lost event fails the checks below instead of looping forever.
    const int fade_blocks = static_cast<int>(std::ceil(2.0 / DT));
    std::vector<EngineEvent> events;
    // Starts above the tone's level of 0.5, so the first comparison holds whatever the first block
    // brings.
    float previous = 1.0f;
    int blocks = 0;
    for (; blocks < fade_blocks + 4 && events.empty(); ++blocks) {
        const auto& out = d.block();
        const float left = out[0];
        // Linear: the first frame of block k sits at 1 - k dt / 2 of the level.
        if (blocks < fade_blocks) {
            // Block 0 is expected at the full 0.5. Once blocks * DT reaches 1.0, half of the two
            // seconds is gone and 0.25 is expected.
            ASSERT_NEAR(left, 0.5 * (1.0 - blocks * DT / 2.0), 2e-3) << "block " << blocks;
            ASSERT_NEAR(out[1], 0.5f, 1e-6f)
                << "block " << blocks;  // the new track from its first block
        }
        ASSERT_LE(left, previous);
        previous = left;
        // Drained after each block, so the loop stops on the block that brought the event. The
        // counter has been raised by then and equals the number of blocks rendered.
        events = d.engine->drain_events();
    }
    EXPECT_NEAR(blocks, fade_blocks, 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EngineEvent::Type::music_finished);
    EXPECT_EQ(events[0].label, "Old Song");
    EXPECT_TRUE(events[0].user_stopped);
    // The new track became the main one as soon as it was started, so the old one ends as a track
    // that was replaced, although it was the main track for its first blocks.
    EXPECT_FALSE(events[0].is_main);
    EXPECT_EQ(events[0].error, std::nullopt);
    const auto& out = d.block();
    EXPECT_EQ(channel_peak(out, 0), 0.0f);
    EXPECT_NEAR(channel_peak(out, 1), 0.5f, 1e-6f);
    EXPECT_TRUE(d.engine->is_playing());
    EXPECT_TRUE(d.engine->drain_events().empty());
}

// Both cases must give the same picture: one block after the new start the old channel is exactly
// silent, the new one is at full level and the old track's event is waiting.
TEST(Transport, OutgoingTrackWithoutACrossfadeOrPausedEndsAtOnce) {
    struct Case {
        const char* name;
        double crossfade;
        bool paused;
    };
    // A paused track keeps no time, so its crossfade would never end; it is stopped instead.
    const Case cases[] = {{"crossfade 0", 0.0, false}, {"paused, crossfade 2", 2.0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console d;
        const auto old_track = d.tone_file("Old", 0.5f, 0.0f, 5.0);
        const auto new_track = d.tone_file("New", 0.0f, 0.5f, 5.0);
        ASSERT_EQ(d.engine->start_music(old_track), std::nullopt);
        d.block();
        if (c.paused) {
            ASSERT_TRUE(d.engine->set_paused(true));
        }
        ASSERT_EQ(d.engine->start_music(new_track,
                                        AudioEngine::MusicStart{.crossfade_duration = c.crossfade}),
                  std::nullopt);
        const auto& out = d.block();
        EXPECT_EQ(channel_peak(out, 0), 0.0f);
        EXPECT_NEAR(channel_peak(out, 1), 0.5f, 1e-6f);
        const auto events = d.engine->drain_events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].label, "Old");
        EXPECT_TRUE(events[0].user_stopped);
        EXPECT_FALSE(events[0].is_main);
    }
}

TEST(Transport, StopsEndTheMainTrackAsTheMainTrack) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*stop)(AudioEngine&);
        int max_blocks;  // until the event
    };
    // The limits follow the length the stop really takes, not always the argument: a fade of 0.0 s
    // still lasts 0.05 s, and the reverb stop with 0.8 takes the track away within 0.25 s. The
    // extra block covers the cycle that reports the end.
    const Case cases[] = {
        {"stop", [](AudioEngine& e) { e.stop_music(); }, 1},
        {"fade 0.5 s", [](AudioEngine& e) { e.fade_out_music(0.5); },
         static_cast<int>(std::ceil(0.5 / DT)) + 1},
        {"fade below the shortest", [](AudioEngine& e) { e.fade_out_music(0.0); },
         static_cast<int>(std::ceil(0.05 / DT)) + 1},
        {"reverb stop", [](AudioEngine& e) { e.reverb_stop_music(0.8); },
         static_cast<int>(std::ceil(0.25 / DT)) + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console d;
        const auto track = d.tone_file("Track", 0.5f, 0.5f, 5.0);
        ASSERT_EQ(d.engine->start_music(track), std::nullopt);
        d.block();
        c.stop(*d.engine);
        std::vector<EngineEvent> events;
        const int blocks = d.until_event(events, 1000);
        EXPECT_LE(blocks, c.max_blocks);
        // With the limit above, this leaves a window of one block, so a stop that comes too early
        // fails as well as one that comes too late.
        EXPECT_GE(blocks, c.max_blocks - 1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(events[0].user_stopped);
        // Nothing took the track's place, so it is still reported as the main one, unlike a track
        // that gave way to a new start.
        EXPECT_TRUE(events[0].is_main);
        EXPECT_FALSE(d.engine->is_playing());
        EXPECT_EQ(d.engine->main_track(), std::nullopt);
    }
}

// A pause holds the fade itself, not just the sound: no progress is made while paused, no end is
// reported, and the track still counts as playing.
TEST(Transport, FadeOnAPausedTrackWaitsForTheResume) {
    Console d;
    const auto track = d.tone_file("Track", 0.5f, 0.5f, 5.0);
    ASSERT_EQ(d.engine->start_music(track), std::nullopt);
    d.block();
    ASSERT_TRUE(d.engine->set_paused(true));
    d.engine->fade_out_music(0.1);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(channel_peak(d.block(), 0), 0.0f);
    }
    EXPECT_TRUE(d.engine->drain_events().empty());
    EXPECT_TRUE(d.engine->is_playing());
    ASSERT_TRUE(d.engine->set_paused(false));
    std::vector<EngineEvent> events;
    const int blocks = d.until_event(events, 1000);
    // Counted from the resume. The fade runs its 0.1 s only now, with one block more for the
    // report.
    EXPECT_LE(blocks, static_cast<int>(std::ceil(0.1 / DT)) + 1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].user_stopped);
}

// Requests that return a value must answer false, zero or nothing. Those that return none only
// have to be harmless, which the empty event queue at the end shows.
TEST(Transport, GuardsWithoutAMainTrack) {
    Console d;
    EXPECT_FALSE(d.engine->set_pitch(-2.0));
    EXPECT_FALSE(d.engine->seek_to(10.0));
    EXPECT_FALSE(d.engine->set_paused(true));
    EXPECT_EQ(d.engine->main_position(), 0.0);
    EXPECT_EQ(d.engine->main_track(), std::nullopt);
    d.engine->set_loop(true);
    d.engine->set_markers(1.0, 2.0);
    d.engine->stop_music();
    d.engine->fade_out_music();
    d.engine->stop_cue();
    d.engine->set_cue_routing(RoutingMode::master_only);
    d.engine->stop_all_monitor();
    // The reverb stop starts its tail even with nothing playing; silence ends it.
    d.engine->reverb_stop_music();
    EXPECT_TRUE(internals(*d.engine)._reverb_tail_active());
    // The tail only moves on when blocks are rendered, so the test has to keep pumping. The limit
    // turns a tail that never ends into a failure instead of a hang.
    for (int i = 0; i < 2000 && internals(*d.engine)._reverb_tail_active(); ++i) d.block();
    EXPECT_FALSE(internals(*d.engine)._reverb_tail_active());
    EXPECT_TRUE(d.engine->drain_events().empty());
}

TEST(Transport, MainTrackRequests) {
    Console d;
    const auto track = d.tone_file("Track", 0.5f, 0.5f, 5.0);
    ASSERT_EQ(d.engine->start_music(track), std::nullopt);
    ASSERT_TRUE(d.engine->main_track().has_value());
    EXPECT_EQ(d.engine->main_track()->path, track);
    EXPECT_FALSE(d.engine->main_track()->finished);
    for (int i = 0; i < 40; ++i) d.block();
    // The position may be off by 4096 frames at 44100 Hz, about 0.093 s.
    EXPECT_NEAR(d.engine->main_position(), 40 * DT, 4096.0 / 44100.0);
    EXPECT_TRUE(d.engine->seek_to(3.0));
    // A seek need not show in the very next block, so blocks are pumped until the position has
    // jumped. The upper bound that follows makes sure it landed near 3.0 and did not run far past
    // it.
    EXPECT_TRUE(eventually([&] {
        d.block();
        return d.engine->main_position() >= 3.0;
    }));
    EXPECT_LT(d.engine->main_position(), 3.5);
    EXPECT_TRUE(d.engine->set_pitch(2.0));
    EXPECT_TRUE(d.engine->set_paused(true));
    // One block goes by before the position is read, so the pause has taken hold. Only then can
    // the later comparison ask for exact equality.
    d.block();
    const double paused_at = d.engine->main_position();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(channel_peak(d.block(), 0), 0.0f);
    EXPECT_EQ(d.engine->main_position(), paused_at);
    EXPECT_TRUE(d.engine->set_paused(false));
    d.engine->stop_music();
    // Finished but still the main voice until the next cycle: the requests answer false.
    EXPECT_FALSE(d.engine->set_pitch(0.0));
    // No block may be pumped between the stop and this line: the next cycle can drop the finished
    // voice, and main_track() would then have nothing to dereference.
    EXPECT_TRUE(d.engine->main_track()->finished);
}

TEST(Transport, StartSentences) {
    struct Case {
        const char* name;
        bool audio;
        const char* path;  // relative to the test folder; "" for the folder itself
        const char* sentence;
    };
    const Case cases[] = {
        {"no audio", false, "song.wav", "No audio device is available."},
        {"missing file", true, "missing.wav", "The audio file was not found."},
        {"a folder", true, "", "The audio file was not found."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The bare rig leaves starting the engine to the test, which the case without audio
        // depends on: there start() is never called.
        EngineRig rig(usual_machine);
        if (c.audio) {
            ASSERT_TRUE(rig.engine->start().ok);
        }
        // The file is written in every case, so the first one can only be refused for the lack of
        // a device, not for a missing file.
        write_wav(rig.dir / "song.wav", 44100, 2, 4410, [](std::size_t, int) { return 0.1f; });
        const auto path = std::string(c.path).empty() ? rig.dir.path() : rig.dir / c.path;
        // Music, cue and monitor starts must refuse with the same sentence, and a refusal must
        // leave no voice behind in any of them.
        EXPECT_EQ(rig.engine->start_music(path), c.sentence);
        EXPECT_EQ(rig.engine->start_cue(path, RoutingMode::monitor_only), c.sentence);
        EXPECT_EQ(rig.engine->start_monitor(path), c.sentence);
        EXPECT_EQ(rig.engine->main_track(), std::nullopt);
        EXPECT_EQ(rig.engine->monitor_voice_count(), 0u);
        EXPECT_FALSE(rig.engine->is_playing());
    }
}

// The crossfade is asked for on purpose: the refusal has to come before the old track is touched,
// or it would start to fade out for a successor that never arrives.
TEST(Transport, MissingFileKeepsTheCurrentTrack) {
    Console d;
    const auto track = d.tone_file("Track", 0.5f, 0.5f, 5.0);
    ASSERT_EQ(d.engine->start_music(track), std::nullopt);
    d.block();
    EXPECT_EQ(d.engine->start_music(d.dir / "gone.wav",
                                    AudioEngine::MusicStart{.crossfade_duration = 2.0}),
              "The audio file was not found.");
    // Still the full 0.5 in the next block, so no fade has begun.
    EXPECT_NEAR(channel_peak(d.block(), 0), 0.5f, 1e-6f);
    EXPECT_EQ(d.engine->main_track()->path, track);
}

TEST(Transport, UndecodableFileEndsWithItsError) {
    Console d;
    const auto junk = d.dir / "junk.wav";
    {
        // The inner scope closes the stream, so the text is on disk before the engine opens the
        // file.
        std::ofstream out(junk);
        out << "not audio at all";
    }
    // The start succeeds because the file exists. Its contents are only found to be unusable
    // later, so the failure arrives as an event with an error text and not as a refusal.
    ASSERT_EQ(d.engine->start_music(junk), std::nullopt);
    std::vector<EngineEvent> events;
    d.until_event(events, 50);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EngineEvent::Type::music_finished);
    EXPECT_FALSE(events[0].user_stopped);
    EXPECT_TRUE(events[0].is_main);
    ASSERT_TRUE(events[0].error.has_value());
    EXPECT_FALSE(events[0].error->empty());
}

// A damaged float file with NaN, infinities and huge values, played as an effect and as the main
// track at once, then stopped with the reverb: the master output stays finite and the tail still
// ends.
TEST(Transport, NonFiniteSamplesNeverReachTheMasterAndTheReverbTailEnds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    // At least one of the two rates differs from the engine's, so the damaged samples also go
    // through a rate conversion.
    for (int file_rate : {44100, 48000}) {
        SCOPED_TRACE(file_rate);
        Console d;
        ASSERT_TRUE(d.started);
        d.engine->set_sfx_volume(100);
        const auto path = d.dir / "damaged.wav";
        write_wav(path, file_rate, 2, static_cast<std::size_t>(file_rate),
                  [=](std::size_t f, int c) {
                      // The spacings are different primes, so the damage drifts apart over the
                      // file: the first bad frames are 3, 5 and 7, the next 1000, 1014 and 1020.
                      // Infinities and huge values have opposite signs on the two channels.
                      if (f % 997 == 3) return nan;
                      if (f % 1009 == 5) return c == 0 ? inf : -inf;
                      if (f % 1013 == 7) return c == 0 ? big : -big;
                      return 0.3f * std::sin(static_cast<float>(f) * 0.05f);
                  });
        DecodeResult effect = load_audio_memory(path, d.engine->rate());
        ASSERT_TRUE(effect.ok()) << effect.error;
        ASSERT_TRUE(d.engine->trigger_sfx(
            std::make_shared<const StereoBuffer>(std::move(effect.buffer)), "damaged"));
        ASSERT_EQ(d.engine->start_music(path), std::nullopt);

        // Bad samples are counted and checked once at the end, so a failure gives one number
        // instead of a message for each sample.
        int non_finite = 0;
        auto count = [&](const std::vector<float>& out) {
            for (float s : out) non_finite += !std::isfinite(s);
        };
        for (int i = 0; i < 40; ++i) count(d.block());
        d.engine->reverb_stop_music(0.8);
        ASSERT_TRUE(internals(*d.engine)._reverb_tail_active());
        int blocks = 0;
        // A NaN that got into the reverb's state would not decay, so the tail would stay active
        // until this limit.
        for (; internals(*d.engine)._reverb_tail_active() && blocks < 3000; ++blocks)
            count(d.block());
        EXPECT_EQ(non_finite, 0);
        EXPECT_FALSE(internals(*d.engine)._reverb_tail_active()) << "the tail never ended";
    }
}

TEST(PitchFade, TargetLevels) {
    struct Case {
        double threshold;
        double pitch;
        double target;
    };
    // The level is 1 down to the threshold and then falls in a straight line to 0, over a width
    // equal to the threshold's size but at least 1. For -4 the width is 4, so -5 gives 1 - 1/4 =
    // 0.75. For -0.5 it is 1, so -1 gives 1 - 0.5 = 0.5.
    const Case cases[] = {
        {-4.0, 0.0, 1.0},   {-4.0, -4.0, 1.0}, {-4.0, -5.0, 0.75}, {-4.0, -6.0, 0.5},
        {-4.0, -7.0, 0.25}, {-4.0, -8.0, 0.0}, {-4.0, -12.0, 0.0}, {-1.0, -1.0, 1.0},
        {-1.0, -1.5, 0.5},  {-1.0, -2.0, 0.0}, {0.0, -0.25, 0.75}, {-0.5, -1.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.threshold) + " / " + std::to_string(c.pitch));
        Console d;
        d.config.set(keys::music::pitch_fade_threshold, c.threshold);
        // Off, so the cases that reach silence do not also start a stopping fade on the voice.
        d.config.set(keys::music::stop_on_pitch_fade, false);
        FakeVoice voice("v", 0.5f, 44100);
        voice.set_pitch(c.pitch);
        // A step this long reaches any target at once.
        EXPECT_DOUBLE_EQ(internals(*d.engine)._pitch_fade_gain_for(voice, 10.0), c.target);
        // The gain is both returned and kept in the voice, where the next step picks it up.
        EXPECT_DOUBLE_EQ(voice.pitch_fade_gain(), c.target);
    }
}

TEST(PitchFade, SilenceStartsAStoppingFadeOnceWithoutUserStop) {
    Console d;
    FakeVoice voice("v", 0.5f, 44100);
    voice.set_pitch(-8.0);
    double gain = 1.0;
    int blocks = 0;
    // The stopping fade must still be unset before every step, including the last one. It is set
    // by the step that brings the gain to 0, not when the pitch drops.
    while (gain > 0.0 && blocks < 1000) {
        EXPECT_EQ(voice.fade_out_total(), 0.0);
        gain = internals(*d.engine)._pitch_fade_gain_for(voice, DT);
        ++blocks;
    }
    EXPECT_EQ(blocks, static_cast<int>(std::ceil(1.0 / DT)));
    // The stopping fade lasts as long as the pitch fade: 1.0 s here, and 0.05 s for the second
    // voice, whose setting of 0.01 is raised to that minimum.
    EXPECT_DOUBLE_EQ(voice.fade_out_total(), 1.0);
    EXPECT_FALSE(voice.user_stopped());
    d.config.set(keys::music::pitch_fade_duration, 0.01);  // counts as 0.05
    FakeVoice other("o", 0.5f, 44100);
    other.set_pitch(-8.0);
    // One step of 0.05 s covers the whole raised duration, so a single call takes the gain from 1
    // to 0.
    EXPECT_EQ(internals(*d.engine)._pitch_fade_gain_for(other, 0.05), 0.0);
    EXPECT_DOUBLE_EQ(other.fade_out_total(), 0.05);
}

// The music level, read from a constant track of 0.5 on a single output.
double level(const std::vector<float>& block) {
    return block[0] / 0.5;
}

TEST(PitchFade, MinusSixGlidesToHalfInHalfASecond) {
    Console d;
    const auto track = d.tone_file("Track", 0.5f, 0.5f, 8.0);
    ASSERT_EQ(d.engine->start_music(track), std::nullopt);
    d.block();
    ASSERT_TRUE(d.engine->set_pitch(-6.0));
    // A full fade takes one second, so the way down to 0.5 takes half of that. The 20 blocks
    // beyond it show that the level then stays there.
    const int glide = static_cast<int>(std::ceil(0.5 / DT));
    for (int k = 1; k <= glide + 20; ++k) {
        // Counting from 1 fits because the first block after the pitch change is already one step
        // down.
        const double expected = std::max(0.5, 1.0 - k * DT);
        ASSERT_NEAR(level(d.block()), expected, 1e-4) << "block " << k;
    }
    EXPECT_TRUE(d.engine->drain_events().empty());
}

TEST(PitchFade, MinusEightEndsTheTrackOneSecondAfterSilenceLikeANaturalEnd) {
    Console d;
    const auto track = d.tone_file("Track", 0.5f, 0.5f, 8.0);
    ASSERT_EQ(d.engine->start_music(track), std::nullopt);
    d.block();
    ASSERT_TRUE(d.engine->set_pitch(-8.0));
    int silent_at = -1;
    std::vector<EngineEvent> events;
    int k = 0;
    for (; k < 2000 && events.empty(); ++k) {
        const double l = level(d.block());
        // Holds the index of the first silent block, counted from 0, which is why the check below
        // expects one less than the number of blocks in a second.
        if (silent_at < 0 && l == 0.0) silent_at = k;
        events = d.engine->drain_events();
    }
    const int second = static_cast<int>(std::ceil(1.0 / DT));
    EXPECT_NEAR(silent_at, second - 1, 1);
    // The track runs on unheard for the length of the stopping fade, so the event follows about a
    // second after silence and not together with it.
    EXPECT_NEAR(k - silent_at, second, 2);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EngineEvent::Type::music_finished);
    EXPECT_FALSE(events[0].user_stopped);
    EXPECT_TRUE(events[0].is_main);
}

TEST(PitchFade, RaisingThePitchAfterSilence) {
    struct Case {
        const char* name;
        bool stop_on_fade;
        bool recover;
        bool heard_again;
        bool ends;
    };
    const Case cases[] = {
        {"recover off: stays silent", false, false, false, false},
        {"recover on: comes back", false, true, true, false},
        // The stopping fade has begun: the level rises again, but the track still ends.
        {"recover on, stop on fade", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console d;
        d.config.set(keys::music::stop_on_pitch_fade, c.stop_on_fade);
        d.config.set(keys::music::recover_on_pitch_up, c.recover);
        const auto track = d.tone_file("Track", 0.5f, 0.5f, 8.0);
        ASSERT_EQ(d.engine->start_music(track), std::nullopt);
        ASSERT_TRUE(d.engine->set_pitch(-8.0));
        // The work is done in the condition: each test renders a block, until one is silent or 200
        // have passed.
        for (int k = 0; k < 200 && level(d.block()) > 0.0; ++k) {
        }
        ASSERT_TRUE(d.engine->set_pitch(0.0));
        double loudest = 0.0;
        std::vector<EngineEvent> events;
        for (int k = 0; k < 250 && events.empty(); ++k) {
            loudest = std::max(loudest, level(d.block()));
            events = d.engine->drain_events();
        }
        // The limit is well below full level because in the last case the stopping fade is already
        // running while the level comes back.
        EXPECT_EQ(loudest > 0.1, c.heard_again) << loudest;
        EXPECT_EQ(events.size(), c.ends ? 1u : 0u);
        // The size check above does not end the test when it fails, so the first event is only
        // touched when there is one.
        if (c.ends && !events.empty()) {
            EXPECT_FALSE(events[0].user_stopped);
        }
    }
}

// A new cue cuts off the old one without a crossfade: one block later the old channel is exactly
// silent and its event is ready. An explicit stop also reports after one block.
TEST(Cue, ReplacingACueReportsTheOldOne) {
    Console d;
    const auto first = d.tone_file("First Cue", 0.5f, 0.0f, 5.0);
    const auto second = d.tone_file("Second Cue", 0.0f, 0.5f, 5.0);
    ASSERT_EQ(d.engine->start_cue(first, RoutingMode::master_monitor), std::nullopt);
    d.block();
    ASSERT_EQ(d.engine->start_cue(second, RoutingMode::master_monitor), std::nullopt);
    const auto& out = d.block();
    EXPECT_EQ(channel_peak(out, 0), 0.0f);
    EXPECT_NEAR(channel_peak(out, 1), 0.5f, 1e-6f);
    auto events = d.engine->drain_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EngineEvent::Type::cue_finished);
    EXPECT_EQ(events[0].label, "First Cue");
    EXPECT_FALSE(d.engine->is_playing());  // a cue is not the main track
    d.engine->stop_cue();
    d.block();
    events = d.engine->drain_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EngineEvent::Type::cue_finished);
    EXPECT_EQ(events[0].label, "Second Cue");
}

// With the music volume at 50 the tone of 0.5 is expected at 0.25. The two outputs must swap
// completely between one block and the next.
TEST(Cue, RoutingChangesFromTheNextBlock) {
    Console d(true);
    ASSERT_TRUE(d.engine->monitor_stream_active());
    d.engine->set_music_volume(50);
    const auto cue = d.tone_file("Cue", 0.5f, 0.5f, 5.0);
    ASSERT_EQ(d.engine->start_cue(cue, RoutingMode::monitor_only), std::nullopt);
    EXPECT_EQ(channel_peak(d.block(), 0), 0.0f);
    EXPECT_NEAR(channel_peak(d.monitor(), 0), 0.25f, 1e-6f);  // mixed like music: music volume
    d.engine->set_cue_routing(RoutingMode::master_only);
    EXPECT_NEAR(channel_peak(d.block(), 0), 0.25f, 1e-6f);
    EXPECT_EQ(channel_peak(d.monitor(), 0), 0.0f);
}

TEST(Monitor, TwoPreviewsPlayTogetherAndStopWithoutEvents) {
    Console d;
    d.engine->set_music_volume(10);  // previews bypass it
    const auto a = d.tone_file("Preview A", 0.25f, 0.0f, 5.0);
    const auto b = d.tone_file("Preview B", 0.0f, 0.25f, 5.0);
    ASSERT_EQ(d.engine->start_monitor(a), std::nullopt);
    ASSERT_EQ(d.engine->start_monitor(b, 1.0), std::nullopt);
    // Both previews count as soon as they are started, before any block is rendered, and a second
    // one does not replace the first.
    EXPECT_EQ(d.engine->monitor_voice_count(), 2u);
    const auto& out = d.block();
    EXPECT_NEAR(channel_peak(out, 0), 0.25f, 1e-6f);
    EXPECT_NEAR(channel_peak(out, 1), 0.25f, 1e-6f);
    EXPECT_FALSE(d.engine->is_playing());
    d.engine->stop_all_monitor();
    // The count drops to 0 at once, with no block in between.
    EXPECT_EQ(d.engine->monitor_voice_count(), 0u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(channel_peak(d.block(), 0), 0.0f);
    EXPECT_TRUE(d.engine->drain_events().empty());
}

TEST(Monitor, PreviewEndsWithoutAnEvent) {
    Console d;
    const auto a = d.tone_file("Short", 0.25f, 0.25f, 0.1);
    ASSERT_EQ(d.engine->start_monitor(a), std::nullopt);
    // Ends when the voice is gone, not after a fixed time. A preview that runs out by itself must
    // be removed without being reported, just like one that is stopped.
    for (int i = 0; i < 100 && d.engine->monitor_voice_count() > 0; ++i) d.block();
    EXPECT_EQ(d.engine->monitor_voice_count(), 0u);
    EXPECT_TRUE(d.engine->drain_events().empty());
}

// Every transport and microphone operation from the user-interface thread while the master,
// monitor and input callbacks run on their own threads (meant for the thread sanitizer).
TEST(TransportThreads, CallbacksAndUserInterfaceTogether) {
    Console d(true, true);
    const auto streams = d.backend->running();
    // Has to be an assertion that ends the test, placed before the threads start: the stream list
    // is indexed below, and leaving the test with a thread not yet joined would terminate the
    // program.
    ASSERT_EQ(streams.size(), 3u);
    const auto song = d.tone_file("Song", 0.2f, 0.2f, 1.0);
    // Declared before the threads because they hold a reference to it. It is the only signal that
    // ends their loops.
    std::atomic<bool> running{true};
    std::thread master([&] {
        std::vector<float> out;
        while (running) d.backend->pump_output(streams[0].id, out, 256);
    });
    std::thread monitor([&] {
        std::vector<float> out;
        while (running) d.backend->pump_output(streams[1].id, out, 256);
    });
    std::thread input([&] {
        const std::vector<float> speech(256, 0.2f);
        while (running) d.backend->pump_input(streams[2].id, speech);
    });
    const RoutingMode modes[] = {RoutingMode::monitor_only, RoutingMode::master_monitor,
                                 RoutingMode::master_only};
    // The different divisors make the operations meet in changing combinations. Pass 60, for
    // example, starts the song with a crossfade and no loop, starts a cue and a preview, and then
    // fades the music out.
    for (int i = 0; i < 300; ++i) {
        if (i % 20 == 0)
            d.engine->start_music(
                song, AudioEngine::MusicStart{.fade_in = 0.1,
                                              .loop = i % 40 == 0,
                                              .crossfade_duration = i % 3 == 0 ? 0.2 : 0.0});
        if (i % 25 == 0) d.engine->start_cue(song, modes[i % 3]);
        if (i % 30 == 0) d.engine->start_monitor(song, 0.2);
        if (i % 45 == 0) d.engine->stop_all_monitor();
        // Runs through 0 to -9 again and again, so the pitch fade keeps starting and turning back.
        d.engine->set_pitch(-(i % 10));
        d.engine->set_cue_routing(modes[(i / 3) % 3]);
        // Pauses on multiples of 14 and resumes on the multiples of 7 between them, so a pause
        // never lasts for good.
        if (i % 7 == 0) d.engine->set_paused(i % 14 == 0);
        if (i % 11 == 0) d.engine->seek_to(0.5);
        if (i % 13 == 0) d.config.set(keys::mic::talkover_enabled, i % 26 == 0);
        // Moves the threshold between -1 and -5 while the callbacks run: pass 17 gives -1 - 2 =
        // -3.
        if (i % 17 == 0) d.config.set(keys::music::pitch_fade_threshold, -1.0 - i % 5);
        if (i % 50 == 0) d.engine->reverb_stop_music(0.3);
        if (i % 60 == 0) d.engine->fade_out_music(0.1);
        if (i % 90 == 0) d.engine->refresh_mic();
        (void)d.engine->main_position();
        (void)d.engine->main_track();
        (void)internals(*d.engine).duck_gain();
        d.engine->drain_events();
        // A short rest in each pass gives the callbacks time to run between the requests.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    // The flag is cleared and the threads joined before the emergency stop, so no callback is
    // being pumped while the engine is shut down and checked.
    running = false;
    master.join();
    monitor.join();
    input.join();
    d.engine->emergency_stop();
    d.engine->drain_events();
    // The emergency stop ends the sound but must leave the microphone on.
    EXPECT_TRUE(d.engine->mic_active());
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

TEST(Transport, StatusAgreesWithTheNamedViews) {
    Console d;
    AudioEngine::Status none = d.engine->status();
    EXPECT_TRUE(none.audio_ok);
    EXPECT_FALSE(none.playing);
    EXPECT_EQ(none.main, std::nullopt);

    const auto track = d.tone_file("Track", 0.5f, 0.5f, 5.0);
    ASSERT_EQ(d.engine->start_music(track, {.loop = true}), std::nullopt);
    ASSERT_EQ(d.engine->start_monitor(track), std::nullopt);
    for (int i = 0; i < 20; ++i) d.block();
    ASSERT_TRUE(d.engine->set_paused(true));
    // A block after the pause, flagged with an underflow. It must raise the underrun count to 1
    // while the position stays at the 20 blocks played before it.
    d.pump_master(STATUS_OUTPUT_UNDERFLOW);

    const AudioEngine::Status s = d.engine->status();
    EXPECT_TRUE(s.playing);
    EXPECT_TRUE(s.paused);
    EXPECT_TRUE(s.loop);
    ASSERT_TRUE(s.main.has_value());
    EXPECT_EQ(s.main->path, track);
    EXPECT_FALSE(s.main->finished);
    EXPECT_NEAR(s.main_position, 20 * DT, 1e-9);
    EXPECT_EQ(s.main_position, d.engine->main_position());
    EXPECT_EQ(s.monitor_voices, d.engine->monitor_voice_count());
    // The preview still counts, since pausing applies to the main track and not to the monitor
    // voices.
    EXPECT_EQ(s.monitor_voices, 1u);
    EXPECT_EQ(s.underruns, 1);
    EXPECT_EQ(s.underruns, d.engine->underrun_count());
    ASSERT_TRUE(s.main_length.has_value());  // the reader has opened the file by now
    EXPECT_DOUBLE_EQ(*s.main_length, 5.0);
}

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// Blocks of sound on the left channel until the track is heard no more.
int blocks_sounding(Console& d, int max_blocks, std::vector<EngineEvent>& events) {
    // Counts only the blocks that were heard, not all that were rendered. Events are appended to
    // the caller's list, which is not cleared here.
    int sounding = 0;
    for (int i = 0; i < max_blocks; ++i) {
        const auto& out = d.block();
        if (channel_peak(out, 0) > 0.0f) ++sounding;
        for (auto& e : d.engine->drain_events()) events.push_back(std::move(e));
        // Both conditions are needed: the track may be gone as the main one while its last block
        // still carries sound.
        if (!d.engine->is_playing() && channel_peak(out, 0) == 0.0f) break;
    }
    return sounding;
}

TEST(Segue, TheTrackEndsAtItsEndPointAndReportsItsSegueOnceWhenHeard) {
    Console d;
    ASSERT_TRUE(d.started);
    const auto track = d.tone_file("Song", 0.5f, 0.0f, 5.0);
    ASSERT_EQ(d.engine->start_music(track, {.end_at = 2.0, .segue_at = 1.5}), std::nullopt);
    // Read before any block is rendered: the points are known from the start, and the serial is
    // kept to match the segue event to this track later.
    const AudioEngine::Status s = d.engine->status();
    EXPECT_EQ(s.main_segue, 1.5);
    EXPECT_EQ(s.main_end, 2.0);
    std::vector<EngineEvent> events;
    std::optional<double> heard_at_segue;
    int sounding = 0;
    for (int i = 0; i < 400 && d.engine->is_playing(); ++i) {
        if (channel_peak(d.block(), 0) > 0.0f) ++sounding;
        for (auto& e : d.engine->drain_events()) {
            // The position is taken at the moment the event is drained, so it may be up to two
            // blocks away from the point itself.
            if (e.type == EngineEvent::Type::segue_reached)
                heard_at_segue = d.engine->main_position();
            events.push_back(std::move(e));
        }
    }
    // Two seconds of the five, then the natural end.
    EXPECT_NEAR(sounding * DT, 2.0, DT);
    ASSERT_TRUE(heard_at_segue.has_value());
    EXPECT_NEAR(*heard_at_segue, 1.5, 2 * DT);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, EngineEvent::Type::segue_reached);
    EXPECT_EQ(events[0].serial, s.main_serial);
    EXPECT_EQ(events[1].type, EngineEvent::Type::music_finished);
    // Reaching the end point counts as a natural end, though three seconds of the file are left.
    EXPECT_FALSE(events[1].user_stopped);
}

TEST(Segue, NoneWhilePausedNorForATrackReplacedBeforeIt) {
    Console d;
    ASSERT_TRUE(d.started);
    const auto track = d.tone_file("Song", 0.5f, 0.0f, 5.0);
    ASSERT_EQ(d.engine->start_music(track, {.segue_at = 0.2}), std::nullopt);
    // Paused before the first block, so the track stands still ahead of its point at 0.2 s however
    // many blocks go by.
    ASSERT_TRUE(d.engine->set_paused(true));
    for (int i = 0; i < 60; ++i) d.block();
    EXPECT_TRUE(d.engine->drain_events().empty());
    ASSERT_TRUE(d.engine->set_paused(false));
    std::vector<EngineEvent> events;
    d.until_event(events, 100);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, EngineEvent::Type::segue_reached);
    // Once per track.
    std::size_t later = 0;
    for (int i = 0; i < 60; ++i) {
        d.block();
        later += d.engine->drain_events().size();
    }
    EXPECT_EQ(later, 0u);

    // A segue point set later, for a track that then gives way before reaching it.
    ASSERT_EQ(d.engine->start_music(track), std::nullopt);
    d.engine->set_segue(3.0, 4.0);
    EXPECT_EQ(d.engine->status().main_segue, 3.0);
    for (int i = 0; i < 20; ++i) d.block();
    // The same file starts again without a segue point, so any segue event from here on could only
    // come from the track that was replaced.
    ASSERT_EQ(d.engine->start_music(track), std::nullopt);
    events.clear();
    blocks_sounding(d, 600, events);
    // The list need not be empty, because the ends of the replaced tracks are reported here too.
    // Only a segue event would be wrong.
    for (const EngineEvent& e : events) EXPECT_NE(e.type, EngineEvent::Type::segue_reached);
}

}  // namespace
}  // namespace quorvel::test
