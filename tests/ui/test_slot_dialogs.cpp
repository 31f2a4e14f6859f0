/*
 * Drives three dialogs with key presses and clicks: one picks a sound effect slot, one asks what
 * to do with a slot already taken, and one lists and clears assignments. Each test builds its
 * announcer first, hands it to the dialog, and shows the dialog without a modal loop, so the
 * result, the choice and the map can be read after it closes. Keys go to whichever widget has the
 * focus, so a dialog must be open before a key is pressed. Rows are found by the position of their
 * label in SLOT_KEYS, which the lists must follow exactly.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <vector>

#include "core/hotkeys.h"
#include "temp_dir.h"
#include "ui/announcer.h"
#include "ui/dialogs/assignments_dialog.h"
#include "ui/dialogs/slot_conflict_dialog.h"
#include "ui/dialogs/slot_select_dialog.h"

using quorvel::Announcer;
using quorvel::AssignmentsDialog;
using quorvel::Json;
using quorvel::SLOT_KEYS;
using quorvel::SlotConflictChoice;
using quorvel::SlotConflictDialog;
using quorvel::SlotSelectDialog;

namespace {

// Assigned, empty and malformed entries, deliberately not in slot order.
const Json& slot_map() {
    // Built once and shared as const, so tests can compare a dialog's map with it afterwards to
    // show that nothing was changed. The entries vary on purpose: a name with two dots, one
    // without an extension, and three values that count as empty.
    static const Json map = Json::parse(R"({
        "z": "/sfx/air horn.wav",
        "1": "/sfx/intro.final.wav",
        "q": "/sfx/Crowd Cheer.flac",
        "t": "loops/laser",
        "w": "",
        "e": null,
        "r": 42
    })");
    return map;
}

// The row number is the label's index in SLOT_KEYS: the ten digits come first, so "q" is row 10
// and "m" is row 35. A label that is not a slot gives 36, one past the last row, where the list
// has no item.
int row_of(std::string_view label) {
    return static_cast<int>(std::find(SLOT_KEYS.begin(), SLOT_KEYS.end(), label) -
                            SLOT_KEYS.begin());
}

// Everything the dialogs said, in order.
struct Spoken {
    Announcer announcer;
    // The spy connects to the announcer as it is constructed, so the announcer has to be declared
    // before it.
    QSignalSpy spy{&announcer, &Announcer::announced};
    // Covers everything since construction or since the spy was last cleared. Tests that reuse one
    // dialog clear the spy between steps.
    QStringList said() const {
        QStringList out;
        for (const auto& args : spy) out << args.at(0).toString();
        return out;
    }
};

// Shows the dialog the way a modal run does and waits until it has the keyboard.
void open(QDialog& dialog) {
    // show() returns at once where exec() would block, which lets the test send keys itself and
    // inspect the dialog after it closes.
    dialog.show();
    // Activation arrives through the event loop. Without the wait there may be no focus widget yet
    // and press would fail. A failed assertion here leaves this helper, not the calling test.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

// Types a key into whichever widget has the focus, as the keyboard would.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Looked up again for each key, so a Tab sent by one call decides where the next call's key
    // lands.
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
}

// Finds a widget by object name at any depth below the parent. A miss is recorded as a failure
// with the name, and null is still returned to the caller.
template <typename W>
W* child(const QWidget& parent, const char* name) {
    W* found = parent.findChild<W*>(QString::fromUtf8(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Works in two passes: chosen rows are compared in full to pin how the name is derived, then every
// row is checked for its key label and its accessible text.
void expect_rows(const QListWidget& list) {
    struct Row {
        const char* label;
        const char* text;
    };
    // The name is the path without its folder and its last extension: "/sfx/intro.final.wav" gives
    // "intro.final", and "loops/laser" gives "laser". A value that is not a non-empty string reads
    // as Empty.
    const Row rows[] = {
        {"1", "Key 1 — intro.final — Assigned"},  // only the last extension goes
        {"q", "Key Q — Crowd Cheer — Assigned"},
        {"t", "Key T — laser — Assigned"},  // no extension at all
        {"z", "Key Z — air horn — Assigned"},
        {"w", "Key W — Empty."},  // empty path
        {"e", "Key E — Empty."},  // null
        {"r", "Key R — Empty."},  // not a text
        {"0", "Key 0 — Empty."},  // no entry; 0 comes after 9
        {"m", "Key M — Empty."},
    };
    // Ten digits and 26 letters make 36. This must stop the helper on a mismatch, because item()
    // returns null for a row that does not exist.
    ASSERT_EQ(list.count(), 36);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(list.item(row_of(row.label))->text(), QString::fromUtf8(row.text));
    }
    for (int i = 0; i < list.count(); ++i) {
        const QListWidgetItem* item = list.item(i);
        // The label is stored in lower case and shown in upper case: "q" must start its row with
        // "Key Q — ". This pass is what fixes the order of all the rows.
        const QString key =
            QStringLiteral("Key %1 — ").arg(QString::fromUtf8(SLOT_KEYS[i].data(), 1).toUpper());
        EXPECT_TRUE(item->text().startsWith(key)) << i << ": " << item->text().toStdString();
        // The accessible text is a separate item role, so code that changes a row must set both,
        // or a screen reader would read the old state.
        EXPECT_EQ(item->data(Qt::AccessibleTextRole).toString(), item->text()) << i;
    }
}

}  // namespace

// ---------------------------------------------------------------- rows of both list dialogs

TEST(SlotRows, BothListsShowEverySlotInKeyboardOrder) {
    // Neither dialog is opened here: the rows have to be complete once the constructor returns.
    Spoken s;
    SlotSelectDialog select(slot_map(), s.announcer);
    AssignmentsDialog assignments(slot_map(), s.announcer);
    {
        SCOPED_TRACE("select");
        expect_rows(*select.slot_list());
    }
    {
        SCOPED_TRACE("assignments");
        expect_rows(*assignments.slot_list());
    }
}

// Null, an array and a plain string must all be accepted as a map without entries. The list still
// has its 36 rows, so a damaged setting does not make slots unreachable.
TEST(SlotRows, AMapThatIsNotAnObjectShowsEverySlotEmpty) {
    Spoken s;
    for (const Json& map : {Json(), Json::array({"/sfx/a.wav"}), Json("/sfx/a.wav")}) {
        SCOPED_TRACE(map.dump());
        SlotSelectDialog dialog(map, s.announcer);
        ASSERT_EQ(dialog.slot_list()->count(), 36);
        for (int i = 0; i < 36; ++i) {
            EXPECT_TRUE(dialog.slot_list()->item(i)->text().endsWith(QStringLiteral(" — Empty.")));
        }
    }
}

// ---------------------------------------------------------------- SlotSelectDialog

TEST(SlotSelectDialog, TextsAndInitialFocus) {
    Spoken s;
    SlotSelectDialog dialog(slot_map(), s.announcer);
    open(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Select a Sound Effect Slot");
    EXPECT_EQ(child<QLabel>(dialog, "instructions")->text(),
              "Choose a slot for this sound effect. Press a slot key directly, or use Arrow keys "
              "to browse the list and press Enter to select.");
    EXPECT_TRUE(child<QLabel>(dialog, "instructions")->wordWrap());
    EXPECT_EQ(dialog.slot_list()->accessibleName(), "Sound effect slots");
    EXPECT_EQ(child<QPushButton>(dialog, "select_button")->text(), "Select");
    EXPECT_EQ(child<QPushButton>(dialog, "cancel_button")->text(), "Cancel");
    // The focus starts on the list, so the arrow keys browse it without a Tab first.
    EXPECT_EQ(QApplication::focusWidget(), dialog.slot_list());
}

// A slot key accepts the dialog by itself, without Enter, and Ctrl, Shift, Alt and keypad
// modifiers do not change which slot it means. It also works while a button has the focus.
TEST(SlotSelectDialog, ASlotKeyPicksAtOnceWhateverRowIsHighlighted) {
    struct Case {
        const char* name;
        int highlighted_row;
        bool focus_on_button;  // Tab moves the focus off the list first
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* chosen;
    };
    // Each case highlights a row other than the expected slot, so taking the current row by
    // mistake would show: in the first case row 0 would give "1" instead of "z". The K case
    // matters because all rows begin with "Key", so the list's own search would swallow that key.
    const Case cases[] = {
        {"Z over slot 1", 0, false, Qt::Key_Z, Qt::NoModifier, "z"},
        {"Ctrl+Z over slot 1", 0, false, Qt::Key_Z, Qt::ControlModifier, "z"},
        {"Shift+Z over slot 1", 0, false, Qt::Key_Z, Qt::ShiftModifier, "z"},
        {"0 over slot M", 35, false, Qt::Key_0, Qt::NoModifier, "0"},
        {"K, which the rows' own type-ahead would match", 3, false, Qt::Key_K, Qt::NoModifier, "k"},
        {"keypad 5", 20, false, Qt::Key_5, Qt::KeypadModifier, "5"},
        {"Alt+Q", 0, false, Qt::Key_Q, Qt::AltModifier, "q"},
        {"M with the focus on Select", 0, true, Qt::Key_M, Qt::NoModifier, "m"},
        {"Ctrl+1 with the focus on Select", 12, true, Qt::Key_1, Qt::ControlModifier, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spoken s;
        SlotSelectDialog dialog(slot_map(), s.announcer);
        dialog.slot_list()->setCurrentRow(c.highlighted_row);
        open(dialog);
        if (c.focus_on_button) {
            press(Qt::Key_Tab);
            // Confirms that one Tab leads from the list to Select. If the tab order changed, the
            // key below would be sent from the wrong widget and the case would prove nothing.
            ASSERT_EQ(QApplication::focusWidget(), child<QPushButton>(dialog, "select_button"));
        }
        press(c.key, c.modifiers);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.chosen, std::optional<std::string>(c.chosen));
        // The dialog itself stays silent on a pick. The result is passed on through chosen alone.
        EXPECT_TRUE(s.said().isEmpty()) << s.said().join('|').toStdString();
    }
}

// Opening makes the first row current, so Enter at once gives "1" and two steps down give "3". End
// goes to row 35, and six steps up from there reach row 29, which is slot z.
TEST(SlotSelectDialog, ArrowsBrowseAndEnterSelects) {
    struct Case {
        const char* name;
        std::vector<Qt::Key> keys;
        const char* chosen;
    };
    const Case cases[] = {
        {"Enter at once takes the first row", {Qt::Key_Return}, "1"},
        {"two rows down", {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, "3"},
        {"down and up again", {Qt::Key_Down, Qt::Key_Up, Qt::Key_Return}, "1"},
        {"End and keypad Enter", {Qt::Key_End, Qt::Key_Enter}, "m"},
        {"End then up to slot Z",
         {Qt::Key_End, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up,
          Qt::Key_Return},
         "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spoken s;
        SlotSelectDialog dialog(slot_map(), s.announcer);
        open(dialog);
        for (Qt::Key key : c.keys) press(key);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.chosen, std::optional<std::string>(c.chosen));
    }
}

// With no current row, Select must neither accept with an empty choice nor close the dialog.
TEST(SlotSelectDialog, SelectWithoutACurrentRowLeavesTheDialogOpen) {
    for (bool by_mouse : {false, true}) {
        SCOPED_TRACE(by_mouse ? "Select clicked" : "Enter");
        Spoken s;
        SlotSelectDialog dialog(slot_map(), s.announcer);
        open(dialog);
        // Cleared after opening, since an open dialog already has its first row current.
        dialog.slot_list()->setCurrentRow(-1);
        if (by_mouse) {
            QTest::mouseClick(child<QPushButton>(dialog, "select_button"), Qt::LeftButton);
        } else {
            press(Qt::Key_Return);
        }
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.chosen.has_value());
        // Still usable afterwards.
        press(Qt::Key_W);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.chosen, std::optional<std::string>("w"));
    }
}

TEST(SlotSelectDialog, CancelAndEscapeRejectWithNothingChosen) {
    for (bool by_mouse : {false, true}) {
        SCOPED_TRACE(by_mouse ? "Cancel clicked" : "Escape");
        Spoken s;
        SlotSelectDialog dialog(slot_map(), s.announcer);
        open(dialog);
        // Moves the highlight first, to show that browsing alone never counts as choosing.
        press(Qt::Key_Down);
        if (by_mouse) {
            QTest::mouseClick(child<QPushButton>(dialog, "cancel_button"), Qt::LeftButton);
        } else {
            press(Qt::Key_Escape);
        }
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.chosen.has_value());
        EXPECT_TRUE(s.said().isEmpty());
    }
}

// These keys stand for no slot. Space and Delete are included because a list or a dialog could
// easily give them a meaning, and here they must have none.
TEST(SlotSelectDialog, OtherKeysChooseNothing) {
    Spoken s;
    SlotSelectDialog dialog(slot_map(), s.announcer);
    open(dialog);
    for (Qt::Key key : {Qt::Key_Comma, Qt::Key_Period, Qt::Key_Minus, Qt::Key_Space, Qt::Key_F1,
                        Qt::Key_Semicolon, Qt::Key_Delete}) {
        // One dialog serves the whole loop: it must still be open after each key, or the next key
        // would have no widget to go to.
        press(key);
        EXPECT_TRUE(dialog.isVisible()) << key;
        EXPECT_FALSE(dialog.chosen.has_value()) << key;
    }
}

// ---------------------------------------------------------------- SlotConflictDialog

TEST(SlotConflictDialog, TextsAndButtonsInOrder) {
    // The slot is passed as "q" but named "Key Q" in the sentence. The name of the assigned sound
    // is used as given.
    Spoken s;
    SlotConflictDialog dialog("q", QStringLiteral("Air Horn"), s.announcer);
    open(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Slot Already Assigned");
    auto* message = child<QLabel>(dialog, "message");
    EXPECT_EQ(message->text(),
              "Key Q is already assigned to Air Horn. You can replace it, choose another slot, "
              "or cancel.");
    EXPECT_TRUE(message->wordWrap());
    auto* replace = child<QPushButton>(dialog, "replace_button");
    auto* another = child<QPushButton>(dialog, "another_button");
    auto* cancel = child<QPushButton>(dialog, "cancel_button");
    EXPECT_EQ(replace->text(), "Replace");
    EXPECT_EQ(another->text(), "Choose Another Slot");
    EXPECT_EQ(cancel->text(), "Cancel");
    // Positions are meaningful only after the dialog has been shown and laid out. Together these
    // checks put the three buttons in one row, from left to right.
    EXPECT_LT(replace->geometry().right(), another->geometry().left());
    EXPECT_LT(another->geometry().right(), cancel->geometry().left());
    EXPECT_EQ(replace->y(), cancel->y());
    // Starting on the middle button means that Enter or Space pressed at once does not replace the
    // assignment.
    EXPECT_EQ(QApplication::focusWidget(), another);
}

// Enter answers "another" even when Replace has the focus, while Space presses the focused button.
// From the starting button, Shift+Tab leads to Replace and Tab to Cancel.
TEST(SlotConflictDialog, KeyboardAnswers) {
    struct Case {
        const char* name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        SlotConflictChoice choice;
    };
    const Case cases[] = {
        {"Enter at once", {{Qt::Key_Return, Qt::NoModifier}}, SlotConflictChoice::another},
        {"keypad Enter at once",
         {{Qt::Key_Enter, Qt::KeypadModifier}},
         SlotConflictChoice::another},
        {"Space at once", {{Qt::Key_Space, Qt::NoModifier}}, SlotConflictChoice::another},
        {"Enter with the focus on Replace",
         {{Qt::Key_Tab, Qt::ShiftModifier}, {Qt::Key_Return, Qt::NoModifier}},
         SlotConflictChoice::another},
        {"Space on Replace",
         {{Qt::Key_Tab, Qt::ShiftModifier}, {Qt::Key_Space, Qt::NoModifier}},
         SlotConflictChoice::replace},
        {"Space on Cancel",
         {{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier}},
         SlotConflictChoice::cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spoken s;
        SlotConflictDialog dialog("q", QStringLiteral("Air Horn"), s.announcer);
        open(dialog);
        for (auto [key, modifiers] : c.keys) press(key, modifiers);
        EXPECT_FALSE(dialog.isVisible());
        // Cancel accepts the dialog too, so the result code cannot tell the answers apart. A
        // caller has to read choice.
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.choice, c.choice);
        EXPECT_TRUE(s.said().isEmpty());
    }
}

TEST(SlotConflictDialog, EveryButtonAcceptsWithItsChoice) {
    const std::pair<const char*, SlotConflictChoice> cases[] = {
        {"replace_button", SlotConflictChoice::replace},
        {"another_button", SlotConflictChoice::another},
        {"cancel_button", SlotConflictChoice::cancel},
    };
    for (auto [name, choice] : cases) {
        SCOPED_TRACE(name);
        Spoken s;
        SlotConflictDialog dialog("5", QStringLiteral("Laser"), s.announcer);
        open(dialog);
        QTest::mouseClick(child<QPushButton>(dialog, name), Qt::LeftButton);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.choice, choice);
    }
}

// Escape is the one tested way out that leaves choice empty, so a caller must handle a missing
// value besides the explicit cancel.
TEST(SlotConflictDialog, EscapeRejectsWithNoChoice) {
    Spoken s;
    SlotConflictDialog dialog("q", QStringLiteral("Air Horn"), s.announcer);
    open(dialog);
    press(Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.choice.has_value());
}

// ---------------------------------------------------------------- AssignmentsDialog

namespace {

// One visit to the dialog, with the Yes/No question answered by the test.
struct Visit {
    struct Question {
        QWidget* parent;
        QString title, text;
    };

    // Replaces the dialog's question with a recorder, so no message box waits for a click. The
    // answer is read when the question is asked, so a test may change it after construction. The
    // callback keeps a pointer to this Visit, which must therefore stay where it was built.
    explicit Visit(const Json& map = slot_map()) : dialog(map, spoken.announcer) {
        dialog.ask = [this](QWidget* parent, const QString& title, const QString& text) {
            questions.push_back({parent, title, text});
            return answer;
        };
    }

    // Works before opening as well, because the rows already exist then.
    void highlight(std::string_view label) { dialog.slot_list()->setCurrentRow(row_of(label)); }
    QListWidgetItem* row(std::string_view label) { return dialog.slot_list()->item(row_of(label)); }
    QPushButton* clear_button() { return child<QPushButton>(dialog, "clear_button"); }
    QPushButton* close_button() { return child<QPushButton>(dialog, "close_button"); }

    // Declared before the dialog, which is constructed with its announcer.
    Spoken spoken;
    AssignmentsDialog dialog;
    std::vector<Question> questions;
    // Yes unless a test says otherwise, so a clear goes through by default.
    QMessageBox::StandardButton answer = QMessageBox::Yes;
};

// The ways to start a clear: Delete from anywhere in the dialog, or the button.
enum class Trigger { delete_on_list, delete_on_close_button, clear_button };

const std::pair<Trigger, const char*> TRIGGERS[] = {
    {Trigger::delete_on_list, "Delete on the list"},
    {Trigger::delete_on_close_button, "Delete with the focus on Close"},
    {Trigger::clear_button, "Clear Selected Slot clicked"},
};

// The dialog must be open first, since two of the triggers send a key to the focused widget. The
// row to clear is the list's current one, even when the focus is elsewhere.
void start_clear(Visit& v, Trigger trigger) {
    switch (trigger) {
        case Trigger::delete_on_list:
            v.dialog.slot_list()->setFocus();
            press(Qt::Key_Delete);
            break;
        case Trigger::delete_on_close_button:
            // With the focus outside the list, Delete works only if the dialog as a whole handles
            // it.
            v.close_button()->setFocus();
            press(Qt::Key_Delete);
            break;
        case Trigger::clear_button:
            QTest::mouseClick(v.clear_button(), Qt::LeftButton);
            break;
    }
}

}  // namespace

TEST(AssignmentsDialog, TextsSizeAndInitialFocus) {
    Visit v;
    open(v.dialog);
    EXPECT_EQ(v.dialog.windowTitle(), "Sound Effect Assignments");
    EXPECT_EQ(v.dialog.size(), QSize(520, 480));
    EXPECT_EQ(child<QLabel>(v.dialog, "instructions")->text(),
              "All 36 slots are listed below. Select an assigned slot and press Delete, or use "
              "the Clear button, to remove its assignment.");
    EXPECT_TRUE(child<QLabel>(v.dialog, "instructions")->wordWrap());
    EXPECT_EQ(v.dialog.slot_list()->accessibleName(), "Sound effect assignments");
    EXPECT_EQ(v.clear_button()->text(), "Clear Selected Slot");
    EXPECT_EQ(v.close_button()->text(), "Close");
    EXPECT_LT(v.clear_button()->geometry().right(), v.close_button()->geometry().left());
    EXPECT_EQ(QApplication::focusWidget(), v.dialog.slot_list());
}

// A slot counts as empty whenever its row says so, whatever the map holds for it: no entry, an
// empty path, null or a number.
TEST(AssignmentsDialog, ClearingAnEmptySlotSaysSoAndAsksNothing) {
    const std::pair<const char*, const char*> empties[] = {
        {"5", "Key 5 is already empty."},  // no entry
        {"w", "Key W is already empty."},  // empty path
        {"e", "Key E is already empty."},  // null
        {"r", "Key R is already empty."},  // not a text
    };
    for (auto [trigger, trigger_name] : TRIGGERS) {
        Visit v;
        open(v.dialog);
        for (auto [label, sentence] : empties) {
            SCOPED_TRACE(std::string(trigger_name) + ", slot " + label);
            // One dialog goes through all four slots, so each round must start without the
            // sentence of the one before.
            v.spoken.spy.clear();
            const QString before = v.row(label)->text();
            v.highlight(label);
            start_clear(v, trigger);
            EXPECT_EQ(v.spoken.said(), QStringList{sentence});
            EXPECT_EQ(v.row(label)->text(), before);
            EXPECT_TRUE(v.dialog.isVisible());
        }
        EXPECT_TRUE(v.questions.empty());
        // The malformed values stay exactly as they were. Refusing to clear does not tidy the map.
        EXPECT_EQ(v.dialog.slot_map, slot_map());
    }
}

// This is a different sentence from the one for an empty slot, and again no question is asked.
TEST(AssignmentsDialog, ClearingWithNoCurrentRowSaysSo) {
    for (auto [trigger, trigger_name] : TRIGGERS) {
        SCOPED_TRACE(trigger_name);
        Visit v;
        open(v.dialog);
        v.dialog.slot_list()->setCurrentRow(-1);
        start_clear(v, trigger);
        EXPECT_EQ(v.spoken.said(), QStringList{"No slot selected."});
        EXPECT_TRUE(v.questions.empty());
        EXPECT_EQ(v.dialog.slot_map, slot_map());
    }
}

// Anything but Yes keeps the assignment. NoButton stands for a question closed without an answer,
// and neither reply is announced.
TEST(AssignmentsDialog, AnsweringNoOrClosingTheQuestionChangesNothing) {
    for (QMessageBox::StandardButton reply : {QMessageBox::No, QMessageBox::NoButton}) {
        SCOPED_TRACE(reply);
        Visit v;
        v.answer = reply;
        // Set before opening, which also shows that opening the dialog keeps a row already chosen
        // instead of returning to the first.
        v.highlight("q");
        open(v.dialog);
        const QString before = v.row("q")->text();
        press(Qt::Key_Delete);
        // Must stop the test on a mismatch, because the lines below index the first question.
        ASSERT_EQ(v.questions.size(), 1u);
        EXPECT_EQ(v.questions[0].parent, &v.dialog);
        EXPECT_EQ(v.questions[0].title, "Clear Slot");
        EXPECT_EQ(v.questions[0].text,
                  "Remove the sound effect from Key Q? The file on disk will not be deleted.");
        EXPECT_EQ(v.row("q")->text(), before);
        EXPECT_EQ(v.row("q")->data(Qt::AccessibleTextRole).toString(), before);
        EXPECT_EQ(v.dialog.slot_map, slot_map());
        EXPECT_TRUE(v.spoken.said().isEmpty());
        EXPECT_TRUE(v.dialog.isVisible());
    }
}

TEST(AssignmentsDialog, YesEmptiesTheRowAndTheMapButNotTheFile) {
    quorvel::test::TempDir dir;
    const auto file = dir / "Crowd Cheer.wav";
    // The temporary stream closes at the end of this statement, so the four bytes are on disk
    // before the size is checked.
    std::ofstream(file) << "RIFF";
    Json map = slot_map();
    map["q"] = file.string();  // a real file this time, to show it survives
    for (auto [trigger, trigger_name] : TRIGGERS) {
        SCOPED_TRACE(trigger_name);
        Visit v(map);
        v.highlight("q");
        open(v.dialog);
        start_clear(v, trigger);
        EXPECT_EQ(v.questions.size(), 1u);
        EXPECT_EQ(v.spoken.said(), QStringList{"Key Q cleared."});
        EXPECT_EQ(v.row("q")->text(), "Key Q — Empty.");
        EXPECT_EQ(v.row("q")->data(Qt::AccessibleTextRole).toString(), "Key Q — Empty.");
        Json expected = map;
        // The key is removed outright. An empty string or null would look the same in the row but
        // would fail this comparison.
        expected.erase("q");
        EXPECT_EQ(v.dialog.slot_map, expected);
        EXPECT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(std::filesystem::file_size(file), 4u);

        // Closed with Escape, the dialog still hands back the map without q.
        press(Qt::Key_Escape);
        // Clearing takes effect at once and is not undone by Escape, so a caller must take over
        // the map even when the dialog was rejected.
        EXPECT_EQ(v.dialog.result(), QDialog::Rejected);
        EXPECT_EQ(v.dialog.slot_map, expected);
    }
}

// Clearing must leave the current row where it is, because every later step counts from it.
TEST(AssignmentsDialog, SeveralSlotsClearedInOneVisit) {
    Visit v;
    open(v.dialog);
    press(Qt::Key_Delete);  // slot 1, the first row
    // Ten steps from row 0 reach row 10, slot q. Had the clear moved the highlight, another slot
    // would be hit.
    for (int i = 0; i < 10; ++i) press(Qt::Key_Down);
    press(Qt::Key_Delete);  // slot q
    press(Qt::Key_End);
    // Six steps up from the last row, 35, reach row 29, slot z.
    for (int i = 0; i < 6; ++i) press(Qt::Key_Up);
    press(Qt::Key_Delete);  // slot z
    press(Qt::Key_Home);
    press(Qt::Key_Delete);  // slot 1 again: nothing left to clear

    EXPECT_EQ(v.spoken.said(), (QStringList{"Key 1 cleared.", "Key Q cleared.", "Key Z cleared.",
                                            "Key 1 is already empty."}));
    // Four presses of Delete but three questions: the second one on slot 1 finds it empty and asks
    // nothing.
    ASSERT_EQ(v.questions.size(), 3u);
    EXPECT_EQ(v.questions[2].text,
              "Remove the sound effect from Key Z? The file on disk will not be deleted.");
    // The slots that were not cleared keep their values, including the empty and malformed ones.
    EXPECT_EQ(v.dialog.slot_map,
              Json::parse(R"({"t": "loops/laser", "w": "", "e": null, "r": 42})"));
    for (const char* label : {"1", "q", "z"}) {
        EXPECT_TRUE(v.row(label)->text().endsWith(QStringLiteral(" — Empty."))) << label;
    }
    EXPECT_EQ(v.row("t")->text(), "Key T — laser — Assigned");

    QTest::mouseClick(v.close_button(), Qt::LeftButton);
    EXPECT_EQ(v.dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(v.dialog.slot_map.contains("q"));
}

// Enter means Close while the list has the focus, even with an assigned slot highlighted. On the
// Clear button it presses that button, and the dialog stays open.
TEST(AssignmentsDialog, EnterClosesFromTheListButClearsFromTheClearButton) {
    {
        SCOPED_TRACE("Enter on the list");
        Visit v;
        v.highlight("q");
        open(v.dialog);
        press(Qt::Key_Return);
        EXPECT_FALSE(v.dialog.isVisible());
        EXPECT_EQ(v.dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(v.questions.empty());
        EXPECT_EQ(v.dialog.slot_map, slot_map());
    }
    {
        SCOPED_TRACE("Enter on Clear Selected Slot");
        Visit v;
        v.highlight("q");
        open(v.dialog);
        press(Qt::Key_Tab);
        // Makes sure that the Tab reached the Clear button. From any other widget, Enter could
        // close the dialog instead.
        ASSERT_EQ(QApplication::focusWidget(), v.clear_button());
        press(Qt::Key_Return);
        EXPECT_EQ(v.questions.size(), 1u);
        EXPECT_TRUE(v.dialog.isVisible());
        EXPECT_FALSE(v.dialog.slot_map.contains("q"));
        EXPECT_EQ(v.spoken.said(), QStringList{"Key Q cleared."});
    }
}
