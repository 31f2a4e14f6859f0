// AAC and M4A sound effects in the real program: slots restored from the settings on the main
// window (offscreen platform), played by their keys and heard at the program's JACK ports.
#include <gtest/gtest.h>

#include "aac_encoder.h"
#include "audio/engine_test_access.h"
#include "jack_window_fixture.h"
#include "ui/controllers/soundboard.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// Two seconds of the tone in `container` at `rate`.
std::filesystem::path tone(const std::filesystem::path& path, AacContainer container, int rate) {
    EXPECT_EQ(write_aac_tone(path, container, rate, 2.0), "");
    return path;
}

using JackWindowAac = JackWindowTest;

TEST_F(JackWindowAac, AacAndM4aSlotsPlayByTheirKeys) {
    use_jack_system();
    config.set(keys::sfx::slot_files,
               Json({{"q", tone(dir / "horn.aac", AacContainer::adts, 44100).string()},
                     {"w", tone(dir / "bell.m4a", AacContainer::m4a, 48000).string()}}));
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_NO_FATAL_FAILURE(listen("capture-window-aac"));
    ASSERT_TRUE(
        eventually_processing([&] { return window->soundboard().loading() == 0; }, 10000ms));

    for (auto [slot, key] : {std::pair{"q", Qt::Key_Q}, std::pair{"w", Qt::Key_W}}) {
        SCOPED_TRACE(slot);
        // The session restore decoded the file into the slot.
        ASSERT_EQ(window->soundboard().cache().count(slot), 1u);
        press(key);
        auto before = capture->sounding_cycles();
        ASSERT_TRUE(eventually_processing([&] { return capture->sounding_cycles() > before + 20; },
                                          10000ms));
        // Past the tone's onset, which the codec smears into a few larger swings.
        capture->reset_peak();
        before = capture->sounding_cycles();
        ASSERT_TRUE(eventually_processing([&] { return capture->sounding_cycles() > before + 20; },
                                          10000ms));
        // 0.5 at the default effects volume of 80, give or take the codec.
        EXPECT_NEAR(capture->channel_peak(0), 0.4f, 0.03f);
        EXPECT_LT(capture->channel_peak(1), 0.01f);
        engine->stop_all_sfx();
        ASSERT_TRUE(eventually_processing(
            [&] { return internals(*engine)._sfx_voice_count() == 0; }, 5000ms));
    }
}

}  // namespace
}  // namespace quorvel::test
