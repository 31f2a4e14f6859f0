// The soundboard without a window: every failure sentence of a slot, the effects volume, the
// assign flows through the slot dialogs, the Assignments dialog, the reload. Through the real
// window: the slot keys, and a stalled disk that no interface call waits for.
#include <QListWidget>
#include <QPushButton>

#include "audio/engine/music_voice.h"
#include "audio/engine_test_access.h"
#include "controller_fixture.h"
#include "stalled_disk.h"
#include "ui/controllers/session.h"
#include "ui/controllers/soundboard.h"
#include "ui/dialogs/assignments_dialog.h"
#include "ui/dialogs/slot_conflict_dialog.h"
#include "ui/dialogs/slot_select_dialog.h"
#include "ui/panels/music_panel.h"
#include "ui/panels/sfx_panel.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

// The label is the lower-case key. The text has two lines, the key and then the sound's name or
// "Empty", as in "Key Q\nEmpty".
QString cell_text(ControllerRig& rig, const char* label) {
    return rig.sfx_panel.cell(label)->text();
}

TEST(Soundboard, ASlotPlaysOrSaysWhyNot) {
    struct Case {
        const char* name;
        // Handed to the rig's constructor to write the slot settings before the soundboard loads
        // them. It is empty where the slot should be too.
        std::function<void(ControllerRig&)> prepare;
        bool audio;
        QStringList said;
        // Effect voices in the engine after one trigger. It is 1 where the slot played and 0 for
        // every refusal.
        std::size_t voices;
    };
    const Case cases[] = {
        {"empty slot", {}, true, {"Key Q is empty."}, 0},
        {"loaded slot plays and says nothing",
         [](ControllerRig& r) {
             r.slots_setting({{"q", write_tone(r.dir / "horn.wav").string()}});
         },
         true,
         {},
         1},
        {"file deleted after loading",
         [](ControllerRig& r) {
             r.slots_setting({{"q", write_tone(r.dir / "horn.wav").string()}});
         },
         true,
         {},
         0},
        {"file that never decoded",
         [](ControllerRig& r) {
             r.slots_setting({{"q", write_junk(r.dir / "junk.wav").string()}});
         },
         true,
         {"Sound effect for Key Q is not loaded."},
         0},
        {"no audio device",
         [](ControllerRig& r) {
             r.slots_setting({{"q", write_tone(r.dir / "horn.wav").string()}});
         },
         false,
         {"Audio is not available."},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig(c.prepare, c.audio);
        QStringList expected = c.said;
        // This case needs a step after loading, and its sentence contains the path in the rig's
        // own folder, so neither can stand in the table.
        if (std::string(c.name) == "file deleted after loading") {
            std::filesystem::remove(rig.dir / "horn.wav");
            // Seen by the soundboard's own look at the disk, not by the trigger.
            ASSERT_TRUE(eventually_processing([&] { return rig.board->file_missing("q"); }));
            expected << "The sound file for Key Q is missing: " +
                            QString::fromStdString((rig.dir / "horn.wav").string());
        }
        rig.board->trigger("q");
        EXPECT_EQ(rig.said, expected);
        EXPECT_EQ(internals(*rig.engine)._sfx_voice_count(), c.voices);
    }
}

TEST(Soundboard, ShiftTriggersAndAHeldKeyDoesNotRetrigger) {
    WindowRig rig([](WindowRig& r) {
        r.slots_setting({{"q", write_tone(r.dir / "horn.wav").string()}});
    });
    rig.press(Qt::Key_Q, Qt::ShiftModifier);
    EXPECT_EQ(internals(*rig.engine)._sfx_voice_count(), 1u);
    for (int i = 0; i < 5; ++i) {
        // The last argument marks the event as an auto-repeat, which is what a held key sends.
        // Five of them must leave the count at the one voice started by the first press.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QString("q"), true);
        QApplication::sendEvent(QApplication::focusWidget(), &repeat);
    }
    EXPECT_EQ(internals(*rig.engine)._sfx_voice_count(), 1u);
    EXPECT_TRUE(rig.said.isEmpty());
}

TEST(Soundboard, EffectsVolumeStepsAreStoredAndSpokenAtTheLimitsToo) {
    // Starting at 0 puts the first step against the lower limit: -1 leaves 0 and is still spoken,
    // then +1 gives 1.
    ControllerRig rig([](ControllerRig& r) { r.config.set(keys::sfx::volume, 0); });
    rig.board->change_volume(-1);
    rig.board->change_volume(+1);
    EXPECT_EQ(rig.said, QStringList({"Sound Effects volume: 0 percent.",
                                     "Sound Effects volume: 1 percent."}));
    // A second Config reads the file from the disk, so this checks what was stored and not just
    // the value in memory.
    EXPECT_EQ(Config(rig.dir / "config.json").get(keys::sfx::volume), 1);
    EXPECT_EQ(rig.engine->sfx_volume(), 1);
}

// Answers for the seam.
std::function<int(QDialog&)> pick_slot(int key) {
    // The key is captured by value, because the answer runs long after pick_slot has returned.
    return [key](QDialog& d) {
        // The cast to a reference throws if another kind of dialog opens, so an answer given to
        // the wrong dialog fails the test instead of passing quietly.
        auto& select = dynamic_cast<SlotSelectDialog&>(d);
        // Pressing the slot's key both chooses it and closes the dialog, so the result can be read
        // straight after.
        QTest::keyClick(select.slot_list(), static_cast<Qt::Key>(key));
        return select.result();
    };
}
std::function<int(QDialog&)> cancel_dialog() {
    return [](QDialog& d) {
        QTest::keyClick(&d, Qt::Key_Escape);
        return d.result();
    };
}
std::function<int(QDialog&)> conflict_button(const char* text) {
    return [text](QDialog& d) {
        for (auto* button : d.findChildren<QPushButton*>()) {
            // The text must match exactly. If no button has it, nothing is clicked and the result
            // is that of a dialog nobody accepted.
            if (button->text() == text) button->click();
        }
        return d.result();
    };
}

TEST(Soundboard, AddingThreeFilesAsksThreeTimesAndACancelDoesNotStopTheRest) {
    ControllerRig rig;
    // "Gamma.mp3.wav" shows that just the last extension is taken off: the sound is called
    // "Gamma.mp3".
    const auto a = write_tone(rig.dir / "Alpha.wav"), b = write_tone(rig.dir / "Beta.wav"),
               c = write_tone(rig.dir / "Gamma.mp3.wav");
    // One entry is one visit to the file chooser, here with three files picked together.
    rig.file_choices.push_back(
        {QString::fromStdString(a), QString::fromStdString(b), QString::fromStdString(c)});
    // Answers are used up in order, one per file: Alpha goes to 1, Beta is cancelled, Gamma goes
    // to Z.
    rig.dialogs = {pick_slot(Qt::Key_1), cancel_dialog(), pick_slot(Qt::Key_Z)};
    rig.board->add_sound_effect();
    ASSERT_TRUE(rig.wait_for_loads());
    EXPECT_EQ(rig.said,
              QStringList({"Alpha assigned to Key 1.", "Sound effect assignment cancelled.",
                           "Gamma.mp3 assigned to Key Z."}));
    const Json slot_map = Config(rig.dir / "config.json").get(keys::sfx::slot_files);
    // The slots are stored under lower-case keys with the full path. Beta leaves no entry, not
    // even an empty one.
    EXPECT_EQ(slot_map, Json({{"1", a.string()}, {"z", c.string()}}));
    EXPECT_EQ(cell_text(rig, "z"), "Key Z\nGamma.mp3");
    EXPECT_EQ(rig.sfx_panel.cell("z")->accessibleName(), "Key Z \u2014 Gamma.mp3 \u2014 Assigned");
    EXPECT_EQ(rig.board->cache().size(), 2u);
    EXPECT_EQ(rig.config.get(keys::ui::last_media_dir), rig.dir.path().string());
    std::vector<std::string> lines = rig.log.tail();
    // Compared by its end, since a log line may carry something in front of the message.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.ends_with("Assigned " + a.string() + " to slot 1");
    }));
}

