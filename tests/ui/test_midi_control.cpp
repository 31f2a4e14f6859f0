// MIDI controllers on the real window: the MIDI Controllers dialog driven by keys through the
// dialog seam while messages come in, and what mapped messages do once it is closed. The menu
// keys that open it are the accessibility audit's.
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>

#include "text_file.h"
#include "ui/capabilities/midi/midi_control.h"
#include "ui/capabilities/midi/midi_learn_dialog.h"
#include "ui/commands/menu_bar.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

using K = MidiMessage::Kind;

const MidiMessage PAD{K::note_on, 10, 36, 100};

QStringList rows(const QListWidget& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i) out << list.item(i)->text();
    return out;
}

// Picks a command with the arrow keys on the focused command list, as a user does.
void choose(WindowRig& rig, MidiLearnDialog& dialog, const QString& text) {
    QComboBox& list = *dialog.command_list();
    list.setFocus();
    rig.press(Qt::Key_Home);
    for (int i = 0; i < list.count() && list.currentText() != text; ++i) rig.press(Qt::Key_Down);
    ASSERT_EQ(list.currentText(), text);
}

// Space on the Learn button.
void learn(WindowRig& rig, MidiLearnDialog& dialog) {
    dialog.findChild<QPushButton*>(QStringLiteral("learn_button"))->setFocus();
    rig.press(Qt::Key_Space);
}

TEST(MidiDialog, LearnReplaceAndDeleteByKeysWhileMessagesAreSpoken) {
    WindowRig rig([](WindowRig& r) {
        r.slots_setting({{"q", write_tone(r.dir / "horn.wav").string()}});
    });
    MidiControl& midi = rig.window->capability<MidiControl>();
    rig.answers = {QMessageBox::No, QMessageBox::Yes};
    rig.dialogs.push_back([&](QDialog& d) {
        auto& dialog = static_cast<MidiLearnDialog&>(d);
        EXPECT_EQ(midi.open_dialog(), &dialog);
        EXPECT_EQ(rows(*dialog.mapping_list()), QStringList({"No mappings"}));

        // What a pad sends is spoken; nothing plays while the dialog is open.
        midi.take(PAD);
        midi.take({K::note_off, 10, 36, 0});
        midi.take({K::control_change, 1, 7, 20});
        EXPECT_EQ(rig.said, QStringList({"Note 36 on channel 10.", "Control 7 on channel 1."}));
        rig.said.clear();

        choose(rig, dialog, "Key Q");
        learn(rig, dialog);
        EXPECT_TRUE(dialog.learning());
        midi.take({K::note_off, 10, 36, 0});  // a note off is not a pad being hit
        midi.take(PAD);
        EXPECT_EQ(rows(*dialog.mapping_list()), QStringList({"Note 36, channel 10: Key Q"}));
        midi.take(PAD);

        // Learning a mapped pad for another command asks first: No keeps it, Yes replaces.
        choose(rig, dialog, "Stop All Sound Effects");
        learn(rig, dialog);
        midi.take(PAD);
        learn(rig, dialog);
        midi.take(PAD);
        EXPECT_EQ(rows(*dialog.mapping_list()),
                  QStringList({"Note 36, channel 10: Stop All Sound Effects"}));

        choose(rig, dialog, "Sound Effects Volume Up");
        learn(rig, dialog);
        midi.take({K::control_change, 1, 7, 90});
        choose(rig, dialog, "Key W");
        learn(rig, dialog);
        midi.take({K::program_change, 2, 5, 0});

        // Delete on the list removes the current mapping.
        dialog.mapping_list()->setFocus();
        dialog.mapping_list()->setCurrentRow(0);
        rig.press(Qt::Key_Delete);
        EXPECT_EQ(rows(*dialog.mapping_list()),
                  QStringList({"Control 7, channel 1: Sound Effects Volume Up",
                               "Program 5, channel 2: Key W"}));
        EXPECT_TRUE(rig.engine->playing_effects().empty());
        rig.press(Qt::Key_Escape);
        return dialog.result();
    });
    rig.window->commands().run(CommandId::midi_controllers);
    EXPECT_TRUE(rig.dialogs.empty());
    EXPECT_TRUE(rig.answers.empty());
    EXPECT_EQ(midi.open_dialog(), nullptr);
    EXPECT_EQ(rig.said, QStringList({
                            "Hit a pad or move a control for Key Q.",
                            "Note 36 on channel 10 assigned to Key Q.",
                            "Note 36 on channel 10: Key Q.",
                            "Hit a pad or move a control for Stop All Sound Effects.",
                            "Note 36 on channel 10 still runs Key Q.",
                            "Hit a pad or move a control for Stop All Sound Effects.",
                            "Note 36 on channel 10 assigned to Stop All Sound Effects.",
                            "Hit a pad or move a control for Sound Effects Volume Up.",
                            "Control 7 on channel 1 assigned to Sound Effects Volume Up.",
                            "Hit a pad or move a control for Key W.",
                            "Program 5 on channel 2 assigned to Key W.",
                            "Note 36, channel 10: Stop All Sound Effects removed.",
                        }));

    // Closing keeps what was changed, in the settings' own section.
    const Json stored = Json::parse(read_text(rig.config.path))["midi"]["mappings"];
    EXPECT_EQ(stored, midi.mappings().to_json());
    EXPECT_EQ(stored.size(), 2u);
}

