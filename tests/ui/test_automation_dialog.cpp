// The automation dialog driven by keys only, as a screen-reader user drives it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <ostream>

#include "eventually_qt.h"
#include "ui/announcer.h"
#include "ui/capabilities/automation/automation_dialog.h"

namespace quorvel {
// A setup that differs is shown as its file.
void PrintTo(const AutomationSetup& setup, std::ostream* out) {
    *out << automation_to_json(setup);
}
}  // namespace quorvel

using quorvel::Announcer;
using quorvel::AutomationDialog;
using quorvel::AutomationSetup;
using quorvel::test::eventually_processing;
using CategoryKind = quorvel::AutomationCategory::Kind;
using StepKind = quorvel::ClockStep::Kind;

namespace {

// Everything the dialog said, in order.
struct Spoken {
    Announcer announcer;
    QSignalSpy spy{&announcer, &Announcer::announced};
    QStringList said() const {
        QStringList out;
        for (const auto& args : spy) out << args.at(0).toString();
        return out;
    }
};

void open(QDialog& dialog) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
}

// A key into whichever widget has the focus, as the keyboard would send it.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, key, modifiers);
}

void type(const QString& text) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClicks(target, text);
}

// Alt and a field's mnemonic, then the whole field typed over.
void retype(Qt::Key mnemonic, const QString& text) {
    press(mnemonic, Qt::AltModifier);
    press(Qt::Key_A, Qt::ControlModifier);
    type(text);
}

// A button's mnemonic: Qt clicks it a moment later, and every button of the dialog speaks.
void push(Spoken& spoken, Qt::Key mnemonic) {
    const auto before = spoken.spy.count();
    press(mnemonic, Qt::AltModifier);
    ASSERT_TRUE(eventually_processing([&] { return spoken.spy.count() > before; }));
}

QStringList rows(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        EXPECT_EQ(list->item(i)->data(Qt::AccessibleTextRole).toString(), list->item(i)->text());
        out << list->item(i)->text();
    }
    return out;
}

// Ctrl+Tab to the next page; the focus goes along into it.
void next_page(const AutomationDialog& dialog, int expected) {
    press(Qt::Key_Tab, Qt::ControlModifier);
    ASSERT_EQ(dialog.tabs()->currentIndex(), expected);
    ASSERT_TRUE(dialog.tabs()->currentWidget()->isAncestorOf(QApplication::focusWidget()));
}

AutomationSetup existing_setup() {
    AutomationSetup s;
    s.categories = {{"Rock", CategoryKind::genre, "Rock"},
                    {"Jingles", CategoryKind::folder, "/music/jingles"},
                    {"Hits", CategoryKind::playlist, "/m/hits.m3u8"}};
    s.clocks = {{"Drive",
                 {{StepKind::song, "Rock", {}, 0},
                  {StepKind::jingle, "Jingles", {}, 0},
                  {StepKind::cart, "", {"q", "w", "e"}, 0},
                  {StepKind::stop, "", {}, 0},
                  {StepKind::post, "", {}, 5},
                  {StepKind::song, "Gone", {}, 0},
                  // Fields the kind does not use, and values beyond the fields' ranges, as a
                  // hand-edited file may hold them: kept while untouched.
                  {StepKind::song, "Rock", {"z"}, 12}}},
                {"Night", {}}};
    s.hours = {{{4, 0, 1, 2, 3}, 6, 10, "Drive"}, {{5, 6}, 0, 24, "Night"}, {{2}, 22, 23, "Lost"}};
    s.rules = {3, "Jingles", 2000, 200, 30};
    return s;
}

}  // namespace

TEST(AutomationDialog, BuildsASetupFromNothingByKeys) {
    Spoken spoken;
    AutomationDialog dialog(AutomationSetup{}, spoken.announcer);
    open(dialog);
    EXPECT_EQ(dialog.windowTitle(), "Automation");
    EXPECT_EQ(QApplication::focusWidget(), dialog.category_list());

    push(spoken, Qt::Key_A);  // Add: the new category's name is selected, to be typed over
    type("Rock");
    retype(Qt::Key_V, "Rock");
    push(spoken, Qt::Key_A);
    type("Jingles");
    press(Qt::Key_K, Qt::AltModifier);
    press(Qt::Key_Up);  // Genre, the kind a new category has, to Folder
    retype(Qt::Key_V, "/music/jingles");
    EXPECT_EQ(rows(dialog.category_list()),
              QStringList({"Rock: genre Rock", "Jingles: folder /music/jingles"}));

    next_page(dialog, 1);
    push(spoken, Qt::Key_A);  // Add Clock, not the hidden page's Add
    type("Drive");
    push(spoken, Qt::Key_P);  // Add Step: a song from the first category
    push(spoken, Qt::Key_P);  // after the selected one, with the focus on its kind
    for (int i = 0; i < 4; ++i) press(Qt::Key_Down);  // Song to Post
    retype(Qt::Key_M, "30");
    press(Qt::Key_S, Qt::AltModifier);
    press(Qt::Key_Up, Qt::AltModifier);
    push(spoken, Qt::Key_P);  // between the post and the song, then gone again
    press(Qt::Key_S, Qt::AltModifier);
    press(Qt::Key_Delete);
    EXPECT_EQ(rows(dialog.clock_list()), QStringList({"Drive: 2 steps"}));
    EXPECT_EQ(rows(dialog.step_list()), QStringList({"1. A post at :30", "2. A song from Rock"}));

    next_page(dialog, 2);
    push(spoken, Qt::Key_D);  // Add: every day, all day, the first clock; the focus on Monday
    for (int i = 0; i < 5; ++i) press(Qt::Key_Tab);
    press(Qt::Key_Space);  // Saturday off
    press(Qt::Key_Tab);
    press(Qt::Key_Space);  // Sunday off
    retype(Qt::Key_R, "6");
    retype(Qt::Key_O, "10");
    EXPECT_EQ(rows(dialog.hours_list()), QStringList({"Mon to Fri, 6:00 to 10:00: Drive"}));

    next_page(dialog, 3);
    retype(Qt::Key_E, "4");
    press(Qt::Key_C, Qt::AltModifier);
    press(Qt::Key_Down);  // (none), Rock, Jingles
    press(Qt::Key_Down);
    press(Qt::Key_Return);  // on this page Enter is OK
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.QDialog::result(), QDialog::Accepted);

    AutomationSetup expected;
    expected.categories = {{"Rock", CategoryKind::genre, "Rock"},
                           {"Jingles", CategoryKind::folder, "/music/jingles"}};
    expected.clocks = {{"Drive", {{StepKind::post, "", {}, 30}, {StepKind::song, "Rock", {}, 0}}}};
    expected.hours = {{{0, 1, 2, 3, 4}, 6, 10, "Drive"}};
    expected.rules.jingle_every = 4;
    expected.rules.jingle_category = "Jingles";
    EXPECT_EQ(dialog.result(), expected);
    EXPECT_EQ(spoken.said(),
              QStringList({"Category added.", "Category added.", "Clock added.",
                           "Step added: a song from Rock.", "Step added: a song from Rock.",
                           "Moved to 1.", "Step added: a song from Rock.", "Step removed.",
                           "Row added."}));
}

