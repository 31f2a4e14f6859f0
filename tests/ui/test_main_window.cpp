// The main window: regions and their sentences, the Tab filter, key dispatch, the menu bar, the
// Add Media popup and the shutdown.
#include <QAction>
#include <QDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <algorithm>

#include "stalled_disk.h"
#include "ui/commands/menu_bar.h"
#include "ui/panels/music_panel.h"
#include "ui/panels/sfx_panel.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

// Drives a real main window through key events, focus changes and menu actions, and compares what
// it says, as collected in rig.said, with whole expected lists, so a repeated or misplaced
// sentence fails as surely as a missing one. Each test builds its own WindowRig, so no focus,
// setting or speech carries over from one to the next. Setting the starting region can itself
// speak, which is why rig.said is cleared between the set-up and the step under test. Menus open
// and stream losses are reported through the event loop, so those results are waited for with
// eventually_processing. The last tests go on to the shutdown and to lost audio streams, using the
// rig's log, scripted backend and engine.
const QString SFX_SENTENCE = QStringLiteral("Sound Effects window.");
const QString LIST_SENTENCE = QStringLiteral("Music and Background Music window. Track list.");
const QString CONTROLS_SENTENCE =
    QStringLiteral("Music playback controls. Page Up and Page Down adjust pitch.");

// Three Tabs go once round the cycle: sound effects to track list, to music controls, and back to
// sound effects. rig.said is not cleared before the first press, so the comparison also requires
// that no start-up sentence is waiting in it.
TEST(MainWindow, StartsOnTheSoundEffectsAndTabCyclesTheRegionsAnnouncingEachOnce) {
    WindowRig rig;
    EXPECT_EQ(rig.window->windowTitle(), "Quorvel 2.0.1");
    EXPECT_EQ(rig.window->size(), QSize(860, 620));
    EXPECT_EQ(rig.window->focus_region(), Region::sfx);
    EXPECT_EQ(QApplication::focusWidget(), &rig.window->sfx_panel());

    rig.press(Qt::Key_Tab);
    rig.press(Qt::Key_Tab);
    rig.press(Qt::Key_Tab);
    EXPECT_EQ(rig.said, QStringList({LIST_SENTENCE, CONTROLS_SENTENCE, SFX_SENTENCE}));
    EXPECT_EQ(QApplication::focusWidget(), &rig.window->sfx_panel());

    rig.said.clear();
    // Qt reports Shift+Tab as Key_Backtab with Shift held, not as Key_Tab, so the backward step is
    // sent in that form. Going back from the sound effects wraps round to the music controls, the
    // end of the cycle.
    rig.press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(rig.said, QStringList({CONTROLS_SENTENCE}));
    EXPECT_EQ(QApplication::focusWidget(), rig.window->music_panel().controls());
    // The regions are not one page each: the focus is on the controls, yet the stack's current
    // page is the whole music panel.
    auto* stack = rig.window->findChild<QStackedWidget*>();
    EXPECT_EQ(stack->currentWidget(), &rig.window->music_panel());
}

TEST(MainWindow, FocusArrivingByClickIsAnnouncedOnceAndOnlyOnChange) {
    WindowRig rig;
    // Starting on the controls makes the first click on the track list a real change. The repeated
    // setFocus calls below land on a widget that already has the focus, so four calls may give
    // only two sentences.
    rig.window->focus_workspace(Region::music_controls);
    rig.said.clear();
    rig.window->music_panel().track_list()->setFocus(Qt::MouseFocusReason);
    rig.window->music_panel().track_list()->setFocus(Qt::MouseFocusReason);
    rig.window->music_panel().controls()->setFocus(Qt::MouseFocusReason);
    rig.window->music_panel().controls()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(rig.said, QStringList({LIST_SENTENCE, CONTROLS_SENTENCE}));
}

