// AAC and M4A sound effects in the real program: slots restored from the settings on the main
// window (offscreen platform), played by their keys and heard at the program's JACK ports.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sstream>

#include "aac_encoder.h"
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

// Two seconds of a 0.5 sine at 440 Hz on the left, silence on the right.
std::filesystem::path tone(const std::filesystem::path& path, AacContainer container, int rate) {
    const std::size_t frames = 2 * static_cast<std::size_t>(rate);
    std::vector<float> samples(2 * frames, 0.0f);
    for (std::size_t k = 0; k < frames; ++k)
        samples[2 * k] =
            static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * k / rate));
    EXPECT_EQ(write_aac(path, container, rate, 2, samples), "");
    return path;
}

template <typename Condition>
bool wait_processing(Condition condition, std::chrono::milliseconds timeout) {
    return wait_for(
        [&] {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            return condition();
        },
        timeout);
}

TEST(JackWindowAac, AacAndM4aSlotsPlayByTheirKeys) {
    TempDir dir;
    JackTestServer server(dir / "jackd.log");
    ASSERT_TRUE(server.start()) << read_text(server.log_file());

    Config config(dir / "config.json");
    config.set("audio", "host_api", "JACK Audio Connection Kit");
    config.set("audio", "output_device", "system");
    config.set("sfx", "slots",
               Json({{"q", tone(dir / "horn.aac", AacContainer::adts, 44100).string()},
                     {"w", tone(dir / "bell.m4a", AacContainer::m4a, 48000).string()}}));
    ActivityLog log(dir / "activity.log");
    MediaLibrary library(dir / "library.json");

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
        JackCapture capture("capture-window-aac");
        ASSERT_TRUE(capture.ok());
        ASSERT_TRUE(capture.connect_from(PORTAUDIO_CLIENT, 10s)) << capture.output_ports();
        ASSERT_TRUE(wait_processing([&] { return window.soundboard().loading() == 0; }, 10000ms));

        for (auto [slot, key] : {std::pair{"q", Qt::Key_Q}, std::pair{"w", Qt::Key_W}}) {
            SCOPED_TRACE(slot);
            // The session restore decoded the file into the slot.
            ASSERT_EQ(window.soundboard().cache().count(slot), 1u);
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window,
                            key);
            auto before = capture.sounding_cycles();
            ASSERT_TRUE(
                wait_processing([&] { return capture.sounding_cycles() > before + 20; }, 10000ms));
            // Past the tone's onset, which the codec smears into a few larger swings.
            capture.reset_peak();
            before = capture.sounding_cycles();
            ASSERT_TRUE(
                wait_processing([&] { return capture.sounding_cycles() > before + 20; }, 10000ms));
            // 0.5 at the default effects volume of 80, give or take the codec.
            EXPECT_NEAR(capture.channel_peak(0), 0.4f, 0.03f);
            EXPECT_LT(capture.channel_peak(1), 0.01f);
            engine->stop_all_sfx();
            ASSERT_TRUE(wait_processing([&] { return internals(*engine)._sfx_voice_count() == 0; },
                                        5000ms));
        }
        window._shutdown();
    }
    engine.reset();
    server.stop();
}

}  // namespace
}  // namespace quorvel::test