TEST(AutomationDialog, ShowsAnExistingSetupAndKeepsItWhenNothingIsEdited) {
    const AutomationSetup setup = existing_setup();
    Spoken spoken;
    AutomationDialog dialog(setup, spoken.announcer);
    open(dialog);

    EXPECT_EQ(rows(dialog.category_list()),
              QStringList({"Rock: genre Rock", "Jingles: folder /music/jingles",
                           "Hits: playlist /m/hits.m3u8"}));
    EXPECT_EQ(rows(dialog.clock_list()), QStringList({"Drive: 7 steps", "Night: no steps"}));
    EXPECT_EQ(
        rows(dialog.step_list()),
        QStringList({"1. A song from Rock", "2. A jingle from Jingles", "3. A cart: Q, W or E",
                     "4. A stop for the presenter", "5. A post at :05",
                     "6. A song from Gone (no such category)", "7. A song from Rock"}));
    EXPECT_EQ(rows(dialog.hours_list()),
              QStringList({"Mon to Fri, 6:00 to 10:00: Drive", "Sat, Sun, 0:00 to 24:00: Night",
                           "Wed, 22:00 to 23:00: Lost (no such clock)"}));

    // Every row of every list visited: showing an item's fields must not change it.
    for (int i = 0; i < 3; ++i) press(Qt::Key_Down);
    next_page(dialog, 1);
    for (int i = 0; i < 7; ++i) {
        press(Qt::Key_S, Qt::AltModifier);
        press(Qt::Key_Down);
    }
    press(Qt::Key_L, Qt::AltModifier);
    press(Qt::Key_Down);
    next_page(dialog, 2);
    for (int i = 0; i < 3; ++i) press(Qt::Key_Down);
    next_page(dialog, 3);
    press(Qt::Key_Return);

    EXPECT_EQ(dialog.QDialog::result(), QDialog::Accepted);
    EXPECT_EQ(dialog.result(), setup);
    EXPECT_TRUE(spoken.said().isEmpty()) << spoken.said().join(u'|').toStdString();
}

TEST(AutomationDialog, RenamesFollowIntoStepsHoursAndRules) {
    const AutomationSetup setup = existing_setup();
    Spoken spoken;
    AutomationDialog dialog(setup, spoken.announcer);
    open(dialog);

    press(Qt::Key_Down);    // Jingles
    press(Qt::Key_Return);  // to its name, not to OK
    type("Idents");
    press(Qt::Key_Return);  // back to the list
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), dialog.category_list());
    EXPECT_EQ(dialog.category_list()->item(1)->text(), "Idents: folder /music/jingles");

    next_page(dialog, 1);
    EXPECT_EQ(dialog.step_list()->item(1)->text(), "2. A jingle from Idents");
    press(Qt::Key_L, Qt::AltModifier);
    press(Qt::Key_Return);
    type("Morning");
    next_page(dialog, 2);
    EXPECT_EQ(dialog.hours_list()->item(0)->text(), "Mon to Fri, 6:00 to 10:00: Morning");
    press(Qt::Key_R, Qt::AltModifier);
    press(Qt::Key_Return);  // from a spin box too, back to the list
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(QApplication::focusWidget(), dialog.hours_list());
    next_page(dialog, 3);
    EXPECT_EQ(dialog.findChild<QComboBox*>("rule_jingle_category")->currentText(), "Idents");
    press(Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.QDialog::result(), QDialog::Rejected);

    AutomationSetup expected = setup;
    expected.categories[1].name = "Idents";
    expected.clocks[0].name = "Morning";
    expected.clocks[0].steps[1].category = "Idents";
    expected.hours[0].clock = "Morning";
    expected.rules.jingle_category = "Idents";
    EXPECT_EQ(dialog.result(), expected);
}