TEST(MidiDialog, TheSettingsMenuOpensItAndAnUnchangedVisitWritesNothing) {
    WindowRig rig;
    QAction* item = rig.window->menus().action(CommandId::midi_controllers);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "MIDI Con&trollers...");
    bool opened = false;
    rig.dialogs.push_back([&](QDialog& d) {
        opened = dynamic_cast<MidiLearnDialog*>(&d) != nullptr;
        return int(QDialog::Rejected);
    });
    item->trigger();
    EXPECT_TRUE(opened);
    rig.window->shutdown();
    EXPECT_FALSE(Json::parse(read_text(rig.config.path)).contains("midi"));
}

// Mappings from an earlier run, acted on as their keys would be.
struct MappedRig : WindowRig {
    MappedRig()
        : WindowRig([](WindowRig& r) {
              r.slots_setting({{"q", write_tone(r.dir / "horn.wav", 2.0).string()}});
              MidiMappings map;
              map.set({MidiTrigger::Kind::note, 10, 36}, "key:q");
              map.set({MidiTrigger::Kind::control, 1, 7}, "Sound Effects Volume Down");
              map.set({MidiTrigger::Kind::control, 1, 8}, "Music Volume Up");
              map.set({MidiTrigger::Kind::control, 1, 64}, "Stop All Sound Effects");
              map.set({MidiTrigger::Kind::program, 1, 3}, "key:w");
              r.config.set(keys::midi::mappings, map.to_json());
          }) {
        wait_until_ready();
        said.clear();
    }
};

TEST(MidiControl, MappedMessagesRunTheirCommands) {
    MappedRig rig;
    ASSERT_EQ(rig.window->capability<MidiControl>().mappings().rows().size(), 5u);
    MidiControl& midi = rig.window->capability<MidiControl>();

    midi.take({K::note_on, 10, 36, 0});  // velocity 0: a note off
    midi.take({K::note_on, 11, 36, 100});
    EXPECT_TRUE(rig.engine->playing_effects().empty());
    midi.take(PAD);
    EXPECT_EQ(rig.engine->playing_effects(), std::vector<std::string>{"q"});

    // A button sending control changes acts when pressed, once while held.
    midi.take({K::control_change, 1, 64, 0});
    EXPECT_EQ(rig.engine->playing_effects().size(), 1u);
    midi.take({K::control_change, 1, 64, 127});
    midi.take(PAD);
    midi.take({K::control_change, 1, 64, 127});
    EXPECT_EQ(rig.engine->playing_effects().size(), 1u);  // the second press was the same hold
    midi.take({K::control_change, 1, 64, 0});
    midi.take({K::control_change, 1, 64, 100});
    EXPECT_TRUE(rig.engine->playing_effects().empty());

    midi.take({K::program_change, 1, 3, 0});
    EXPECT_EQ(rig.said, QStringList({"All sound effects stopped.", "All sound effects stopped.",
                                     "Key W is empty."}));
}

