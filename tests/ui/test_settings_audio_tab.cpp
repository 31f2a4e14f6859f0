// The Audio tab: the sample rate and buffer size as stored, the audio systems and their device
// lists by direction, how a stored device name finds its listed one, the sentence a change of
// audio system says, and the diagnostics line.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <optional>

#include "settings_dialog_fixture.h"
#include "ui/dialogs/settings/audio_tab.h"
#include "ui/dialogs/settings/device_match.h"

namespace quorvel::test {
namespace {

// ---- the rate and the buffer size as stored ----

TEST(SettingsDialog, SampleRateAndBufferSizeShowTheFirstEntryForAnUnofferedNumber) {
    // One row per pair of stored values. A null rate or buffer means the key is not set at all,
    // which is a different case from storing a number the list lacks.
    struct Case {
        Json rate;
        Json buffer;
        QString rate_shown;
        QString buffer_shown;
    };
    // The buffer column separates two fallbacks. 300 is stored but not offered, so the box shows
    // the first entry, 128; with nothing stored it shows 256, the second entry. For the rate both
    // paths end at 44100. The last row mixes a rate that is not offered with a buffer size that
    // is, so one field falling back must not affect the other.
    const Case cases[] = {
        {48000, 512, "48000", "512"},
        {96000, 300, "44100", "128"},
        {nullptr, nullptr, "44100", "256"},  // nothing stored: the defaults
        {22050, 1024, "44100", "1024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate.dump() + " " + c.buffer.dump());
        // Each row gets a fresh window and configuration, so a value set for one row cannot leak
        // into the next.
        WindowRig rig([&](WindowRig& r) {
            if (!c.rate.is_null()) r.config.set(keys::audio::sample_rate, c.rate);
            if (!c.buffer.is_null()) r.config.set(keys::audio::buffer_size, c.buffer);
        });
        with_settings(rig, CommandId::settings_audio, [&](SettingsDialog& dialog) {
            auto* rate = control<QComboBox>(dialog, "audio/sample_rate");
            auto* buffer = control<QComboBox>(dialog, "audio/buffer_size");
            // A failed ASSERT returns only from this lambda, so the pointers below are not used
            // when null and the loop still runs the remaining rows.
            ASSERT_TRUE(rate && buffer);
            // The entries are the same for every row: a stored 96000 or 22050 is not added to the
            // list as an extra choice.
            EXPECT_EQ(entries(rate), QStringList({"44100", "48000"}));
            EXPECT_EQ(entries(buffer), QStringList({"128", "256", "512", "1024"}));
            EXPECT_EQ(rate->currentText(), c.rate_shown);
            EXPECT_EQ(buffer->currentText(), c.buffer_shown);
        });
    }
}

// ---- the audio system and device lists ----
TEST(SettingsDialog, DeviceListsShowTheSystemsDevicesByDirectionAndSelectTheStoredOnes) {
    WindowRig rig([](WindowRig& r) {
        long_names(*r.backend);
        r.config.set(keys::audio::host_api, "JACK Audio Connection Kit");
        r.config.set(keys::audio::output.name, "Focusrite Scarlett 2i2 USB Audio (hw:2,0)");
        r.config.set(keys::audio::monitor.name, "SYSTEM");  // case does not matter
        // This name is in neither system's list, so the input box has to fall back to System
        // default.
        r.config.set(keys::audio::input.name, "Unplugged Microphone");
    });
    with_settings(rig, CommandId::settings_audio, [&](SettingsDialog& dialog) {
        AudioTab& audio = dialog.audio_tab();
        EXPECT_EQ(entries(audio.host_api_box()),
                  QStringList({"ALSA", "JACK Audio Connection Kit"}));
        EXPECT_EQ(audio.host_api_box()->currentText(), "JACK Audio Connection Kit");
        // Box 0 is the output list, box 1 the monitor and box 2 the input, matching the three
        // names stored above. Only the output list has the Focusrite here, so under this system it
        // counts as output-only.
        EXPECT_EQ(entries(audio.device_box(0)),
                  QStringList({"System default", "Focusrite Scarlett 2i2 USB Audi", "system"}));
        EXPECT_EQ(entries(audio.device_box(2)), QStringList({"System default", "system"}));
        // The 41-character stored name finds its 31-character form.
        EXPECT_EQ(audio.device_box(0)->currentText(), "Focusrite Scarlett 2i2 USB Audi");
        EXPECT_EQ(audio.device_box(1)->currentText(), "system");
        EXPECT_EQ(audio.device_box(2)->currentText(), "System default");

        // Under ALSA the full name is listed; the microphone list has the input-only device.
        choose(audio.host_api_box(), "ALSA");
        EXPECT_EQ(entries(audio.device_box(0)),
                  QStringList({"System default", "Focusrite Scarlett 2i2 USB Audio (hw:2,0)",
                               "HDA Intel PCH: ALC3246 Analog (hw:0,0)"}));
        EXPECT_EQ(entries(audio.device_box(2)),
                  QStringList({"System default", "Focusrite Scarlett 2i2 USB Audio (hw:2,0)",
                               "HDA Intel PCH: ALC3246 Analog (hw:0,0)", "USB Mic (hw:3,0)"}));
        // The same stored name now matches in full, with no need for the 31-character form. The
        // stored monitor name SYSTEM has no counterpart under ALSA, so that box drops to System
        // default.
        EXPECT_EQ(audio.device_box(0)->currentText(), "Focusrite Scarlett 2i2 USB Audio (hw:2,0)");
        EXPECT_EQ(audio.device_box(1)->currentText(), "System default");
    });
}

TEST(SettingsDialog, DeviceNameMatchingRules) {
    const QString full40 = "Speakers (Realtek High Definition Audio)";  // 40 characters
    ASSERT_EQ(full40.size(), 40);
    // The first 31 characters, "Speakers (Realtek High Definiti", stand for a name that an audio
    // system has cut short.
    const QString cut31 = full40.left(31);
    struct Case {
        const char* name;
        QStringList listed;
        QString stored;
        // The index of the match in listed, or nullopt for no match. Index 0 is a valid result, so
        // the two must stay distinct.
        std::optional<qsizetype> expected;
    };
    // The rows fix three rules. Case and extra spaces are ignored. A name that begins the other
    // one matches in either direction, but only if the shorter has at least 20 characters: "USB
    // Audio Device" has 16, so it does not find "USB Audio Device (hw:1,0)". The list is searched
    // in order, so full40 at index 0 beats the exact cut31 at index 1.
    const Case cases[] = {
        {"exact", {"Line Out", "Headphones"}, "Headphones", 1},
        {"case and spacing", {"USB   Headset"}, "  usb headset ", 0},
        {"listed 31 of the stored 40", {"Line Out", cut31}, full40, 1},
        {"stored 31, listed 40", {full40}, cut31, 0},
        {"stored under 20 matches only an equal name",
         {"USB Audio Device (hw:1,0)"},
         "USB Audio Device",
         std::nullopt},
        {"listed under 20 is no prefix",
         {"USB Audio"},
         "USB Audio Device Extra Long",
         std::nullopt},
        {"listed of exactly 20 is a prefix",
         {"12345678901234567890"},
         "12345678901234567890 more",
         0},
        {"listed of 19 is not", {"1234567890123456789"}, "1234567890123456789 more", std::nullopt},
        {"the first match wins over a later exact one", {full40, cut31}, cut31, 0},
        {"nothing stored", {"Line Out"}, "", std::nullopt},
        {"white space only", {"Line Out"}, "   ", std::nullopt},
        {"not there", {"Line Out"}, "Headphones", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(match_device(c.listed, c.stored), c.expected) << c.name;
    }
}

TEST(SettingsDialog, ChangingTheAudioSystemSaysWhatItHasAndShowsTheStoredDevicesAgain) {
    WindowRig rig([](WindowRig& r) {
        r.config.set(keys::audio::output.name, "USB Headset: Audio (hw:1,0)");
    });
    with_settings(rig, CommandId::settings_audio, [&](SettingsDialog& dialog) {
        AudioTab& audio = dialog.audio_tab();
        // Filling the boxes while the dialog opens must not count as a change of audio system, so
        // nothing has been said yet.
        EXPECT_TRUE(rig.said.isEmpty()) << rig.said.join('|').toStdString();
        EXPECT_EQ(audio.host_api_box()->currentText(), "ALSA");  // nothing stored: the default
        EXPECT_EQ(audio.device_box(0)->currentText(), "USB Headset: Audio (hw:1,0)");
        // An edit in a list is not carried over a change of the audio system.
        audio.device_box(0)->setCurrentIndex(0);

        // The box is worked by keyboard here. ALSA is the first entry and JACK the second, so Down
        // then Up makes two changes and ends where it began.
        audio.host_api_box()->setFocus();
        QTest::keyClick(audio.host_api_box(), Qt::Key_Down);
        EXPECT_EQ(audio.host_api_box()->currentText(), "JACK Audio Connection Kit");
        QTest::keyClick(audio.host_api_box(), Qt::Key_Up);
        // One sentence per change, in order. Refilling the device lists adds none of its own.
        EXPECT_EQ(rig.said, QStringList({"JACK Audio Connection Kit: 1 output device, 1 input "
                                         "device.",
                                         "ALSA: 2 output devices, 2 input devices."}));
        // The box was set to System default before the round trip, but that edit was never
        // applied, so the refilled list selects the name still in the configuration.
        EXPECT_EQ(audio.device_box(0)->currentText(), "USB Headset: Audio (hw:1,0)");
    });
}

TEST(SettingsDialog, TheCountSentenceUsesTheSingularForExactlyOne) {
    WindowRig rig([](WindowRig& r) {
        // The fixture's own systems and devices are removed first, so the counts below come only
        // from the devices added here.
        r.backend->apis.clear();
        r.backend->device_list.clear();
        const int alsa = r.backend->add_host_api("ALSA");
        const int jack = r.backend->add_host_api("JACK Audio Connection Kit");
        // The last two numbers are output and input channels. A device counts in a direction when
        // its number there is above zero, so "system" counts in both: JACK has outputs system and
        // other, inputs system and capture.
        r.backend->add_device("card", alsa, 2, 0);  // no input under ALSA
        r.backend->add_device("system", jack, 2, 2);
        r.backend->add_device("other", jack, 2, 0);
        r.backend->add_device("capture", jack, 0, 2);
        // The card was added first and so has index 0; -1 says that ALSA has no default input.
        r.backend->set_api_defaults(alsa, 0, -1);
        r.backend->default_output = 0;
        // Starting on JACK makes both choices below real changes, so each produces a sentence.
        r.config.set(keys::audio::host_api, "JACK Audio Connection Kit");
    });
    with_settings(rig, CommandId::settings_audio, [&](SettingsDialog& dialog) {
        choose(dialog.audio_tab().host_api_box(), "ALSA");
        choose(dialog.audio_tab().host_api_box(), "JACK Audio Connection Kit");
    });
    // Zero takes the plural just as two does; only the single ALSA output is singular.
    EXPECT_EQ(rig.said, QStringList({"ALSA: 1 output device, 0 input devices.",
                                     "JACK Audio Connection Kit: 2 output devices, 2 input "
                                     "devices."}));
}

TEST(SettingsDialog, WithoutAnyDeviceEverySystemIsOfferedAndOnlySystemDefault) {
    WindowRig rig([](WindowRig& r) {
        r.backend->device_list.clear();
        // This stored name has no device behind it now. It must not appear in the list as an entry
        // of its own.
        r.config.set(keys::audio::output.name, "HDA Intel PCH: ALC3246 Analog (hw:0,0)");
    });
    with_settings(rig, CommandId::settings_audio, [&](SettingsDialog& dialog) {
        AudioTab& audio = dialog.audio_tab();
        // The systems come from the backend's list of systems, not from the devices, so both stay
        // although neither has a device.
        EXPECT_EQ(entries(audio.host_api_box()),
                  QStringList({"ALSA", "JACK Audio Connection Kit"}));
        for (std::size_t i = 0; i < AudioTab::DEVICE_LISTS; ++i) {
            EXPECT_EQ(entries(audio.device_box(i)), QStringList({"System default"}));
        }
    });
}

TEST(SettingsDialog, RefreshAudioDiagnosticsShowsTheEnginesLineNow) {
    WindowRig rig;
    with_settings(rig, CommandId::audio_diagnostics, [&](SettingsDialog& dialog) {
        auto* line = control<QLabel>(dialog, "diagnostics");
        ASSERT_NE(line, nullptr);
        // With no underruns or overruns yet, the line leaves the counters out altogether.
        EXPECT_EQ(line->text(),
                  "Output: HDA Intel PCH: ALC3246 Analog (hw:0,0), 44100 Hz, buffer 256");
        EXPECT_EQ(line->accessibleName(), "Audio diagnostics");
        // Two underruns since the dialog opened: the label still shows the opening line.
        rig.pump(STATUS_OUTPUT_UNDERFLOW);
        rig.pump(STATUS_OUTPUT_UNDERFLOW);
        EXPECT_EQ(line->text(),
                  "Output: HDA Intel PCH: ALC3246 Analog (hw:0,0), 44100 Hz, buffer 256");
        QTest::mouseClick(control<QPushButton>(dialog, "refresh_diagnostics"), Qt::LeftButton);
        // Both underruns came before the click and both are counted. Once one counter is above
        // zero the line shows the pair, so overruns appears with 0.
        EXPECT_EQ(line->text(),
                  "Output: HDA Intel PCH: ALC3246 Analog (hw:0,0), 44100 Hz, buffer 256, buffer "
                  "underruns 2, overruns 0");
        // The underruns themselves are not announced; the button press is the only thing said.
        EXPECT_EQ(rig.said, QStringList({"Audio diagnostics refreshed."}));
    });
}

}  // namespace
}  // namespace quorvel::test
