// The help and information dialogs opened from the real window's menus and keys: their titles,
// sizes, focus, texts and buttons, the activity log viewer over real log files, and that none of
// them says or logs anything.
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

#include "core/app_info.h"
#include "core/atomic_file.h"
#include "ui/commands/menu_bar.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/activity_log_dialog.h"
#include "ui/dialogs/shortcuts_dialog.h"
#include "ui/dialogs/user_manual_dialog.h"
#include "ui/dialogs/user_manual_text.h"
#include "ui/panels/music_panel.h"
#include "ui/theme.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// The menu items that carry a command, wherever it appears (the shortcut reference is in two
// menus).
std::vector<QAction*> items_of(MainWindow& window, CommandId id) {
    const MenuItem* row = nullptr;
    for (const MenuItem& item : menu_items()) {
        if (item.id == id) row = &item;
    }
    std::vector<QAction*> found;
    if (!row) return found;
    for (std::string_view title : menu_titles()) {
        QMenu* menu = window.menus().menu(title);
        if (!menu) continue;
        for (QAction* action : menu->actions()) {
            if (action->text() == QString::fromUtf8(row->text.data(), qsizetype(row->text.size())))
                found.push_back(action);
        }
    }
    return found;
}

QPushButton* button(QDialog& dialog, const QString& text) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
        if (b->text().remove(u'&') == text) return b;
    }
    return nullptr;
}

std::string file_bytes(const fs::path& file) {
    std::string bytes;
    read_whole_file(file, bytes);
    return bytes;
}

enum class Focus { dialog, text, first_child };

struct Case {
    const char* name;
    CommandId id;
    QString title;
    QSize size;
    QString text_name;  // accessible name of the text view; empty for About
    Focus focus;
    std::function<void(QDialog&)> check;
};

// Checks what every information dialog shares, then ends it with Escape or its Close button.
void inspect_and_end(WindowRig& rig, const Case& c, QDialog& d, bool escape) {
    EXPECT_EQ(d.windowTitle(), c.title);
    EXPECT_EQ(d.size(), c.size);
    EXPECT_EQ(d.parentWidget(), rig.window.get());
    auto* view = d.findChild<QPlainTextEdit*>();
    if (!c.text_name.isEmpty()) {
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->accessibleName(), c.text_name);
        EXPECT_TRUE(view->isReadOnly());
        // A caret to read line by line.
        EXPECT_TRUE(view->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    }
    QWidget* focus = QApplication::focusWidget();
    if (c.focus == Focus::dialog) {
        EXPECT_EQ(focus, &d);
    } else {
        EXPECT_EQ(focus, view);
    }
    c.check(d);
    if (escape) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    } else if (QPushButton* close = button(d, "Close")) {
        close->click();
    } else {
        ADD_FAILURE() << "no Close button";
        d.reject();
    }
}

// The program's own font size for the length of a test (the test runner's is smaller).
struct ProgramFont {
    QFont before = QApplication::font();
    ProgramFont() { apply_font_size(*qApp, 12); }
    ~ProgramFont() { QApplication::setFont(before); }
};

TEST(HelpDialogs, EachOpensFromItsMenusWithItsTitleSizeFocusAndTextAndCloseOrEscapeEndsIt) {
    ProgramFont font;
    WindowRig rig;
    const std::string log_before = file_bytes(rig.log.path());
    const Case cases[] = {
        {"about",
         CommandId::about,
         "About Quorvel",
         {520, 380},
         {},
         Focus::dialog,
         [](QDialog& d) {
             ASSERT_NE(dynamic_cast<AboutDialog*>(&d), nullptr);
             auto* label = d.findChild<QLabel*>(QStringLiteral("about_text"));
             ASSERT_NE(label, nullptr);
             EXPECT_TRUE(label->wordWrap());
             EXPECT_EQ(label->text(), about_text());
             EXPECT_TRUE(label->text().startsWith(QStringLiteral("Quorvel 2.0.1\n")));
         }},
        {"shortcuts",
         CommandId::shortcuts_reference,
         "Keyboard Shortcuts",
         {620, 560},
         "Keyboard shortcuts",
         Focus::dialog,
         [](QDialog& d) {
             ASSERT_NE(dynamic_cast<ShortcutsDialog*>(&d), nullptr);
             EXPECT_EQ(d.findChild<QPlainTextEdit*>()->toPlainText(), SHORTCUT_REFERENCE);
             // Shown at its size with the interface's font, every line is seen whole: no
             // sideways scrolling, and no line wrapped.
             auto* view = d.findChild<QPlainTextEdit*>();
             d.show();
             QApplication::processEvents();
             EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
             EXPECT_EQ(view->lineWrapMode(), QPlainTextEdit::NoWrap);
             EXPECT_GE(view->font().pointSizeF(), QApplication::font().pointSizeF() - 2);
         }},
        {"user manual",
         CommandId::user_manual,
         "Quorvel User Manual",
         {800, 700},
         "User Manual content",
         Focus::text,
         [](QDialog& d) {
             ASSERT_NE(dynamic_cast<UserManualDialog*>(&d), nullptr);
             EXPECT_EQ(d.findChild<QPlainTextEdit*>()->toPlainText(), user_manual_text());
             QLabel* heading = d.findChild<QLabel*>();
             ASSERT_NE(heading, nullptr);
             EXPECT_EQ(heading->text(), "Quorvel User Manual");
             EXPECT_EQ(heading->accessibleName(), "Quorvel User Manual");
             EXPECT_EQ(heading->styleSheet(), "font-size: 16px; font-weight: bold;");
             auto* box = d.findChild<QDialogButtonBox*>();
             ASSERT_NE(box, nullptr);
             EXPECT_NE(box->button(QDialogButtonBox::Close), nullptr);
         }},
        {"activity log",
         CommandId::activity_log,
         "Activity Log",
         {640, 480},
         "Activity log",
         Focus::first_child,
         [](QDialog& d) {
             ASSERT_NE(dynamic_cast<ActivityLogDialog*>(&d), nullptr);
             // Refresh at the left, Close at the right.
             QPushButton* refresh = button(d, "Refresh");
             QPushButton* close = button(d, "Close");
             ASSERT_TRUE(refresh && close);
             EXPECT_LT(refresh->geometry().right(), close->geometry().left() - 100);
         }},
    };

    int shown = 0;
    for (const Case& c : cases) {
        const auto items = items_of(*rig.window, c.id);
        ASSERT_EQ(items.size(), c.id == CommandId::shortcuts_reference ? 2u : 1u) << c.name;
        for (QAction* item : items) {
            for (bool escape : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (escape ? ", Escape" : ", Close"));
                bool ran = false;
                rig.dialogs.push_back([&](QDialog& d) -> int {
                    ran = true;
                    inspect_and_end(rig, c, d, escape);
                    EXPECT_FALSE(d.isVisible());
                    return d.result();
                });
                item->trigger();
                EXPECT_TRUE(ran);
                ++shown;
            }
        }
    }
    EXPECT_EQ(shown, 10);
    // Information only: nothing said, nothing logged.
    EXPECT_EQ(rig.said, QStringList());
    EXPECT_EQ(file_bytes(rig.log.path()), log_before);
}

