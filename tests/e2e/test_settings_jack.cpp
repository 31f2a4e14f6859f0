// The settings dialog of the real window applying audio settings on a JACK server: a new buffer
// size reopens the streams and the program's ports carry sound again; after a new sample rate a
// slot plays at its own pitch, because the effects were decoded again at the new rate.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>

#include "audio/engine_test_access.h"
#include "jack_window_fixture.h"
#include "ui/controllers/soundboard.h"
#include "ui/dialogs/settings_dialog.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// An ALSA device that converts any rate to the server's, as a sound card's plug device does;
// PortAudio lists it from the .asoundrc of the HOME the test sets.
constexpr const char* RATE_DEVICE = "quorvel_rate";
constexpr double TONE_HZ = 1000.0;
constexpr int SERVER_RATE = 44100;

// A sine tone of `seconds` as a 44.1 kHz stereo WAV, on the channels asked for.
std::filesystem::path sine_effect(const std::filesystem::path& path, double seconds,
                                  bool left = true, bool right = true) {
    const auto frames = static_cast<std::size_t>(seconds * SERVER_RATE);
    write_wav(path, SERVER_RATE, 2, frames, [&](std::size_t i, int channel) {
        if (!(channel == 0 ? left : right)) return 0.0f;
        return static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * TONE_HZ *
                                                 static_cast<double>(i) / SERVER_RATE));
    });
    return path;
}

// From the rising zero crossings, placed between samples by linear interpolation. Counted from
// where the tone is loud, past the ripple a rate converter puts before its first samples.
double frequency(const std::vector<float>& samples, double rate) {
    std::size_t from = 1;
    while (from < samples.size() && std::fabs(samples[from - 1]) < 0.1f) ++from;
    std::vector<double> rising;
    for (std::size_t i = from; i < samples.size(); ++i) {
        const double a = samples[i - 1];
        const double b = samples[i];
        if (a < 0.0 && b >= 0.0) rising.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    if (rising.size() < 2) return 0.0;
    return static_cast<double>(rising.size() - 1) * rate / (rising.back() - rising.front());
}

class JackSettings : public JackWindowTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(JackWindowTest::SetUp());
        config.set(keys::sfx::slot_files,
                   Json({{"q", sine_effect(dir / "tone.wav", 1.0).string()}}));
    }

    // The window with its slot decoded.
    void open_window() {
        ASSERT_NO_FATAL_FAILURE(JackWindowTest::open_window());
        wait_for_effects();
        ASSERT_EQ(window->soundboard().cache().count("q"), 1u);
    }

    // Opens Settings on the Audio tab from the window's menu command, picks `entry` in the box of
    // `setting` and presses Apply.
    void apply_in_settings(const char* setting, const char* entry) {
        bool ran = false;
        window->seam().run = [&](QDialog& dialog) {
            auto* box = dialog.findChild<QComboBox*>(setting);
            EXPECT_NE(box, nullptr) << setting;
            if (!box) return int(QDialog::Rejected);
            box->setCurrentIndex(box->findText(entry));
            EXPECT_EQ(box->currentText(), entry);
            for (QAbstractButton* b : dynamic_cast<SettingsDialog&>(dialog).buttons()->buttons()) {
                if (b->text() == "Apply") QTest::mouseClick(b, Qt::LeftButton);
            }
            ran = true;
            return int(QDialog::Rejected);
        };
        said.clear();
        ASSERT_TRUE(window->commands().run(CommandId::audio_settings));
        ASSERT_TRUE(ran);
        EXPECT_EQ(said, QStringList({"Settings applied. Audio ready."}));
        wait_for_effects();  // decoded again at the new rate
    }

    // The effects are decoded on workers; the slot plays once they are in.
    void wait_for_effects() {
        ASSERT_TRUE(
            eventually_processing([&] { return window->soundboard().loading() == 0; }, 10000ms));
    }

    // Presses the slot's key and waits until `capture` has heard it.
    void press_slot(JackCapture& capture) {
        capture.arm();
        press(Qt::Key_Q);
        EXPECT_TRUE(eventually_processing(
            [&] { return capture.cycles_to_first_sound().has_value(); }, 5000ms))
            << "the slot was not heard";
    }

    // The effect survives a restart of the streams: the next sound is heard alone only once it
    // has ended.
    void wait_until_quiet() {
        EXPECT_TRUE(eventually_processing(
            [&] { return internals(*engine)._sfx_voice_count() == 0; }, 5000ms));
    }

    // The pitch the slot is heard at, from a fresh capture of `ports`.
    double heard_frequency(const std::string& ports) {
        JackCapture capture("capture-pitch");
        EXPECT_TRUE(capture.ok());
        EXPECT_TRUE(capture.connect_from(ports, 10s)) << capture.output_ports();
        capture.record(SERVER_RATE / 4);  // a quarter of a second of the one-second tone
        press_slot(capture);
        std::optional<std::vector<float>> samples;
        EXPECT_TRUE(eventually_processing(
            [&] { return (samples = capture.recording()).has_value(); }, 5000ms));
        wait_until_quiet();
        return samples ? frequency(*samples, SERVER_RATE) : 0.0;
    }

    // PortAudio's JACK devices open only at the server's rate; an ALSA plug device over the
    // server converts, as a sound card's own device would. Played at 44.1 kHz to begin with.
    void use_rate_device() {
        std::ofstream(dir / ".asoundrc") << "pcm." << RATE_DEVICE << " {\n"
                                         << "  type plug\n"
                                         << "  slave.pcm \"jack\"\n"
                                         << "  hint { show on description \"rate conversion\" }\n"
                                         << "}\n";
        // Read by ALSA when PortAudio starts it, for this test process only.
        ASSERT_EQ(setenv("HOME", dir.path().c_str(), 1), 0);
        config.set(keys::audio::host_api, "ALSA");
        config.set(keys::audio::output.name, RATE_DEVICE);
        config.set(keys::audio::sample_rate, 44100);
    }

    // The pitch of each channel as the ports carry it now, measured side by side.
    std::pair<double, double> frequencies_now(const std::string& ports) {
        JackCapture left("capture-left");
        JackCapture right("capture-right");
        EXPECT_TRUE(left.connect_from(ports, 10s)) << left.output_ports();
        EXPECT_TRUE(right.connect_from(ports, 10s)) << right.output_ports();
        left.record(SERVER_RATE / 4, 0);
        right.record(SERVER_RATE / 4, 1);
        std::optional<std::vector<float>> l;
        std::optional<std::vector<float>> r;
        EXPECT_TRUE(eventually_processing(
            [&] { return (l = left.recording()) && (r = right.recording()); }, 5000ms));
        return {l ? frequency(*l, SERVER_RATE) : 0.0, r ? frequency(*r, SERVER_RATE) : 0.0};
    }
};