TEST(MainWindow, TabIsLeftAloneWithControlOrAltInDialogsAndInOpenMenus) {
    WindowRig rig;
    // Neither combination may move the region. rig.said is never cleared in this test, so the
    // check at its end covers these two presses as well as the dialog and the menu.
    rig.send(Qt::Key_Tab, Qt::ControlModifier);
    rig.send(Qt::Key_Tab, Qt::AltModifier);
    EXPECT_EQ(rig.window->focus_region(), Region::sfx);

    // A dialog of the window: Tab moves between its buttons as usual.
    QDialog dialog(rig.window.get());
    auto* first = new QPushButton("One", &dialog);
    auto* second = new QPushButton("Two", &dialog);
    // The buttons have no layout and would both sit at the dialog's top left corner; the move
    // keeps them apart.
    second->move(0, 40);
    dialog.show();
    // Keyboard focus belongs to the active window, so the dialog is activated before its button
    // asks for the focus, and the wait below lets that take effect before Tab is sent.
    QApplication::setActiveWindow(&dialog);
    first->setFocus();
    ASSERT_TRUE(eventually_processing([&] { return first->hasFocus(); }));
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(second->hasFocus());
    EXPECT_EQ(rig.window->focus_region(), Region::sfx);
    dialog.close();

    // An open menu keeps Tab for itself.
    QApplication::setActiveWindow(rig.window.get());
    QMenu* file = rig.window->menus().menu("&File");
    // popup() returns at once, where exec() would hold the test in the menu's own event loop. The
    // test can therefore wait until the menu is the active popup and then send it a Tab.
    file->popup(rig.window->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(eventually_processing([&] { return QApplication::activePopupWidget() == file; }));
    QTest::keyClick(file, Qt::Key_Tab);
    EXPECT_EQ(rig.window->focus_region(), Region::sfx);
    file->close();
    EXPECT_TRUE(rig.said.isEmpty()) << rig.said.join('|').toStdString();
}

// With a screen reader Qt holds each key back until the accessibility registry has answered, but
// a menu's Alt+letter shortcut acts at once: a quick Alt+S opens the menu before its Alt press
// arrives, sent again by Qt to the main window. That Alt must not close the menu; an Alt pressed
// in the open menu still closes it.
TEST(MainWindow, AnAltPressHeldBackFromBeforeAMenuOpenedLeavesTheMenuOpen) {
    WindowRig rig;
    QMenu* settings = rig.window->menus().menu("&Settings");
    rig.window->menuBar()->setActiveAction(settings->menuAction());
    ASSERT_TRUE(
        eventually_processing([&] { return QApplication::activePopupWidget() == settings; }));
    // Posts an Alt press and release to a native window handle instead of sending them to a
    // widget, so they pass through Qt's own choice of receiver, open popups included. postEvent
    // takes ownership of the events, which is why they are made with new and not deleted here;
    // processEvents then delivers them.
    const auto alt = [](QWindow* to) {
        QCoreApplication::postEvent(to,
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier));
        QCoreApplication::postEvent(to,
                                    new QKeyEvent(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier));
        QCoreApplication::processEvents();
    };
    // The same two events go first to the main window and then to the menu's window. Only the
    // receiver differs, so that alone must decide whether the menu stays open.
    alt(rig.window->windowHandle());
    EXPECT_EQ(QApplication::activePopupWidget(), settings);
    EXPECT_TRUE(settings->isVisible());

    alt(settings->windowHandle());
    EXPECT_TRUE(eventually_processing([&] { return !settings->isVisible(); }));
}

TEST(MainWindow, TabFromTheSearchBoxGoesToTheRegionAfterTheCurrentOne) {
    WindowRig rig;
    rig.window->focus_workspace(Region::music_list);
    // Showing the search box gives it the focus, but it is not a stop of the cycle: the current
    // region is still the track list, so Tab goes on to the music controls and not back to the
    // list.
    rig.window->music_panel().set_search_visible(true);
    ASSERT_TRUE(rig.window->music_panel().search_box()->hasFocus());
    rig.said.clear();
    rig.press(Qt::Key_Tab);
    EXPECT_EQ(rig.window->focus_region(), Region::music_controls);
    EXPECT_EQ(rig.said, QStringList({CONTROLS_SENTENCE}));
}

// A Control key press as the platform delivers it: X11 and Wayland give the key symbol.
void press_control(quint32 keysym) {
    // Qt gives both Control keys the same Key_Control, so the side can be told only from the
    // native values. The three last arguments are the scan code, the virtual key and the native
    // modifiers; the key symbol travels as the virtual key.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 0, keysym, 0);
    QApplication::sendEvent(QApplication::focusWidget(), &press);
}

