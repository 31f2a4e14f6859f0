/*
 * These tests run application startup against the real services: they style the shared application
 * object, start the services from a data folder named by APPDATA, and read back what the user and
 * the disk would see. The folder must be in place before the services start, because the config,
 * log and library are looked for under it. Shutdown is driven through the window, and fresh
 * readers then reopen the files to show what was saved. The announcer is deleted by the tests that
 * start services.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyle>
#include <fstream>

#include "app/startup.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "core/media_library.h"
#include "temp_dir.h"
#include "ui/announcer.h"
#include "ui/main_window.h"
#include "ui/theme.h"

using namespace quorvel;

namespace {

// Points the data folder at a fresh folder for one test.
class DataFolder {
  public:
    // With no JSON the Quorvel folder is not created here, so startup meets a missing folder. With
    // JSON the folder has to be made first, since opening an output file does not create its
    // parents.
    explicit DataFolder(const std::string& config_json = "") {
        qputenv("APPDATA", QByteArray::fromStdString(_dir.path().string()));
        if (!config_json.empty()) {
            std::filesystem::create_directories(_dir / "Quorvel");
            std::ofstream(_dir / "Quorvel" / "config.json") << config_json;
        }
    }
    // The body runs before _dir is destroyed, so APPDATA stops naming the folder while it still
    // exists. The variable is removed, not put back to an earlier value.
    ~DataFolder() { qunsetenv("APPDATA"); }
    std::filesystem::path folder() const { return _dir / "Quorvel"; }
    const test::TempDir& dir() const { return _dir; }

  private:
    test::TempDir _dir;
};

// Counts lines, not occurrences: each comparison adds 0 or 1, so a line holding the text twice
// still counts once.
int count_lines_with(const std::vector<std::string>& lines, const std::string& text) {
    int n = 0;
    for (const auto& line : lines) n += line.find(text) != std::string::npos;
    return n;
}

}  // namespace

TEST(Startup, IdentityStyleAndPalette) {
    configure_application(*qApp);
    EXPECT_EQ(QApplication::applicationName(), "Quorvel");
    EXPECT_EQ(QApplication::organizationName(), "Quorvel");
    EXPECT_EQ(QApplication::applicationVersion(), "2.0.1");
    // The desktop finds the installed entry and icon by this name.
    EXPECT_EQ(QGuiApplication::desktopFileName(), QUORVEL_APP_ID);
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    const QPalette palette = QApplication::palette();
    struct Case {
        QPalette::ColorRole role;
        QColor colour;
    } cases[] = {
        {QPalette::Window, QColor(30, 30, 30)},
        {QPalette::Text, QColor(232, 232, 232)},
        {QPalette::Highlight, QColor(0, 120, 215)},
        {QPalette::HighlightedText, QColor(255, 255, 255)},
        {QPalette::Base, QColor(20, 20, 20)},
        {QPalette::ToolTipBase, QColor(30, 30, 30)},
    };
    for (const auto& c : cases) {
        // A palette keeps separate colours for each group, so a role set for active widgets alone
        // would pass the first round and fail for inactive or disabled ones.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            EXPECT_EQ(palette.color(group, c.role), c.colour) << c.role << " group " << group;
        }
    }
}

TEST(Startup, FontSizeRule) {
    // A size of 5 is raised to 9, and 14.9 is cut to 14, not rounded to 15. Text, null and even
    // true give 12, so a boolean is not read as the number 1.
    struct Case {
        Json setting;
        int points;
    } cases[] = {{5, 9}, {30, 30}, {12, 12}, {14.9, 14}, {"big", 12}, {nullptr, 12}, {true, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting.dump());
        EXPECT_EQ(font_point_size(c.setting), c.points);
    }
}

TEST(Startup, ServicesWindowLogAndShutdownOnce) {
    DataFolder data(R"({"ui": {"font_size": 5}})");
    configure_application(*qApp);
    Services s = start_services(*qApp);
    EXPECT_EQ(QApplication::font().pointSize(), 9);
    EXPECT_EQ(s.window->windowTitle(), "Quorvel 2.0.1");
    EXPECT_EQ(s.window->size(), QSize(860, 620));
    EXPECT_TRUE(s.window->isVisible());
    EXPECT_TRUE(std::filesystem::exists(data.folder() / "logs" / "activity.log"));
    auto lines = s.log->tail();
    ASSERT_FALSE(lines.empty());
    // The leading bracket and space pin the match to the start of the message, right after the
    // line's bracketed prefix.
    const std::string started =
        "] Application started (version 2.0.1); " + s.start_message.toStdString();
    EXPECT_EQ(count_lines_with(lines, started), 1);
    // With or without a sound device the engine gives one of its start sentences.
    EXPECT_TRUE(s.start_message.startsWith("Audio ready.") ||
                s.start_message.startsWith("Audio device could not be opened: "))
        << s.start_message.toStdString();
    EXPECT_EQ(s.announcer->last_announcement(), s.start_message);

    // Both changes are made after startup, so finding them in the fresh readers below proves that
    // they reached the disk.
    s.config->set(keys::sfx::volume, 42);
    s.library->add("/music/Song.mp3");
    s.window->close();     // closing runs the shutdown...
    s.window->shutdown();  // ...and the call after the event loop does nothing more
    lines = s.log->tail();
    EXPECT_EQ(count_lines_with(lines, "Application closed cleanly."), 1);
    EXPECT_EQ(s.announcer->last_announcement(), "Quorvel shutting down.");
    Config reread(data.folder() / "config.json");
    EXPECT_EQ(reread.get(keys::sfx::volume), 42);
    MediaLibrary reread_library(data.folder() / "library.json");
    ASSERT_EQ(reread_library.tracks().size(), 1u);
    delete s.announcer;
}

TEST(Startup, AnUncreatableDataFolderStillStartsAndSaysSo) {
    test::TempDir dir;
    // A plain file stands where the parent folder should be, so creating anything beneath it fails
    // whatever rights the user running the test has.
    std::ofstream(dir / "not-a-folder") << "x";
    qputenv("APPDATA", QByteArray::fromStdString((dir / "not-a-folder").string()));
    Services s = start_services(*qApp);
    qunsetenv("APPDATA");
    EXPECT_TRUE(s.start_message.endsWith(
        " The data folder could not be created, so settings will not be saved."))
        << s.start_message.toStdString();
    EXPECT_EQ(s.announcer->last_announcement(), s.start_message);
    s.config->set(keys::sfx::volume, 1);
    EXPECT_EQ(s.config->get(keys::sfx::volume), 1);  // in-memory settings still work
    s.window->close();
    EXPECT_TRUE(s.log->tail().empty());
    delete s.announcer;
}
