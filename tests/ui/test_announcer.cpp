#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include "ui/announcer.h"

using quorvel::Announcer;

namespace {

// Counts the show and hide events a widget receives; Qt raises the accessibility show and hide
// events from these, which is what a screen reader hears.
class VisibilityEvents : public QObject {
  public:
    explicit VisibilityEvents(QWidget* w) { w->installEventFilter(this); }
    int shows = 0, hides = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        shows += e->type() == QEvent::Show;
        hides += e->type() == QEvent::Hide;
        return false;
    }
};

struct Window {
    QMainWindow window;
    Announcer announcer;
    explicit Window(bool activate = true) {
        announcer.attach_announcement_label(window.statusBar());
        window.show();
        if (activate) {
            QApplication::setActiveWindow(&window);
            EXPECT_TRUE(QTest::qWaitFor([&] { return window.isActiveWindow(); }, 2000));
            // The reader has presented the window once a first sentence gets through.
            announcer.announce("Presented.");
            EXPECT_TRUE(QTest::qWaitFor([&] { return main_notice()->isVisible(); }, 2000));
        }
    }
    QLabel* main_notice() const { return announcer.notification().notice(); }
};

bool activate(QWidget* window) {
    QApplication::setActiveWindow(window);
    return QTest::qWaitFor([&] { return window->isActiveWindow(); }, 2000);
}

}  // namespace

TEST(Announcer, DeliversTrimmedTextToEveryLayer) {
    Window w;
    QSignalSpy spy(&w.announcer, &Announcer::announced);
    w.announcer.announce("   Paused.  \n");
    EXPECT_EQ(w.announcer.last_announcement(), "Paused.");
    EXPECT_EQ(w.window.statusBar()->accessibleName(), "Paused.");
    EXPECT_EQ(w.announcer.notification().notice()->text(), "Paused.");
    EXPECT_EQ(w.window.statusBar()->currentMessage(), "Paused.");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "Paused.");
}

TEST(Announcer, EmptyOrBlankTextChangesNothing) {
    Window w;
    w.announcer.announce("First.");
    VisibilityEvents notice_events(w.announcer.notification().notice());
    QSignalSpy spy(&w.announcer, &Announcer::announced);
    for (const char* text : {"", "   ", "\t\n"}) {
        w.announcer.announce(text);
    }
    EXPECT_EQ(w.announcer.last_announcement(), "First.");
    EXPECT_EQ(w.window.statusBar()->currentMessage(), "First.");
    EXPECT_EQ(w.window.statusBar()->accessibleName(), "First.");
    EXPECT_EQ(notice_events.shows + notice_events.hides, 0);
    EXPECT_EQ(spy.count(), 0);
}

TEST(Announcer, NonTextValuesAreAnnouncedAsText) {
    Window w;
    w.announcer.announce(QVariant(42));
    EXPECT_EQ(w.announcer.last_announcement(), "42");
    w.announcer.announce(QVariant(0.5));
    EXPECT_EQ(w.window.statusBar()->currentMessage(), "0.5");
}

TEST(Announcer, TheNewerMessageReplacesTheShownOne) {
    Window w;
    w.announcer.announce("Volume 70 percent.");
    w.announcer.announce("Volume 75 percent.");
    EXPECT_EQ(w.window.statusBar()->currentMessage(), "Volume 75 percent.");
    EXPECT_EQ(w.window.statusBar()->accessibleName(), "Volume 75 percent.");
}

TEST(Announcer, BeforeAttachingOnlyTheLastAnnouncementChanges) {
    QMainWindow window;
    Announcer announcer;
    announcer.announce("Audio ready.");
    EXPECT_EQ(announcer.last_announcement(), "Audio ready.");
    EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
    EXPECT_TRUE(window.statusBar()->accessibleName().isEmpty());
    EXPECT_EQ(announcer.notification().notice(), nullptr);
}