TEST(MidiControl, AKnobTakesOverSoftlySetsTheVolumeAndItsSpeechIsThrottled) {
    MappedRig rig;
    MidiControl& midi = rig.window->capability<MidiControl>();
    ASSERT_EQ(rig.engine->sfx_volume(), 80);
    struct Step {
        int value;
        int percent;
    };
    // A knob far from the level moves nothing (no jump from 80 to 8); once it reaches the level
    // it follows. The first value it sets is spoken at once; the ones within the quiet time only
    // set the level.
    const Step steps[] = {{10, 80}, {102, 80}, {127, 100}, {0, 0}, {64, 50}, {1, 1}, {100, 79}};
    for (const Step& s : steps) {
        midi.take({K::control_change, 1, 7, s.value});
        EXPECT_EQ(rig.engine->sfx_volume(), s.percent) << s.value;
    }
    EXPECT_EQ(rig.said, QStringList({"Sound Effects volume: 80 percent."}));
    // The latest value is spoken once the quiet time is over, and stored.
    ASSERT_TRUE(eventually_processing([&] { return rig.said.size() == 2; }));
    EXPECT_EQ(rig.said.back(), "Sound Effects volume: 79 percent.");
    EXPECT_EQ(rig.config.read(keys::sfx::volume, 0), 79);
    QTest::qWait(2 * MidiControl::VOLUME_SPEECH_MS);
    EXPECT_EQ(rig.said.size(), 2) << rig.said.join('\n').toStdString();

    // The level set from the keys in between: the knob takes over again only near it. A fast
    // turn that steps over the level counts as reaching it.
    rig.window->commands().run(CommandId::sfx_volume_down);
    midi.take({K::control_change, 1, 7, 127});  // turned up, away from 78
    EXPECT_EQ(rig.engine->sfx_volume(), 78);
    midi.take({K::control_change, 1, 8, 32});
    EXPECT_EQ(rig.engine->music_volume(), 80);
    midi.take({K::control_change, 1, 8, 120});
    EXPECT_EQ(rig.engine->music_volume(), 94);
}

// Hold to play: the pad plays its sound and letting it go runs the release's command.
TEST(MidiControl, AReleaseMappingActsWhenThePadIsLetGo) {
    MappedRig rig;
    MidiMappings map = rig.window->capability<MidiControl>().mappings();
    map.set({MidiTrigger::Kind::release, 10, 36}, "Stop All Sound Effects");
    rig.config.set(keys::midi::mappings, map.to_json());
    ASSERT_TRUE(eventually_processing(
        [&] { return rig.window->capability<MidiControl>().mappings().rows().size() == 6; }));
    MidiControl& midi = rig.window->capability<MidiControl>();
    midi.take({K::note_on, 10, 36, 100});
    ASSERT_EQ(rig.engine->playing_effects(), std::vector<std::string>{"q"});
    midi.take({K::note_off, 10, 36, 0});
    rig.pump();
    rig.pump();
    EXPECT_TRUE(rig.engine->playing_effects().empty());
}

TEST(MidiControl, MappingsStayWhenAProfileIsLoaded) {
    MappedRig rig;
    rig.config.save_profile("Club");
    rig.config.set(keys::midi::mappings, Json::array());
    ASSERT_TRUE(eventually_processing(
        [&] { return rig.window->capability<MidiControl>().mappings().rows().empty(); }));
    MidiMappings map;
    map.set({MidiTrigger::Kind::note, 1, 1}, "Emergency Stop");
    rig.config.set(keys::midi::mappings, map.to_json());
    ASSERT_TRUE(rig.config.load_profile("Club"));
    QTest::qWait(50);
    EXPECT_EQ(rig.window->capability<MidiControl>().mappings().rows(), map.rows());
}

}  // namespace
}  // namespace quorvel::test