TEST(Soundboard, OccupiedSlotAsksAndEveryAnswerDoesWhatItSays) {
    struct Case {
        const char* name;
        // The answers in the order the dialogs open: the slot list, then the conflict question,
        // and after "Choose Another Slot" the slot list again.
        std::deque<std::function<int(QDialog&)>> dialogs;
        QString said;
        const char* q_file;  // which file slot q holds afterwards
    };
    // Not const, because the dialogs are moved out of each case into its rig.
    Case cases[] = {
        {"replace",
         {pick_slot(Qt::Key_Q), conflict_button("Replace")},
         "New assigned to Key Q.",
         "New.wav"},
        {"cancel button",
         {pick_slot(Qt::Key_Q), conflict_button("Cancel")},
         "Slot assignment cancelled.",
         "Old.wav"},
        {"escape",
         {pick_slot(Qt::Key_Q), cancel_dialog()},
         "Slot assignment cancelled.",
         "Old.wav"},
        {"another slot",
         {pick_slot(Qt::Key_Q), conflict_button("Choose Another Slot"), pick_slot(Qt::Key_W)},
         "New assigned to Key W.",
         "Old.wav"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerRig rig([](ControllerRig& r) {
            r.slots_setting({{"q", write_tone(r.dir / "Old.wav").string()}});
        });
        const auto fresh = write_tone(rig.dir / "New.wav");
        rig.dialogs = std::move(c.dialogs);
        rig.board->assign_sound_effect(fresh.string());
        EXPECT_EQ(rig.said.back(), c.said);
        // An answer left over would mean that an expected dialog did not open.
        EXPECT_TRUE(rig.dialogs.empty());
        // Slot q is checked in every case, so choosing W must also leave the old file in Q.
        EXPECT_EQ(rig.config.get(keys::sfx::slot_files)["q"], (rig.dir / c.q_file).string());
    }
}

TEST(Soundboard, TheSameFileInTheChosenSlotIsNotAssignedAgain) {
    ControllerRig rig([](ControllerRig& r) {
        r.slots_setting({{"q", write_tone(r.dir / "Horn.wav").string()}});
    });
    // One answer, for the slot list. The file is already in that slot, so no conflict question may
    // follow.
    rig.dialogs = {pick_slot(Qt::Key_Q)};
    // Another spelling of the same file.
    rig.board->assign_sound_effect((rig.dir / "." / "Horn.wav").string());
    EXPECT_EQ(rig.said, QStringList({"Key Q is already assigned to Horn."}));
}

TEST(Soundboard, AFileThatCannotBeDecodedIsStillAssignedAndSaysSoWhenPressed) {
    ControllerRig rig;
    const auto junk = write_junk(rig.dir / "Broken.wav");
    rig.dialogs = {pick_slot(Qt::Key_Q)};
    rig.board->assign_sound_effect(junk.string());
    // The assignment is said at once; the decoder's verdict when it comes.
    ASSERT_TRUE(rig.wait_for_loads());
    ASSERT_EQ(rig.said.size(), 2);
    EXPECT_EQ(rig.said[0], "Broken assigned to Key Q.");
    // The reason after the colon comes from the decoder, so just the start of the sentence is
    // compared.
    EXPECT_TRUE(rig.said[1].startsWith("Could not load Key Q: ")) << rig.said[1].toStdString();
    // The slot keeps its name after the failed load: the assignment stands, though there is no
    // sound to play.
    EXPECT_EQ(cell_text(rig, "q"), "Key Q\nBroken");
    rig.said.clear();
    rig.board->trigger("q");
    EXPECT_EQ(rig.said, QStringList({"Sound effect for Key Q is not loaded."}));
}

TEST(Soundboard, AnEffectPastTheMemoryLimitIsRefusedAndPointsToTheMusicLibrary) {
    ControllerRig rig;
    rig.config.set(keys::limits::effect_memory_mb, 1);
    // 4 s of stereo at 44100 Hz takes 1.35 MB decoded; 1 s takes 0.34 MB.
    const auto long_one = write_tone(rig.dir / "Long.wav", 4.0);
    // Decoded size is seconds x rate x 2 channels x 4 bytes. Long takes 4 x 44100 x 8 = 1,411,200
    // bytes, over the limit of 1,048,576; Short takes 352,800 and fits.
    const auto short_one = write_tone(rig.dir / "Short.wav", 1.0);
    rig.dialogs = {pick_slot(Qt::Key_Q), pick_slot(Qt::Key_W)};
    rig.board->assign_sound_effect(long_one.string());
    // Waiting here, before the next assignment, fixes the order of the sentences: the refusal of
    // Long comes before anything about Short.
    ASSERT_TRUE(rig.wait_for_loads());
    rig.board->assign_sound_effect(short_one.string());
    ASSERT_TRUE(rig.wait_for_loads());
    EXPECT_EQ(rig.said,
              QStringList({"Long assigned to Key Q.",
                           "Could not load Key Q: The sound is too long to keep in memory as an "
                           "effect (more than 1 MB). Add it to the music library, which plays "
                           "from the disk.",
                           "Short assigned to Key W."}));
    // The session restore decodes with the same limit.
    rig.board->load_all();
    ASSERT_TRUE(rig.wait_for_loads());
    EXPECT_EQ(rig.board->cache().size(), 1u);
    EXPECT_EQ(rig.board->cache().count("w"), 1u);
    // After a restore the refused slot reads "Empty", unlike a slot whose load failed right after
    // it was assigned, which keeps the name.
    EXPECT_EQ(cell_text(rig, "q"), "Key Q\nEmpty");
}

TEST(Soundboard, AssignmentsDialogClearsSlotsAndTheirSoundsWithOneSentence) {
    ControllerRig rig([](ControllerRig& r) {
        r.slots_setting({{"1", write_tone(r.dir / "One.wav").string()},
                         {"q", write_tone(r.dir / "Two.wav").string()},
                         {"m", write_tone(r.dir / "Three.wav").string()}});
    });
    ASSERT_EQ(rig.board->cache().size(), 3u);
    // One Yes for each of the two deletions, which ask before they clear a slot.
    rig.answers = {QMessageBox::Yes, QMessageBox::Yes};
    rig.dialogs.push_back([](QDialog& d) {
        auto& dialog = dynamic_cast<AssignmentsDialog&>(d);
        // Clearing slot 1 empties its row without removing it, so q is still found at row 10
        // afterwards.
        for (int row : {0, 10}) {  // slot_map 1 and q
            dialog.slot_list()->setCurrentRow(row);
            QTest::keyClick(dialog.slot_list(), Qt::Key_Delete);
        }
        QTest::keyClick(&dialog, Qt::Key_Escape);
        return dialog.result();
    });
    rig.board->show_assignments();
    // A sentence for each cleared slot, then a single one for the whole visit once the dialog has
    // closed.
    EXPECT_EQ(rig.said, QStringList({"Key 1 cleared.", "Key Q cleared.",
                                     "Sound effect assignments updated."}));
    EXPECT_EQ(Config(rig.dir / "config.json").get(keys::sfx::slot_files),
              Json({{"m", (rig.dir / "Three.wav").string()}}));
    // The decoded sounds go together with their slots, so just the one for m stays in memory.
    EXPECT_EQ(rig.board->cache().size(), 1u);
    EXPECT_EQ(cell_text(rig, "q"), "Key Q\nEmpty");
    EXPECT_EQ(cell_text(rig, "m"), "Key M\nThree");

    // A visit that changes nothing says nothing.
    rig.said.clear();
    rig.dialogs.push_back(cancel_dialog());
    rig.board->show_assignments();
    EXPECT_TRUE(rig.said.isEmpty());
}

TEST(Soundboard, ReloadDecodesAtTheEnginesNewRate) {
    ControllerRig rig([](ControllerRig& r) {
        r.slots_setting({{"q", write_tone(r.dir / "Horn.wav", 1.0, 44100).string()}});
    });
    // The starting point: 1.0 s at 44100 Hz is 44100 frames.
    ASSERT_EQ(rig.board->cache().at("q")->frames(), 44100u);
    rig.config.set(keys::audio::sample_rate, 48000);
    // The new rate takes effect with the restart, so the reload has to come after it; before, it
    // would decode for the old rate.
    ASSERT_TRUE(rig.engine->restart().ok);
    rig.board->reload_sound_effects();
    ASSERT_TRUE(rig.wait_for_loads());
    // One second of sound is one second at the new rate: same speed, same pitch.
    EXPECT_NEAR(static_cast<double>(rig.board->cache().at("q")->frames()), 48000.0, 64.0);
    EXPECT_TRUE(rig.said.isEmpty());
}

// The disk under one sound file hangs for ten seconds: its open, its reads and every look at
// whether it exists. Nothing the interface does waits for it: each of the calls below returns
// within 100 ms, and what does not need that file plays as usual meanwhile.
TEST(Soundboard, AStalledDiskHoldsUpNoInterfaceCall) {
    // Declared before the rig, so it is in place while the window starts up and is destroyed after
    // the window is gone.
    StalledDisk disk({FileAccess::open, FileAccess::read, FileAccess::check},
                     std::chrono::seconds(10));
    WindowRig rig([](WindowRig& r) {
        r.slots_setting({{"w", write_tone(r.dir / "Bell.wav").string()}});
        // The track named "stalled" and slot Q below use the same file, so one hanging file is met
        // by both the music and the effects.
        r.add_tracks({"One", "stalled"});
    });
    const std::string stalled = (rig.dir / "stalled.wav").string();
    Soundboard& board = rig.window->soundboard();
    std::vector<std::pair<const char*, std::chrono::steady_clock::duration>> calls;
    // Durations are gathered here and judged further down, once it is certain that the disk was
    // hanging during the calls.
    auto timed = [&](const char* what, const std::function<void()>& call) {
        const auto began = std::chrono::steady_clock::now();
        call();
        calls.emplace_back(what, std::chrono::steady_clock::now() - began);
    };

    // Assigned directly, without the slot dialog, so the time measured is that of the assignment
    // alone.
    timed("assigning the slot", [&] { board.assign_slot("q", stalled, "stalled"); });
    timed("its slot key", [&] { rig.press(Qt::Key_Q); });
    timed("another slot key", [&] { rig.press(Qt::Key_W); });
    // The assignment is spoken at once while the decoding is still stuck, so Q answers that it is
    // loading. W makes the single voice counted below.
    EXPECT_EQ(rig.said, QStringList({"stalled assigned to Key Q.", "Key Q is still loading."}));
    EXPECT_EQ(internals(*rig.engine)._sfx_voice_count(), 1u);

    rig.window->focus_workspace(Region::music_list);
    rig.said.clear();
    rig.window->music_panel().track_list()->setCurrentRow(0);
    timed("starting a track", [&] { rig.press(Qt::Key_Return); });
    EXPECT_EQ(rig.said, QStringList({"Playing: One."}));
    // Its reader opens its own file without waiting for the stalled one.
    auto one = std::dynamic_pointer_cast<MusicVoice>(internals(*rig.engine)._main_voice());
    ASSERT_TRUE(one);
    // Queued items show that the track's reader has delivered audio. Three seconds is well short
    // of the ten of the stall, so this cannot pass just because the disk came back.
    EXPECT_TRUE(
        eventually_processing([&] { return one->queued_items() > 0; }, std::chrono::seconds(3)));
    rig.window->music_panel().track_list()->setCurrentRow(1);
    timed("starting the stalled track", [&] { rig.press(Qt::Key_Return); });
    // The start is announced without waiting for the file to open.
    EXPECT_EQ(rig.said.back(), "Playing: stalled.");

    timed("reloading after an audio restart",
          [&] { rig.window->soundboard().reload_sound_effects(); });
    timed("restoring the session", [&] { rig.window->session().restore_session(); });
    // Without this the time limits below would prove nothing: the calls are quick anyway when no
    // access is stuck.
    EXPECT_GT(disk.stuck(), 0);  // all of it happened while the disk hung
    for (const auto& [what, took] : calls) {
        EXPECT_LT(took, std::chrono::milliseconds(100))
            << what << " took " << std::chrono::duration<double, std::milli>(took).count() << " ms";
    }

    // When the disk answers, the slot plays.
    disk.release();
    ASSERT_TRUE(rig.wait_for_loads());
    EXPECT_EQ(board.cache().count("q"), 1u);
    // Back to the effects region, as the focus was moved to the music list above.
    rig.window->focus_workspace(Region::sfx);
    rig.said.clear();
    rig.press(Qt::Key_Q);
    // The refusals of this slot name "Key Q", whether it is empty, loading, missing or not loaded,
    // so the absence of that text means it was not turned down.
    EXPECT_FALSE(rig.said.join('\n').contains("Key Q")) << rig.said.join('\n').toStdString();
    // The voice W started earlier, plus the one for Q.
    EXPECT_EQ(internals(*rig.engine)._sfx_voice_count(), 2u);
}

}  // namespace
}  // namespace quorvel::test