TEST(Announcer, AnyWidgetCanCarryTheNameButOnlyAStatusBarShowsIt) {
    QMainWindow window;
    auto* label = new QLabel(&window);
    Announcer announcer(window.statusBar());
    announcer.attach_announcement_label(label);
    announcer.announce("Loop on.");
    EXPECT_EQ(label->accessibleName(), "Loop on.");
    EXPECT_TRUE(window.statusBar()->accessibleName().isEmpty());
    EXPECT_EQ(window.statusBar()->currentMessage(), "Loop on.");  // the constructor's status bar
    delete label;  // a destroyed label skips its layer; the status bar still shows
    announcer.announce("Loop off.");
    EXPECT_EQ(window.statusBar()->currentMessage(), "Loop off.");
}

TEST(Announcer, LinuxNoticeIsANotificationShownAgainWithEachSentence) {
    Window w;
    QLabel* notice = w.announcer.notification().notice();
    ASSERT_NE(notice, nullptr);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(notice);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::Notification);

    VisibilityEvents events(notice);
    w.announcer.announce("Playing: Song.");
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(iface->text(QAccessible::Name), "Playing: Song.");
    w.announcer.announce("Playing: Song.");  // the same sentence again is shown again
    EXPECT_EQ(events.shows, 2);
    EXPECT_EQ(events.hides, 2);
}

TEST(Announcer, LinuxNoticeNeverCoversTheMessageAndLeavesWhatTheFocusSaysToTheReader) {
    Window w;
    QLabel* notice = w.announcer.notification().notice();
    ASSERT_NE(notice, nullptr);
    auto* list = new QPushButton(&w.window);
    list->setAccessibleName("Music and Background Music window. Track list.");
    w.window.setCentralWidget(list);
    QApplication::setActiveWindow(&w.window);
    list->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->hasFocus(); }, 2000));

    VisibilityEvents events(notice);
    // The reader speaks the focused button's name itself; the notice would say it a second time.
    w.announcer.announce("Music and Background Music window. Track list.");
    list->setAccessibleName("Sound Effects window");
    w.announcer.announce("Sound Effects window.");  // a final full stop makes no difference
    EXPECT_EQ(events.shows, 0);
    EXPECT_EQ(w.window.statusBar()->currentMessage(), "Sound Effects window.");  // still shown

    w.announcer.announce("Key Q is empty.");
    EXPECT_EQ(events.shows, 1);
    EXPECT_EQ(notice->text(), "Key Q is empty.");
    // One pixel: the status bar's own message keeps its whole width.
    EXPECT_LE(notice->width(), 1);
}

TEST(Announcer, SentencesBeforeTheWindowIsActiveReachTheNoticeTogetherWhenItIs) {
    Window w(false);
    QLabel* notice = w.announcer.notification().notice();
    ASSERT_NE(notice, nullptr);
    w.announcer.announce("Audio ready.");
    w.announcer.announce("Quorvel ready.");
    EXPECT_FALSE(notice->isVisible());  // the reader would take no notice yet
    EXPECT_EQ(w.window.statusBar()->currentMessage(), "Quorvel ready.");
    QApplication::setActiveWindow(&w.window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notice->isVisible(); }, 2000));
    EXPECT_EQ(notice->text(), "Audio ready. Quorvel ready.");
    w.announcer.announce("Key Q is empty.");  // from now on one at a time
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), "Key Q is empty.");
}

TEST(Announcer, HeldSentencesWaitForTheReleaseEvenWhenTheWindowIsPresentedEarlier) {
    Window w(false);
    QLabel* notice = w.announcer.notification().notice();
    ASSERT_NE(notice, nullptr);
    w.announcer.hold();
    w.announcer.announce("Audio ready.");
    QApplication::setActiveWindow(&w.window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.window.isActiveWindow(); }, 2000));
    QTest::qWait(600);  // longer than the reader is given to present the window
    EXPECT_FALSE(notice->isVisible());
    w.announcer.announce("Quorvel ready.");
    w.announcer.release();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), "Audio ready. Quorvel ready.");

    VisibilityEvents events(notice);
    w.announcer.release();  // a second release shows nothing again
    w.announcer.hold();
    w.announcer.release();  // nor does a hold that kept nothing
    EXPECT_EQ(events.shows, 0);
}

