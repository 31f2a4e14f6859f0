// Key to sound through the real window: a slot key pressed on the main window (offscreen
// platform) reaches the program's JACK output ports within two server cycles, as the engine's own
// trigger does.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QApplication>
#include <QTest>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "audio/engine.h"
#include "audio/engine_test_access.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "core/media_library.h"
#include "jack_harness.h"
#include "temp_dir.h"
#include "ui/announcer.h"
#include "ui/main_window.h"
#include "ui/soundboard.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

const std::string PORTAUDIO_CLIENT = "^PortAudio[^:]*:";

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::filesystem::path short_effect(const std::filesystem::path& path) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    std::vector<float> samples(2 * 512, 0.5f);
    sf_writef_float(file, samples.data(), 512);
    sf_close(file);
    return path;
}

// Lets the window's timers and the engine's event drain run while waiting.
template <typename Condition>
bool wait_processing(Condition condition, std::chrono::milliseconds timeout) {
    return wait_for(
        [&] {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            return condition();
        },
        timeout);
}

TEST(JackWindow, SlotKeyIsHeardWithinTwoServerCycles) {
    TempDir dir;
    JackTestServer server(dir / "jackd.log");
    ASSERT_TRUE(server.start()) << read_text(server.log_file());

    Config config(dir / "config.json");
    config.set("audio", "host_api", "JACK Audio Connection Kit");
    config.set("audio", "output_device", "system");
    config.set("sfx", "slots", Json({{"q", short_effect(dir / "blip.wav").string()}}));
    ActivityLog log(dir / "activity.log");
    MediaLibrary library(dir / "library.json");

    // PortAudio lists the server's device only once it answers (see the engine's e2e tests).
    std::unique_ptr<AudioEngine> engine;
    ASSERT_TRUE(wait_for(
        [&] {
            engine.reset();
            engine = std::make_unique<AudioEngine>(config, &log);
            return engine->start().message == "Audio ready.";
        },
        30000ms));

    Announcer announcer;
    {
        MainWindow window(*engine, config, library, announcer, log);
        window.show();
        // The session restore decodes the slot on a worker.
        ASSERT_TRUE(wait_processing([&] { return window.soundboard().loading() == 0; }, 10000ms));
        ASSERT_EQ(window.soundboard().cache().count("q"), 1u);

        JackCapture capture("capture-window");
        ASSERT_TRUE(capture.ok());
        ASSERT_TRUE(capture.connect_from(PORTAUDIO_CLIENT, 10s)) << capture.output_ports();

        std::string cycles_text;
        for (int i = 0; i < 5; ++i) {
            const auto start = capture.cycles();
            ASSERT_TRUE(wait_processing([&] { return capture.cycles() > start + 4; }, 5000ms));
            capture.arm();
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window,
                            Qt::Key_Q);
            ASSERT_TRUE(wait_processing([&] { return capture.cycles_to_first_sound().has_value(); },
                                        5000ms));
            const long cycles = *capture.cycles_to_first_sound();
            cycles_text += std::to_string(cycles) + " ";
            EXPECT_LE(cycles, 2);
            // The effect is 512 frames: wait until it is over before the next press.
            ASSERT_TRUE(wait_processing([&] { return internals(*engine)._sfx_voice_count() == 0; },
                                        5000ms));
            const auto quiet = capture.cycles();
            ASSERT_TRUE(wait_processing([&] { return capture.cycles() > quiet + 2; }, 5000ms));
        }
        RecordProperty("key_to_sound_cycles", cycles_text);
        std::printf("slot key to first sample, server cycles in between: %s\n",
                    cycles_text.c_str());
        window._shutdown();
    }
    engine.reset();
    server.stop();
}

}  // namespace
}  // namespace quorvel::test
