// The audio server goes away under the real window while a track plays. During the loss the
// performer opens Settings and applies a change, and presses F5, again and again, while the
// watch thread tries the device: the window speaks the loss and the return, and no action holds
// the interface thread for long.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <chrono>
#include <cstdio>

#include "jack_window_fixture.h"
#include "ui/commands/commands.h"
#include "ui/dialogs/settings_dialog.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The playback client of the ALSA plugin ("jack", the default device of the default system),
// "<program>.P.<number>"; only this process plays through the plugin on its private server.
const std::string ALSA_PLUGIN_CLIENT = "\\.P\\.[0-9]+:";
const QString LOST = "The audio output was lost. Quorvel will reconnect when it is back.";

using JackWindowDeviceLoss = JackWindowTest;

TEST_F(JackWindowDeviceLoss, ActionsDuringTheLossNeverHoldTheInterface) {
    ASSERT_NO_FATAL_FAILURE(open_window());
    engine->set_music_volume(100);
    ASSERT_EQ(
        engine->start_music(write_level_wav(dir / "song.wav", 2.0, 0.25f, 0.25f), {.loop = true}),
        std::nullopt);

    server->stop();
    ASSERT_TRUE(eventually_processing([&] { return said.contains(LOST); }, 10000ms));

    // Settings opened from its menu command, a ducking change applied, closed; then F5.
    int duck = 25;
    Clock::duration slowest{};
    int actions = 0;
    const auto timed = [&](const std::function<void()>& action) {
        const auto began = Clock::now();
        action();
        slowest = std::max(slowest, Clock::now() - began);
        ++actions;
    };
    window->seam().run = [&](QDialog& dialog) {
        auto* amount = dialog.findChild<QSpinBox*>("music/duck_amount");
        EXPECT_NE(amount, nullptr);
        if (amount) amount->setValue(duck);
        for (QAbstractButton* b : dynamic_cast<SettingsDialog&>(dialog).buttons()->buttons()) {
            if (b->text() == "Apply") timed([&] { QTest::mouseClick(b, Qt::LeftButton); });
        }
        return int(QDialog::Rejected);
    };
    window->focus_workspace(Region::music_list);
    // Building the dialog reads only the device list as last read, but on a loaded machine it
    // takes its own time: it is bounded apart from Apply and F5, which reach the device layer.
    Clock::duration slowest_opening{};
    // Past two tries of the watch thread, two seconds apart.
    const auto until = Clock::now() + 4500ms;
    while (Clock::now() < until) {
        duck = duck == 25 ? 30 : 25;
        const auto began = Clock::now();
        window->commands().run(CommandId::audio_settings);
        slowest_opening = std::max(slowest_opening, Clock::now() - began);
        timed([&] { press(Qt::Key_F5); });
        eventually_processing([] { return false; }, 50ms);
    }
    EXPECT_FALSE(engine->audio_ok());
    std::printf(
        "slowest of %d Apply and F5 presses during the loss: %.1f ms; slowest settings "
        "opening: %.1f ms\n",
        actions, ms(slowest), ms(slowest_opening));
    EXPECT_LT(slowest, 250ms);
    EXPECT_LT(slowest_opening, 2000ms);

    said.clear();
    ASSERT_TRUE(server->start()) << read_text(server->log_file());
    JackCapture capture("capture-after");
    ASSERT_TRUE(capture.ok());
    ASSERT_TRUE(capture.connect_from(ALSA_PLUGIN_CLIENT, 10s)) << capture.output_ports();
    EXPECT_TRUE(eventually_processing([&] { return said.contains("Audio ready."); }, 10000ms));
    const auto before = capture.sounding_cycles();
    EXPECT_TRUE(eventually_processing([&] { return capture.sounding_cycles() > before; }, 5000ms));
    EXPECT_FALSE(said.contains(LOST));
}

}  // namespace
}  // namespace quorvel::test
