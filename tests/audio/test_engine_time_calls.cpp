// Time calls in the render cycle on the scripted device layer: a call armed for a position of the
// main track starts in the frame where the track reaches it, at any pitch, on the monitor bus and
// nowhere else; it is dropped for a track that is no longer the main one or that was taken past
// its mark; without a monitor output it is not mixed at all.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "audio/dsp/resample.h"
#include "audio/engine_fixture.h"
#include "audio/fake_voice.h"

namespace quorvel::test {
namespace {

constexpr std::size_t BLOCK = 256;

// A silent main track whose heard position runs with the frames it renders, at its pitch.
class ClockVoice : public FakeVoice {
  public:
    explicit ClockVoice(int rate) : FakeVoice("track", 0.0f, 1u << 30), _rate(rate) {}
    double played_seconds() const noexcept override { return heard; }
    void render(float* master, float* monitor, std::size_t frames, double gain,
                double dt) noexcept override {
        advance(frames);
        FakeVoice::render(master, monitor, frames, gain, dt);
    }
    void render_single(float* bus, std::size_t frames, double gain, double dt) noexcept override {
        advance(frames);
        FakeVoice::render_single(bus, frames, gain, dt);
    }
    double heard = 0.0;

  private:
    void advance(std::size_t frames) {
        if (!paused()) heard += static_cast<double>(frames) / _rate * semitones_to_ratio(pitch());
    }
    int _rate;
};

struct Heard {
    std::optional<std::size_t> monitor_onset;  // first frame of the monitor bus with the call
    float master_peak = 0.0f;
    float monitor_peak = 0.0f;
};

class EngineTimeCalls : public ::testing::Test {
  protected:
    void start(bool separate) {
        if (separate) rig.config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
        ASSERT_TRUE(rig.engine->start().ok);
        ASSERT_EQ(rig.engine->monitor_stream_active(), separate);
        rate = rig.engine->rate();
        track = std::make_shared<ClockVoice>(rate);
        internals(*rig.engine)._add_music_voice(track, true, false);
    }

    // Renders `blocks` blocks, counting frames from the first.
    Heard render(int blocks, std::size_t first_frame = 0) {
        Heard h;
        for (int b = 0; b < blocks; ++b) {
            internals(*rig.engine)._render(BLOCK);
            const float* master = internals(*rig.engine)._master_bus().data();
            const float* monitor = internals(*rig.engine)._monitor_bus().data();
            for (std::size_t i = 0; i < BLOCK; ++i) {
                h.master_peak = std::max(
                    {h.master_peak, std::fabs(master[2 * i]), std::fabs(master[2 * i + 1])});
                const float m = std::max(std::fabs(monitor[2 * i]), std::fabs(monitor[2 * i + 1]));
                h.monitor_peak = std::max(h.monitor_peak, m);
                if (m > 0.0f && !h.monitor_onset) h.monitor_onset = first_frame + b * BLOCK + i;
            }
        }
        return h;
    }

    EngineRig rig{usual_machine};
    int rate = 44100;
    std::shared_ptr<ClockVoice> track;
    // A call of 2000 samples at half scale.
    std::shared_ptr<const std::vector<float>> call =
        std::make_shared<const std::vector<float>>(2000, 0.5f);
};

TEST_F(EngineTimeCalls, CallStartsOnItsFrameAtAnyPitchOnTheMonitorOnly) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    struct Case {
        double pitch;
        double mark;  // file seconds
    };
    const Case cases[] = {{0.0, 0.5}, {12.0, 0.5}, {-7.0, 0.2}, {3.0, 0.31234}};
    std::size_t frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pitch);
        track->set_pitch(c.pitch);
        const double from = track->heard;
        rig.engine->arm_time_call(call, from + c.mark, 0.8);
        ASSERT_TRUE(rig.engine->time_call_armed());
        const int blocks = static_cast<int>(2.0 * rate / BLOCK);
        const Heard h = render(blocks, frame);
        const double expected = frame + c.mark / semitones_to_ratio(c.pitch) * rate;
        ASSERT_TRUE(h.monitor_onset);
        EXPECT_NEAR(static_cast<double>(*h.monitor_onset), expected, 1.0);
        EXPECT_FLOAT_EQ(h.monitor_peak, 0.4f);  // the call's level times its gain
        EXPECT_EQ(h.master_peak, 0.0f);
        EXPECT_FALSE(rig.engine->time_call_sounding());  // it played to its end
        frame += blocks * BLOCK;
    }
}

TEST_F(EngineTimeCalls, StaleCallsAreDroppedAndPauseHoldsTheCall) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    // A seek past the mark: the call is not said late.
    rig.engine->arm_time_call(call, 0.5, 1.0);
    render(10);
    track->heard = 2.0;
    EXPECT_EQ(render(40).monitor_peak, 0.0f);
    EXPECT_FALSE(rig.engine->time_call_armed());

    // Paused before the mark: silent however long, then on time after the resume.
    rig.engine->arm_time_call(call, track->heard + 0.5, 1.0);
    track->set_paused(true);
    EXPECT_EQ(render(400).monitor_peak, 0.0f);
    EXPECT_TRUE(rig.engine->time_call_armed());
    track->set_paused(false);
    const Heard resumed = render(200);
    ASSERT_TRUE(resumed.monitor_onset);
    EXPECT_NEAR(static_cast<double>(*resumed.monitor_onset), 0.5 * rate, 1.0);

    // Another track became the main one: the call armed for the first is never said.
    rig.engine->arm_time_call(call, track->heard + 0.2, 1.0);
    auto next = std::make_shared<ClockVoice>(rate);
    internals(*rig.engine)._add_music_voice(next, true, false);
    EXPECT_EQ(render(100).monitor_peak, 0.0f);
    EXPECT_FALSE(rig.engine->time_call_armed());

    // A call without a mark sounds at once; cancelling ends it.
    rig.engine->arm_time_call(call, std::nullopt, 1.0);
    const Heard now = render(1);
    EXPECT_EQ(now.monitor_onset, std::optional<std::size_t>(0));
    rig.engine->cancel_time_call();
    EXPECT_EQ(render(2).monitor_peak, 0.0f);
    // The emergency stop silences a call as well.
    rig.engine->arm_time_call(call, std::nullopt, 1.0);
    EXPECT_GT(render(1).monitor_peak, 0.0f);
    rig.engine->emergency_stop();
    EXPECT_FALSE(rig.engine->time_call_sounding());
    EXPECT_EQ(render(2).monitor_peak, 0.0f);
}

TEST_F(EngineTimeCalls, WithoutAMonitorOutputACallIsMixedNowhere) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    rig.engine->arm_time_call(call, 0.1, 1.0);
    const Heard h = render(100);
    EXPECT_EQ(h.master_peak, 0.0f);
    EXPECT_EQ(h.monitor_peak, 0.0f);
    EXPECT_FALSE(rig.engine->time_call_armed());  // it came due and passed unheard
    EXPECT_FALSE(rig.engine->time_call_sounding());
    // Nor does it reach the device through the main output.
    rig.engine->arm_time_call(call, std::nullopt, 1.0);
    const std::vector<float> out = rig.pump_master();
    ASSERT_FALSE(out.empty());
    for (float s : out) ASSERT_EQ(s, 0.0f);
}

}  // namespace
}  // namespace quorvel::test
