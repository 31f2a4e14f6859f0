// Key to sound through the real window: a slot key pressed on the main window (offscreen
// platform) reaches the program's JACK output ports within two server cycles, as the engine's own
// trigger does.
#include <gtest/gtest.h>

#include <cstdio>

#include "audio/engine_test_access.h"
#include "jack_window_fixture.h"
#include "ui/controllers/soundboard.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

using JackWindow = JackWindowTest;

TEST_F(JackWindow, SlotKeyIsHeardWithinTwoServerCycles) {
    use_jack_system();
    // A 512-frame effect.
    config.set(
        keys::sfx::slot_files,
        Json({{"q", write_level_wav(dir / "blip.wav", 512.0 / 44100, 0.5f, 0.5f).string()}}));
    ASSERT_NO_FATAL_FAILURE(open_window());
    // The session restore decodes the slot on a worker.
    ASSERT_TRUE(
        eventually_processing([&] { return window->soundboard().loading() == 0; }, 10000ms));
    ASSERT_EQ(window->soundboard().cache().count("q"), 1u);

    JackCapture capture("capture-window");
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.connect_from(PORTAUDIO_CLIENT, 10s)) << capture.output_ports();

    std::string cycles_text;
    for (int i = 0; i < 5; ++i) {
        const auto start = capture.cycles();
        ASSERT_TRUE(eventually_processing([&] { return capture.cycles() > start + 4; }, 5000ms));
        capture.arm();
        press(Qt::Key_Q);
        ASSERT_TRUE(eventually_processing(
            [&] { return capture.cycles_to_first_sound().has_value(); }, 5000ms));
        const long cycles = *capture.cycles_to_first_sound();
        cycles_text += std::to_string(cycles) + " ";
        EXPECT_LE(cycles, 2);
        // The effect is 512 frames: wait until it is over before the next press.
        ASSERT_TRUE(eventually_processing(
            [&] { return internals(*engine)._sfx_voice_count() == 0; }, 5000ms));
        const auto quiet = capture.cycles();
        ASSERT_TRUE(eventually_processing([&] { return capture.cycles() > quiet + 2; }, 5000ms));
    }
    RecordProperty("key_to_sound_cycles", cycles_text);
    std::printf("slot key to first sample, server cycles in between: %s\n", cycles_text.c_str());
}

}  // namespace
}  // namespace quorvel::test