TEST_F(JackSettings, ANewBufferSizeReopensTheStreamsAndThePortsCarrySoundAgain) {
    use_jack_system();
    open_window();
    {
        JackCapture before("capture-before");
        ASSERT_TRUE(before.connect_from(PORTAUDIO_CLIENT, 10s)) << before.output_ports();
        press_slot(before);
        wait_until_quiet();
    }
    apply_in_settings("audio/buffer_size", "512");
    EXPECT_EQ(engine->frames_per_block(), 512);
    EXPECT_EQ(config.get("audio", "buffer_size"), 512);

    JackCapture after("capture-after");
    ASSERT_TRUE(after.connect_from(PORTAUDIO_CLIENT, 10s)) << after.output_ports();
    press_slot(after);
    EXPECT_NEAR(after.peak(), 0.5 * 0.8, 0.05);  // the tone at the effects volume of 80 %
}

TEST_F(JackSettings, AfterANewSampleRateASlotPlaysAtItsOwnPitch) {
    use_rate_device();
    open_window();
    EXPECT_NEAR(heard_frequency(ALSA_JACK_CLIENT), TONE_HZ, 10.0);

    apply_in_settings("audio/sample_rate", "48000");
    EXPECT_EQ(engine->rate(), 48000);
    // Played at 48 kHz from a buffer decoded for 44.1 kHz, the tone would be heard at 1088 Hz.
    EXPECT_NEAR(heard_frequency(ALSA_JACK_CLIENT), TONE_HZ, 10.0);
}

// An effect (left) and a track (right) are sounding when a new sample rate is applied: both go on
// at their own pitch, from where they were, through the restart.
TEST_F(JackSettings, WhatSoundsAcrossANewSampleRateKeepsItsPitch) {
    use_rate_device();
    config.set(keys::sfx::slot_files,
               Json({{"q", sine_effect(dir / "bell.wav", 8.0, true, false).string()}}));
    open_window();
    ASSERT_EQ(engine->start_music(sine_effect(dir / "song.wav", 30.0, false, true)), std::nullopt);
    press(Qt::Key_Q);
    ASSERT_EQ(internals(*engine)._sfx_voice_count(), 1u);
    const auto [effect_before, track_before] = frequencies_now(ALSA_JACK_CLIENT);
    EXPECT_NEAR(effect_before, TONE_HZ, 10.0);
    EXPECT_NEAR(track_before, TONE_HZ, 10.0);
    const double track_at = engine->main_position();

    apply_in_settings("audio/sample_rate", "48000");
    ASSERT_EQ(engine->rate(), 48000);
    // The same effect voice and the same track, not new ones.
    ASSERT_EQ(internals(*engine)._sfx_voice_count(), 1u);
    ASSERT_TRUE(engine->is_playing());
    const auto [effect_after, track_after] = frequencies_now(ALSA_JACK_CLIENT);
    std::printf(
        "44.1 kHz: effect %.1f Hz, track %.1f Hz; after the change to 48 kHz: effect "
        "%.1f Hz, track %.1f Hz\n",
        effect_before, track_before, effect_after, track_after);
    // Left at the old rate they would be heard at 1088 Hz.
    EXPECT_NEAR(effect_after, TONE_HZ, 10.0);
    EXPECT_NEAR(track_after, TONE_HZ, 10.0);
    // The track went on from where it was, not from its start.
    EXPECT_GE(engine->main_position(), track_at);
}

}  // namespace
}  // namespace quorvel::test