// Each window of the program speaks through its own notice while it is active, right away once the
// reader has had its moment to present the window; what is said in that moment comes after it, in
// order, once.
TEST(Announcer, SentencesReachTheNoticeOfTheActiveWindow) {
    Window w;
    QDialog dialog(&w.window);
    dialog.setWindowTitle("Quorvel Settings");
    auto* ok = new QPushButton("OK", &dialog);
    dialog.show();
    QLabel* in_dialog = w.announcer.notification().notice_in(&dialog);
    ASSERT_NE(in_dialog, nullptr);  // there from the moment the window appears
    EXPECT_FALSE(in_dialog->isVisible());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(in_dialog)->role(), QAccessible::Notification);

    VisibilityEvents main_events(w.main_notice());
    ASSERT_TRUE(activate(&dialog));
    w.announcer.announce("Settings applied.");
    w.announcer.announce("Now playing: Closing Theme.");
    EXPECT_FALSE(in_dialog->isVisible());  // the reader is still presenting the dialog
    ASSERT_TRUE(QTest::qWaitFor([&] { return in_dialog->isVisible(); }, 2000));
    EXPECT_EQ(in_dialog->text(), "Settings applied. Now playing: Closing Theme.");

    VisibilityEvents dialog_events(in_dialog);
    w.announcer.announce("Key Q cleared.");
    EXPECT_EQ(dialog_events.shows, 1);
    EXPECT_EQ(in_dialog->text(), "Key Q cleared.");
    ok->setAccessibleName("OK");
    ok->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ok->hasFocus(); }, 2000));
    w.announcer.announce("OK.");  // the focused button's name: the reader says it already
    EXPECT_EQ(dialog_events.shows, 1);
    EXPECT_EQ(main_events.shows, 0);
    EXPECT_EQ(w.window.statusBar()->currentMessage(), "OK.");

    // Closed again: the main window speaks once the reader has presented it.
    dialog.hide();
    ASSERT_TRUE(activate(&w.window));
    VisibilityEvents back_in_main(w.main_notice());
    w.announcer.announce("Music finished.");
    EXPECT_EQ(back_in_main.shows, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return back_in_main.shows == 1; }, 2000));
    EXPECT_EQ(w.main_notice()->text(), "Music finished.");
    EXPECT_EQ(in_dialog->text(), "Key Q cleared.");
}

TEST(Announcer, APopupSpeaksThroughItsWindowAndNoActiveWindowThroughTheMainOne) {
    Window w;
    QMenu menu(&w.window);
    menu.addAction("Play");
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 2000));
    VisibilityEvents events(w.main_notice());
    w.announcer.announce("Now playing: Closing Theme.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.shows == 1; }, 2000));
    EXPECT_EQ(w.main_notice()->text(), "Now playing: Closing Theme.");
    menu.close();

    // No window of the program active (the performer is in another program, or no window came
    // after the one that closed): the main window's notice speaks.
    QApplication::setActiveWindow(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.window.isActiveWindow(); }, 2000));
    w.announcer.announce("Music finished.");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.shows == 2; }, 3000));
    EXPECT_EQ(w.main_notice()->text(), "Music finished.");
}

TEST(Announcer, StatusMessageClearsAfterEightSeconds) {
    Window w;
    w.announcer.announce("Cue stopped.");
    QTest::qWait(Announcer::STATUS_TIMEOUT_MS - 1000);
    EXPECT_EQ(w.window.statusBar()->currentMessage(), "Cue stopped.");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return w.window.statusBar()->currentMessage().isEmpty(); }, 3000));
}