// A press counts as the left key only when its symbol says so. With symbol 0 the side is unknown
// and the effects still stop, so a platform that reports no symbol keeps the stop key, at the
// price of both Control keys acting as one.
TEST(MainWindow, OnlyTheRightControlKeyStopsTheEffects) {
    struct Case {
        const char* name;
        quint32 keysym;
        bool stops;
    } cases[] = {
        {"Control_R", 0xffe4, true},
        {"Control_L", 0xffe3, false},
        {"no symbol from the platform", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowRig rig;
        // The stop must work wherever the focus is, so each symbol is tried in the whole cycle.
        // Moving to a region may announce it, hence the clear before the press.
        for (Region region : REGION_CYCLE) {
            rig.window->focus_workspace(region);
            rig.said.clear();
            press_control(c.keysym);
            EXPECT_EQ(rig.said,
                      c.stops ? QStringList({"All sound effects stopped."}) : QStringList());
        }
    }
}

TEST(MainWindow, LeftControlWithALetterIsNotAStop) {
    WindowRig rig;
    rig.window->focus_workspace(Region::music_list);
    rig.said.clear();
    press_control(0xffe3);
    // The letter with the modifier held, as the platform sends it after the Control key itself.
    QKeyEvent f(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier, 0, 0x66, 0, "f");
    QApplication::sendEvent(QApplication::focusWidget(), &f);
    // Only the stop sentence is ruled out; whatever else Ctrl+F may lead to is left open.
    EXPECT_FALSE(rig.said.contains("All sound effects stopped."));
}

TEST(MainWindow, MenuBarHoldsTheBoundCommandsInOrder) {
    WindowRig rig;
    QStringList titles;
    for (QAction* a : rig.window->menuBar()->actions()) {
        if (a->isVisible()) titles << a->text();
    }
    // Menus whose commands arrive later are left out until then, never shown empty.
    EXPECT_EQ(titles, QStringList({"&File", "&Edit", "&View", "P&layback", "&Audio", "&Tools",
                                   "&Settings", "&Help"}));

    // Lists a menu's entries with "-" for a separator, so the comparisons below fix the grouping
    // and order as well as the wording. The ampersands are part of the text: moving one changes
    // the letter that opens the entry and fails the test.
    auto texts = [&](const char* menu) {
        QStringList out;
        for (QAction* a : rig.window->menus().menu(menu)->actions()) {
            out << (a->isSeparator() ? QStringLiteral("-") : a->text());
        }
        return out;
    };
    EXPECT_EQ(texts("&File"),
              QStringList({"Add &Media...", "-", "Start &Recording (F9)", "Sto&p Recording (F9)",
                           "Recording &Folder...", "Recording &Settings...", "-", "&Go Live (F11)",
                           "&End Stream (F11)", "Stream Pass&word...", "-", "&Backup Session...",
                           "-", "E&xit"}));
    QAction* add_media = rig.window->menus().action(CommandId::add_media);
    // This key is a real shortcut of the action, while keys such as F9 above are checked only as
    // part of the entry's text.
    EXPECT_EQ(add_media->shortcut(), QKeySequence("Alt+P"));
    EXPECT_EQ(add_media->statusTip(), "Add background music or a sound effect");
    EXPECT_EQ(rig.window->menus().action(CommandId::exit)->shortcut(), QKeySequence("Alt+F4"));
    EXPECT_EQ(
        texts("&Tools"),
        QStringList({"Keyboard &Shortcuts Reference", "-", "Automation &Mode (Ctrl+F3)",
                     "&Automation... (Ctrl+Shift+F3)", "-", "&Restore Session from Backup..."}));
    EXPECT_EQ(texts("&Help"), QStringList({"&User Manual (F1)", "View Show &Log...", "-",
                                           "Check for &Updates...", "-", "&About..."}));
    EXPECT_EQ(texts("&Audio"), QStringList({"&Audio Settings...", "&Audio Diagnostics..."}));
    EXPECT_EQ(texts("&Settings"), QStringList({"&General",
                                               "Aud&io",
                                               "&Sound Effects",
                                               "&Microphone",
                                               "&Playback",
                                               "&Fade",
                                               "C&rossfade",
                                               "&Ducking",
                                               "&Cue and Monitor",
                                               "Ac&cessibility",
                                               "Pr&ofiles",
                                               "&Loudness",
                                               "Remote Co&ntrol",
                                               "MIDI Con&trollers...",
                                               "Str&eaming",
                                               "Time C&alls",
                                               "Cloc&k",
                                               "A&utomation",
                                               "-",
                                               "Keyboard &Shortcuts Reference"}));
    // For these two menus only the presence of one entry is checked, so other entries can change
    // without touching this test.
    EXPECT_TRUE(texts("&Edit").contains("Sound Effect &Assignments..."));
    EXPECT_TRUE(texts("P&layback").contains("Stop &All Sound Effects"));
}

TEST(MainWindow, EveryCommandOfTheTableHasAHandler) {
    WindowRig rig;
    std::vector<int> unbound;
    // The ids are turned into numbers so that a failure can print which commands lack a handler.
    for (CommandId id : rig.window->commands().unbound()) unbound.push_back(static_cast<int>(id));
    EXPECT_TRUE(unbound.empty()) << "commands by number: " << ::testing::PrintToString(unbound);
}

// A check mark follows the stored setting, however it changed, when its menu opens; reading it
// runs nothing and says nothing.
TEST(MainWindow, CheckMarksAreReadWhenTheirMenuOpens) {
    WindowRig rig;
    QAction* performance = rig.window->menus().action(CommandId::performance_mode);
    QAction* master_only = rig.window->menus().action(CommandId::routing_master_only);
    QAction* monitor_only = rig.window->menus().action(CommandId::routing_monitor_only);
    ASSERT_TRUE(performance && master_only && monitor_only);
    EXPECT_FALSE(performance->isChecked());
    EXPECT_TRUE(monitor_only->isChecked());

    // As a loaded profile leaves them.
    rig.config.set(keys::ui::performance_mode, true);
    rig.config.set(keys::cue::routing, std::string("master_only"));
    rig.said.clear();
    // Opens a menu and closes it again at once. The marks are refreshed on opening and keep their
    // state after the close, so they can be read afterwards.
    const auto open = [&](QMenu* menu) {
        ASSERT_TRUE(menu);
        menu->popup(rig.window->mapToGlobal(QPoint(0, 0)));
        ASSERT_TRUE(
            eventually_processing([&] { return QApplication::activePopupWidget() == menu; }));
        menu->close();
    };
    open(rig.window->menus().menu("&View"));
    EXPECT_TRUE(performance->isChecked());
    // Puts the routing back to the monitor while View opens, so the master mark is off whatever
    // that opening refreshed. The change to master_only after it must then leave the mark alone
    // until the routing menu itself opens.
    rig.config.set(keys::cue::routing, std::string("monitor_only"));
    open(rig.window->menus().menu("&View"));
    rig.config.set(keys::cue::routing, std::string("master_only"));
    EXPECT_FALSE(master_only->isChecked());
    QMenu* routing = nullptr;
    // The routing menu is looked up by its title among the window's child menus. If none matches,
    // the pointer stays null and the check inside open reports it.
    for (QMenu* menu : rig.window->findChildren<QMenu*>()) {
        if (menu->title() == "Cue &Routing") routing = menu;
    }
    open(routing);
    EXPECT_TRUE(master_only->isChecked());
    EXPECT_FALSE(monitor_only->isChecked());
    EXPECT_TRUE(rig.said.isEmpty()) << rig.said.join('|').toStdString();
    // Had refreshing the mark run the command, the stored value would have been flipped; it must
    // still be the true set above.
    EXPECT_EQ(rig.config.read(keys::ui::performance_mode), true);
}

TEST(MainWindow, ViewMenuMovesTheFocusAndSaysSoOnce) {
    WindowRig rig;
    // trigger() runs the action without opening its menu. The window starts on the sound effects,
    // so going to the music first makes both steps real moves, with one sentence each.
    rig.window->menus().action(CommandId::view_music)->trigger();
    rig.window->menus().action(CommandId::view_sfx)->trigger();
    EXPECT_EQ(rig.said, QStringList({LIST_SENTENCE, SFX_SENTENCE}));
}

TEST(MainWindow, AddMediaPopupGivesTheFocusBackToWhereItWasOpened) {
    struct Case {
        Region from;
        QString sentence;
    } cases[] = {
        {Region::music_controls, LIST_SENTENCE},  // the controls come back as the track list
        {Region::sfx, SFX_SENTENCE},
    };
    for (const Case& c : cases) {
        WindowRig rig;
        rig.window->focus_workspace(c.from);
        rig.said.clear();
        QStringList offered;
        // Stands in for the user at the popup: it notes the entries offered and returns the chosen
        // action, or null for a popup closed without a choice.
        rig.popup_choice = [&](QMenu& menu) -> QAction* {
            for (QAction* a : menu.actions()) offered << a->text();
            return nullptr;  // Escape
        };
        rig.press(Qt::Key_P, Qt::AltModifier);
        EXPECT_EQ(offered.back(), "Sound Effects");
        EXPECT_EQ(rig.said, QStringList({c.sentence}));
    }
}

TEST(MainWindow, AddMediaSoundEffectsCancelledReturnsToTheSoundEffects) {
    WindowRig rig;
    // Chooses the last entry, which the test above checks to be Sound Effects.
    rig.popup_choice = [](QMenu& menu) { return menu.actions().back(); };
    rig.press(Qt::Key_P, Qt::AltModifier);  // no file chosen
    EXPECT_EQ(rig.said, QStringList({SFX_SENTENCE}));
    EXPECT_EQ(rig.window->focus_region(), Region::sfx);
}

TEST(MainWindow, ShutdownRunsOnceAndSavesEverything) {
    WindowRig rig;
    rig.config.set(keys::sfx::volume, 42);
    // Closing the window already runs the shutdown, so the direct call after it is the second one
    // and must do nothing. The single log line and the single spoken sentence counted below show
    // that.
    rig.window->close();
    rig.window->shutdown();
    // A new Config reads the file from disk, so 42 is found only if it was really saved and not
    // just held in the rig's memory.
    EXPECT_EQ(Config(rig.dir / "config.json").get(keys::sfx::volume), 42);
    EXPECT_TRUE(std::filesystem::exists(rig.dir / "library.json"));
    int closed = 0;
    for (const std::string& line : rig.log.tail())
        closed += line.ends_with("Application closed cleanly.");
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(rig.said.count("Quorvel shutting down."), 1);
    EXPECT_TRUE(rig.backend->running().empty());
}

// A music file whose read never returns does not keep the program from ending: the shutdown and
// what start-up does after it (the window and the engine go) take seconds, not as long as the
// disk hangs, and the clean close is still logged.
TEST(MainWindow, ExitEndsWithinSecondsWhileAMusicReaderIsStuck) {
    // Declared before the rig so that it is destroyed after it, also when an assertion ends the
    // test early: the reads stay stuck for as long as the rig is being taken down.
    StalledDisk disk;
    auto rig = std::make_unique<WindowRig>([](WindowRig& r) { r.add_tracks({"stalled"}); });
    rig->window->focus_workspace(Region::music_list);
    rig->window->music_panel().track_list()->setCurrentRow(0);
    rig->press(Qt::Key_Return);
    // The track's reader, and its analysis once that reaches the read.
    ASSERT_TRUE(eventually_processing([&] { return disk.stuck() >= 1; }));

    const auto began = std::chrono::steady_clock::now();
    rig->window->shutdown();
    // The log belongs to the rig, so its lines are copied before the reset destroys it. The reset
    // stays inside the timed part because taking down the window and the engine must not wait for
    // the reader either.
    const std::vector<std::string> lines = rig->log.tail();
    rig.reset();
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, std::chrono::seconds(5)) << std::chrono::duration<double>(took).count() << " s";
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.ends_with("Application closed cleanly.");
    }));
    EXPECT_GE(disk.stuck(), 1);  // still stuck: it was left behind, not waited for
}

