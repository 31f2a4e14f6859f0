// The audio server goes away under the real window while a track plays. During the loss the
// performer opens Settings and applies a change, and presses F5, again and again, while the
// watch thread tries the device: the window speaks the loss and the return, and no action holds
// the interface thread for long.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "audio/engine.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "core/media_library.h"
#include "jack_harness.h"
#include "temp_dir.h"
#include "ui/announcer.h"
#include "ui/commands.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/main_window.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The playback client of the ALSA plugin ("jack", the default device of the default system),
// "<program>.P.<number>"; only this process plays through the plugin on its private server.
const std::string ALSA_JACK_CLIENT = "\\.P\\.[0-9]+:";
const QString LOST = "The audio output was lost. Quorvel will reconnect when it is back.";

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::filesystem::path level_file(const std::filesystem::path& path, float level) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    const std::vector<float> samples(2 * 2 * 44100, level);
    sf_writef_float(file, samples.data(), 2 * 44100);
    sf_close(file);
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

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

TEST(JackWindowDeviceLoss, ActionsDuringTheLossNeverHoldTheInterface) {
    TempDir dir;
    JackTestServer server(dir / "jackd.log");
    ASSERT_TRUE(server.start()) << read_text(server.log_file());
    Config config(dir / "config.json");
    ActivityLog log(dir / "activity.log");
    MediaLibrary library(dir / "library.json");
    std::unique_ptr<AudioEngine> engine;
    // PortAudio lists the server's devices only once it answers (see the engine's e2e tests).
    ASSERT_TRUE(wait_for(
        [&] {
            engine.reset();
            engine = std::make_unique<AudioEngine>(config, &log);
            return engine->start().message == "Audio ready.";
        },
        30000ms));
    Announcer announcer;
    QStringList said;
    QObject::connect(&announcer, &Announcer::announced, [&](const QString& t) { said << t; });
    {
        MainWindow window(*engine, config, library, announcer, log);
        window.show();
        engine->set_music_volume(100);
        ASSERT_EQ(engine->start_music(level_file(dir / "song.wav", 0.25f), {.loop = true}),
                  std::nullopt);

        server.stop();
        ASSERT_TRUE(wait_processing([&] { return said.contains(LOST); }, 10000ms));

        // Settings opened from its menu command, a ducking change applied, closed; then F5.
        int duck = 25;
        window.seam().run = [&](QDialog& dialog) {
            auto* amount = dialog.findChild<QSpinBox*>("music/duck_amount");
            EXPECT_NE(amount, nullptr);
            if (amount) amount->setValue(duck);
            for (QAbstractButton* b : dynamic_cast<SettingsDialog&>(dialog).buttons()->buttons()) {
                if (b->text() == "Apply") QTest::mouseClick(b, Qt::LeftButton);
            }
            return int(QDialog::Rejected);
        };
        window._focus_workspace(Region::music_list);
        Clock::duration slowest{};
        int actions = 0;
        const auto timed = [&](const std::function<void()>& action) {
            const auto began = Clock::now();
            action();
            slowest = std::max(slowest, Clock::now() - began);
            ++actions;
        };
        // Past two tries of the watch thread, two seconds apart.
        const auto until = Clock::now() + 4500ms;
        while (Clock::now() < until) {
            duck = duck == 25 ? 30 : 25;
            timed([&] { window.commands().run(CommandId::audio_settings); });
            timed([&] {
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &window,
                                Qt::Key_F5);
            });
            wait_processing([] { return false; }, 50ms);
        }
        EXPECT_FALSE(engine->audio_ok());
        std::printf("slowest of %d interface actions during the loss: %.1f ms\n", actions,
                    ms(slowest));
        EXPECT_LT(slowest, 250ms);

        said.clear();
        ASSERT_TRUE(server.start()) << read_text(server.log_file());
        JackCapture capture("capture-after");
        ASSERT_TRUE(capture.ok());
        ASSERT_TRUE(capture.connect_from(ALSA_JACK_CLIENT, 10s)) << capture.output_ports();
        EXPECT_TRUE(wait_processing([&] { return said.contains("Audio ready."); }, 10000ms));
        const auto before = capture.sounding_cycles();
        EXPECT_TRUE(wait_processing([&] { return capture.sounding_cycles() > before; }, 5000ms));
        EXPECT_FALSE(said.contains(LOST));
        window._shutdown();
    }
    engine.reset();
    server.stop();
}

}  // namespace
}  // namespace quorvel::test