TEST(HelpDialogs, F1OpensTheManualFromEveryRegion) {
    WindowRig rig;
    for (Region region : REGION_CYCLE) {
        SCOPED_TRACE(std::string(region_name(region)));
        // The offscreen platform does not hand activation back when a dialog closes, as a
        // window manager would; window shortcuts need an active window.
        QApplication::setActiveWindow(rig.window.get());
        ASSERT_TRUE(eventually_processing([&] { return rig.window->isActiveWindow(); }));
        rig.window->focus_workspace(region);
        rig.said.clear();
        QString title;
        rig.dialogs.push_back([&](QDialog& d) {
            title = d.windowTitle();
            return int(QDialog::Rejected);
        });
        rig.press(Qt::Key_F1);
        EXPECT_EQ(title, "Quorvel User Manual");
        EXPECT_TRUE(rig.dialogs.empty());
    }
}

// The lines the log viewer shows, read from the dialog the window opened.
QStringList viewer_lines(WindowRig& rig, const std::function<void(ActivityLogDialog&)>& also = {}) {
    QStringList lines;
    rig.dialogs.push_back([&](QDialog& d) {
        auto& viewer = dynamic_cast<ActivityLogDialog&>(d);
        if (also) also(viewer);
        lines = d.findChild<QPlainTextEdit*>()->toPlainText().split(u'\n');
        return int(QDialog::Rejected);
    });
    rig.window->commands().run(CommandId::activity_log);
    return lines;
}

TEST(ActivityLogViewer, ShowsTheLastFiveHundredLinesOldestFirstAndRefreshReadsAgain) {
    WindowRig rig;
    for (int i = 1; i <= 1200; ++i) {
        rig.log.write(QStringLiteral("entry %1").arg(i, 4, 10, QChar(u'0')).toStdString());
    }
    const std::string before = file_bytes(rig.log.path());
    QStringList refreshed;
    const QStringList lines = viewer_lines(rig, [&](ActivityLogDialog& viewer) {
        const QStringList first = viewer.findChild<QPlainTextEdit*>()->toPlainText().split(u'\n');
        ASSERT_EQ(first.size(), 500);
        EXPECT_TRUE(first.front().endsWith("] entry 0701")) << first.front().toStdString();
        EXPECT_TRUE(first.back().endsWith("] entry 1200")) << first.back().toStdString();
        // Lines written while the viewer is open appear on Refresh.
        rig.log.write("entry 1201");
        button(viewer, "Refresh")->click();
        refreshed = viewer.findChild<QPlainTextEdit*>()->toPlainText().split(u'\n');
    });
    ASSERT_EQ(refreshed.size(), 500);
    EXPECT_TRUE(refreshed.front().endsWith("] entry 0702"));
    EXPECT_TRUE(refreshed.back().endsWith("] entry 1201"));
    EXPECT_EQ(lines, refreshed);
    // Reading wrote nothing: the file holds what was written and the one line added.
    EXPECT_EQ(file_bytes(rig.log.path()).substr(0, before.size()), before);
    EXPECT_EQ(rig.log.tail(1).front().substr(22), "entry 1201");
    EXPECT_EQ(rig.said, QStringList());
}

TEST(ActivityLogViewer, ALogThatCannotBeReadShowsThatThereAreNoEntries) {
    const struct {
        const char* kind;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"no file", [](const fs::path& log) { fs::remove(log); }},
        {"empty file", [](const fs::path& log) { std::ofstream(log, std::ios::trunc); }},
        {"a folder in its place",
         [](const fs::path& log) {
             fs::remove(log);
             fs::create_directories(log);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        WindowRig rig;
        c.make(rig.log.path());
        EXPECT_EQ(viewer_lines(rig), QStringList({"No log entries yet."}));
        EXPECT_EQ(rig.said, QStringList());
    }
}

}  // namespace
}  // namespace quorvel::test