// The audio server goes away under all three streams at once: the window says the three
// sentences as one announcement (so none cuts off another), once, and the start message when the
// watch has them back.
TEST(MainWindow, LostStreamsAreSaidOnceTogetherAndTheirReturnWithTheStartMessage) {
    // The monitor and the microphone are set before the engine starts, so that with the main
    // output three streams are running and can be lost.
    WindowRig rig([](WindowRig& r) {
        r.config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
        r.config.set(keys::mic::enabled, true);
    });
    rig.wait_until_ready();
    ASSERT_EQ(rig.backend->running().size(), 3u);
    // The watch step takes the time as an argument, so the test moves the clock by hand: t0, then
    // 100 ms later for the loss, then a further RETRY_INTERVAL for the return, without sleeping
    // through the interval.
    const auto t0 = std::chrono::steady_clock::now();
    internals(*rig.engine)._watch_step(t0);
    rig.said.clear();

    // All three streams fail before the next watch step, so one step finds them together and the
    // window has a single announcement to make.
    for (const auto& stream : rig.backend->running()) rig.backend->fail_stream(stream.id);
    internals(*rig.engine)._watch_step(t0 + std::chrono::milliseconds(100));
    const QString lost = QStringLiteral(
        "The audio output was lost. Quorvel will reconnect when it is back. The monitor output "
        "was lost. Quorvel will reconnect when it is back. The microphone was lost. Quorvel will "
        "reconnect when it is back.");
    EXPECT_TRUE(eventually_processing([&] { return !rig.said.isEmpty(); }));
    // Several polls later it has still been said once.
    eventually_processing([] { return false; }, std::chrono::milliseconds(350));
    EXPECT_EQ(rig.said, QStringList({lost}));

    rig.said.clear();
    // The retry time counts from the step that found the losses, so the 100 ms is added again; t0
    // plus the interval alone would fall 100 ms short of a full wait.
    internals(*rig.engine)
        ._watch_step(t0 + std::chrono::milliseconds(100) + EngineTestAccess::RETRY_INTERVAL);
    EXPECT_TRUE(eventually_processing([&] { return !rig.said.isEmpty(); }));
    EXPECT_EQ(rig.said, QStringList({QStringLiteral("Audio ready.")}));
    EXPECT_EQ(rig.backend->running().size(), 3u);
}

}  // namespace
}  // namespace quorvel::test
