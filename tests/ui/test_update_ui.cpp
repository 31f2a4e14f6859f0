// The update dialogs on the real window against a real HTTPS server on 127.0.0.1 with a test CA:
// what is said and logged for each kind of check, the question, the progress dialog with its
// spoken quarters, cancelling, and the ends of a download. The question box and the progress
// dialog are answered through the window's seam.
#include <dirent.h>

#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <fstream>
#include <random>

#include "audio/fake_voice.h"
#include "core/atomic_file.h"
#include "temp_dir.h"
#include "ui/commands/menu_bar.h"
#include "ui/controllers/update_ui.h"
#include "updater_support/https_test_server.h"
#include "updater_support/zip_builder.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// The tests compare these sentences whole with what the rig recorded, so a change of wording in
// the program has to be repeated here. The 2.1.0 in AVAILABLE is the version that newer() puts in
// the manifest.
const QString CHECKING = QStringLiteral("Checking for updates...");
const QString ALREADY = QStringLiteral("An update check is already running.");
const QString AVAILABLE = QStringLiteral("Quorvel 2.1.0 is available.");
const QString POSTPONED = QStringLiteral("Update postponed.");
const QString DOWNLOADING = QStringLiteral("Downloading the update.");

// The names of this process's threads, as the system lists them.
QStringList thread_names() {
    // Each entry of /proc/self/task is one thread of this process, and its comm file holds the
    // thread's name on a single line. The list is a snapshot, so tests ask for it again and again
    // until the name they want turns up.
    QStringList names;
    DIR* tasks = ::opendir("/proc/self/task");
    // Without /proc the list stays empty, and a wait for a thread's name then fails by timeout.
    if (!tasks) return names;
    while (dirent* entry = ::readdir(tasks)) {
        // Passes over the "." and ".." entries, which are no threads.
        if (entry->d_name[0] == '.') continue;
        // A thread may end between readdir and this open. The read then fails and an empty name
        // goes into the list, which does no harm to tests that only ask whether a given name is
        // contained.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names << QString::fromStdString(name);
    }
    ::closedir(tasks);
    return names;
}

QStringList log_lines(WindowRig& rig) {
    QStringList lines;
    // The stamp is cut by length: bracket, 10 characters of date, space, 8 of time, bracket and
    // space make 22. On a line shorter than that, substr would throw std::out_of_range.
    for (const std::string& line : rig.log.tail()) {
        // Without the time stamp: "[YYYY-mm-dd HH:MM:SS] "
        lines << QString::fromStdString(line.substr(22));
    }
    return lines;
}

QStringList update_log_lines(WindowRig& rig) {
    QStringList lines;
    // Picks lines by their first word alone. Several tests count the result, so a new log line
    // that begins with "Update" would change those counts.
    for (const QString& line : log_lines(rig)) {
        if (line.startsWith(QStringLiteral("Update"))) lines << line;
    }
    return lines;
}

// One call of the yes/no question, kept so that a test can check it after the answer has been
// given. The parent is only compared by address.
struct Question {
    QWidget* parent;
    QString title;
    QString text;
};

// Joins a window, a local HTTPS server and scripted answers. A test puts a manifest on the server,
// queues replies, starts a check and then waits while events are processed; what was asked, spoken
// and shown collects in the members below. The answers are lambdas that hold this fixture, so the
// window has to go before the members they write to.
class UpdateUi : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<HttpsTestServer>(folder.path() / "server");
        // Downloads and unpacked updates go to this test's own temporary folder.
        if (const char* old = std::getenv("TMPDIR")) old_tmpdir = old;
        // The folder must exist before TMPDIR names it. The old value was copied into a string
        // first, because the pointer from getenv may no longer hold after setenv.
        fs::create_directories(folder.path() / "tmp");
        ::setenv("TMPDIR", (folder.path() / "tmp").c_str(), 1);

        // Made after TMPDIR is set, so whatever the window asks of the temporary folder from its
        // construction on lands in this test's folder.
        rig = std::make_unique<WindowRig>();
        hook_seam();
    }

    // The question box and the progress dialog of the current window answer from this test.
    void hook_seam() {
        // Past the ready sentence of the session restore, so only the updater speaks.
        rig->wait_until_ready();
        // Tests compare the whole list of spoken sentences, so the ones from starting up must be
        // gone before the first check.
        rig->said.clear();
        DialogSeam& seam = rig->window->seam();
        // Replies are used up from the front, one for each question. With none queued the answer
        // is No, so a question that a test did not expect cannot start a download.
        seam.ask_yes_no_default_yes = [this](QWidget* parent, const QString& title,
                                             const QString& text) {
            questions.push_back({parent, title, text});
            if (replies.empty()) return QMessageBox::No;
            const auto reply = replies.front();
            replies.pop_front();
            return reply;
        };
        // Takes the place of the real display of the dialog. The connection is made before show(),
        // so values has the bar's changes from the start, and show() returns at once, which leaves
        // the test free to go on while the download runs.
        seam.show_progress = [this](QProgressDialog& dialog) {
            progress = &dialog;
            ++progress_shown;
            values.clear();
            // No receiver is given, so this connection lasts as long as the bar itself and keeps
            // writing into the fixture until the dialog is deleted.
            QObject::connect(dialog.findChild<QProgressBar*>(), &QProgressBar::valueChanged,
                             [this](int value) { values << value; });
            dialog.show();
            if (on_progress_shown) on_progress_shown(dialog);
        };
    }

    void TearDown() override {
        // The window goes first: its shutdown runs in the rig's destructor, while the server and
        // the members held by the seam's lambdas still exist. The environment is put back only
        // when both are gone.
        rig.reset();
        server.reset();
        // An empty optional means that TMPDIR was not set before the test. It is then removed
        // again, since a variable set to nothing is not the same as one that is missing.
        if (old_tmpdir) {
            ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }

    Updater& updater() { return rig->window->updater(); }

    // The updater asks this test's server, trusting its CA.
    void serve_manifest(const Json& manifest, bool can_install = false,
                        updater::ScriptLauncher launch = {}) {
        // What is put under a name is served below /files/, so this content answers the address
        // given on the next line. The content goes up first, so no check can ask for it too early.
        server->put("quorvel.json", manifest.dump());
        use_manifest_url(server->url("/files/quorvel.json"), can_install, std::move(launch));
    }
    void use_manifest_url(const std::string& url, bool can_install = false,
                          updater::ScriptLauncher launch = {},
                          std::chrono::seconds check_timeout = updater::CHECK_TIMEOUT) {
        // Starts from fresh options on each call, so can_install and the launcher fall back to
        // their defaults unless the caller names them again; nothing carries over from an earlier
        // case.
        Updater::Options options;
        options.manifest_url = url;
        options.ca_file = server->ca_file();
        // The questions and downloads of a system that installs updates (Windows).
        options.platform_installs = true;
        options.check_timeout = check_timeout;
        // Separate from platform_installs: that one decides whether the question is asked at all,
        // this one whether a Yes leads to a download or only to the hint about the website.
        options.can_install = can_install;
        options.launch = std::move(launch);
        updater().configure(std::move(options));
    }

    // A manifest with a version above the running 2.0.1. The path chooses how the server behaves
    // for the package: /files/ serves it normally, /nolength/ gives no size, and /stall-headers
    // never answers.
    Json newer(const std::string& package_path = "/files/package.zip") const {
        return Json{{"version", "2.1.0"}, {"url", server->url(package_path)}};
    }

    // The Help menu's Check for Updates.
    void check_from_menu() { rig->window->menus().action(CommandId::check_updates)->trigger(); }

    // Events must be processed while waiting, because the results reach the window through them.
    // Returns false on timeout, and true at once if nothing is running, so the check has to be
    // started before this is called.
    bool wait_idle(std::chrono::seconds timeout = std::chrono::seconds(60)) {
        return eventually_processing([&] { return !updater().busy(); }, timeout);
    }

    // Declared first and therefore destroyed last, after the members that use files in it.
    TempDir folder;
    std::unique_ptr<HttpsTestServer> server;
    std::optional<std::string> old_tmpdir;
    std::unique_ptr<WindowRig> rig;
    std::vector<Question> questions;
    std::deque<QMessageBox::StandardButton> replies;
    // Turns null by itself when the dialog is deleted, so null means either never shown or already
    // gone; progress_shown tells the two apart.
    QPointer<QProgressDialog> progress;
    int progress_shown = 0;
    QList<int> values;
    std::function<void(QProgressDialog&)> on_progress_shown;
};

TEST_F(UpdateUi, AManualCheckSaysTheRunningVersionIsTheLatest) {
    // The same version, a shorter number and an older one: "2.0" must not count as newer than
    // 2.0.1.
    for (const char* version : {"2.0.1", "2.0", "1.9.9"}) {
        SCOPED_TRACE(version);
        rig->said.clear();
        serve_manifest(Json{{"version", version}, {"url", "https://example.invalid/p.zip"}});
        check_from_menu();
        // The check counts as running as soon as the menu action returns, which is what lets
        // wait_idle() be called right after it.
        EXPECT_TRUE(updater().busy());
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(rig->said, QStringList({CHECKING, "Quorvel 2.0.1 is the latest version."}));
    }
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(update_log_lines(*rig), QStringList());
    // The requests named the updater.
    for (const std::string& request : server->requests()) {
        // The user agent is what follows the first tab of a recorded request. If there were no
        // tab, npos + 1 would wrap to 0 and the whole entry would be compared, so the check would
        // fail and not pass unnoticed.
        EXPECT_EQ(request.substr(request.find('\t') + 1), updater::USER_AGENT);
    }
}

TEST_F(UpdateUi, ACheckWhileOneRunsIsRefusedWithoutASecondRequest) {
    serve_manifest(Json{{"version", "2.0.1"}, {"url", "https://example.invalid/p.zip"}});
    const struct {
        const char* kind;
        bool first_manual;
        // An automatic check that finds nothing newer is silent from start to end, so in the
        // second case the only sentence is the refusal of the manual one.
        QStringList said;
    } cases[] = {
        {"manual, then manual", true, {CHECKING, ALREADY, "Quorvel 2.0.1 is the latest version."}},
        {"automatic, then manual", false, {ALREADY}},
    };
    std::size_t requests = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        rig->said.clear();
        // The three calls follow each other without the test processing events in between, so the
        // first check is still running when the other two arrive.
        updater().check(c.first_manual);
        check_from_menu();
        updater().check(false);  // an automatic one is refused without a word
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(rig->said, c.said);
        // The server's list grows over both cases, so the expected total rises by one for each
        // group of three calls.
        requests += 1;
        EXPECT_EQ(server->requests().size(), requests);
    }
    // Once the check is over, the next one runs.
    rig->said.clear();
    check_from_menu();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(rig->said, QStringList({CHECKING, "Quorvel 2.0.1 is the latest version."}));
}

TEST_F(UpdateUi, TheQuietCheckStartsFiveSecondsAfterTheWindowOnlyWhenSwitchedOn) {
    // Switched off: no timer at all.
    WindowRig off([](WindowRig& r) { r.config.set(keys::ui::check_updates, false); });
    EXPECT_EQ(off.window->findChild<QTimer*>("automatic_update_check"), nullptr);

    // Switched on (the default): one single-shot timer of 5000 ms, running since construction.
    QTimer* timer = rig->window->findChild<QTimer*>("automatic_update_check");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_EQ(timer->interval(), 5000);
    EXPECT_TRUE(timer->isActive());

    // When it fires, the check is the quiet kind: a server that cannot be reached is only
    // logged.
    use_manifest_url(server->url("/files/missing.json"));
    rig->said.clear();
    // Restarts the window's own timer with no delay. What it is connected to stays the same, so
    // the real path is tested without waiting five seconds.
    timer->start(0);
    ASSERT_TRUE(eventually_processing([&] { return !update_log_lines(*rig).isEmpty(); }));
    // By the time the failure is in the log, the updater must be free for the next check.
    EXPECT_FALSE(updater().busy());
    EXPECT_EQ(rig->said, QStringList());
    EXPECT_EQ(update_log_lines(*rig),
              QStringList({"Update check failed: The requested URL returned error: 404"}));
    EXPECT_TRUE(questions.empty());
}

TEST_F(UpdateUi, AFailedCheckIsLoggedAlwaysAndSpokenOnlyWhenAskedFor) {
    // A port on 127.0.0.1 where nobody listens.
    const int closed = [] {
        // The port in the address is 0, so bind lets the system choose a free one and getsockname
        // reads back which. The socket never listens and is closed again, so a connection to that
        // port is refused.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t size = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        ::close(fd);
        return int(ntohs(address.sin_port));
    }();
    use_manifest_url("https://127.0.0.1:" + std::to_string(closed) + "/updates/quorvel.json");

    updater().check(false);
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(rig->said, QStringList());
    QStringList logged = update_log_lines(*rig);
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].startsWith("Update check failed: Failed to connect to 127.0.0.1 port"))
        << logged[0].toStdString();
    // libcurl says how long the attempt took ("after 4 ms"), which differs from one to the next.
    const auto untimed = [](QString text) {
        // Turns "port 4000 after 4 ms: ..." into "port 4000: ...", so that two attempts can be
        // compared.
        return text.replace(QRegularExpression(QStringLiteral(" after \\d+ ms")), QString());
    };
    // The bare reason of the first attempt. The second one must give the same reason, both spoken
    // and logged, each behind its own prefix.
    const QString reason = untimed(logged[0].mid(QStringLiteral("Update check failed: ").size()));

    check_from_menu();
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(rig->said.size(), 2);
    EXPECT_EQ(rig->said[0], CHECKING);
    EXPECT_EQ(untimed(rig->said[1]), "Could not check for updates: " + reason);
    // The log keeps the line of the automatic check, so the manual one makes it two.
    EXPECT_EQ(update_log_lines(*rig).size(), 2);
    EXPECT_EQ(untimed(update_log_lines(*rig).back()), "Update check failed: " + reason);
}

TEST_F(UpdateUi, ANewerVersionIsAnnouncedAndAskedAboutWithItsNotes) {
    const QString ask =
        QStringLiteral("Download and install it now? Quorvel will close and open again.");
    const struct {
        const char* kind;
        bool manual;
        // Three states: no value leaves the field out of the manifest, nullptr writes a JSON null,
        // and a string is written as it is. The first two and a string of blanks all give a
        // question without the "What is new" part; other notes lose only the blanks around them,
        // not the line breaks inside.
        std::optional<Json> notes;
        QString question;
    } cases[] = {
        {"manual, with notes", true, "  Faster start.\nNew sounds.\n ",
         "Quorvel 2.1.0 is available. You have version 2.0.1.\n\nWhat is new:\nFaster start.\n"
         "New sounds.\n\n" +
             ask},
        {"automatic, with notes", false, "Fixes.",
         "Quorvel 2.1.0 is available. You have version 2.0.1.\n\nWhat is new:\nFixes.\n\n" + ask},
        {"no notes", true, std::nullopt,
         "Quorvel 2.1.0 is available. You have version 2.0.1.\n\n" + ask},
        {"blank notes", false, " \n\t ",
         "Quorvel 2.1.0 is available. You have version 2.0.1.\n\n" + ask},
        {"null notes", true, nullptr,
         "Quorvel 2.1.0 is available. You have version 2.0.1.\n\n" + ask},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Json manifest = newer();
        if (c.notes) manifest["notes"] = *c.notes;
        serve_manifest(manifest);
        rig->said.clear();
        questions.clear();
        replies = {QMessageBox::No};
        updater().check(c.manual);
        // Waits for the question and not for the end of the check, since the updater is already
        // idle when it asks. The No is given within the same call, so "Update postponed." has been
        // spoken when the wait ends.
        ASSERT_TRUE(eventually_processing([&] { return !questions.empty(); }));
        // The question is asked with the updater idle.
        EXPECT_FALSE(updater().busy());
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].parent, rig->window.get());
        EXPECT_EQ(questions[0].title, "Update available");
        EXPECT_EQ(questions[0].text, c.question);
        QStringList expected = c.manual ? QStringList{CHECKING} : QStringList{};
        expected << AVAILABLE << POSTPONED;
        EXPECT_EQ(rig->said, expected);
        EXPECT_FALSE(updater().busy());
        EXPECT_EQ(update_log_lines(*rig).back(), "Update available: 2.1.0");
    }
    // One line for each case: a No adds nothing to the log.
    EXPECT_EQ(update_log_lines(*rig).size(), std::size(cases));
    EXPECT_EQ(rig->window->findChild<QProgressDialog*>(), nullptr);
}

TEST_F(UpdateUi, OnLinuxANewerVersionIsAnnouncedWithWhereToGetItAndNothingIsAsked) {
    // The program's own decision: this build cannot install updates, nor offer to.
    EXPECT_FALSE(Updater::Options{}.can_install);
    EXPECT_FALSE(Updater::Options{}.platform_installs);
    Updater::Options options;
    options.manifest_url = server->url("/files/quorvel.json");
    options.ca_file = server->ca_file();
    server->put("quorvel.json", newer().dump());
    updater().configure(options);
    const QString where = "Quorvel 2.1.0 is available. Download it from the website.";
    for (const bool manual : {true, false}) {
        SCOPED_TRACE(manual ? "manual" : "automatic");
        rig->said.clear();
        updater().check(manual);
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(rig->said, manual ? QStringList({CHECKING, where}) : QStringList({where}));
        EXPECT_EQ(update_log_lines(*rig).back(), "Update available: 2.1.0");
    }
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(progress, nullptr);
}

TEST_F(UpdateUi, YesInADevelopmentRunSendsTheUserToTheWebsite) {
    serve_manifest(newer());  // a system that installs updates, but not this build
    replies = {QMessageBox::Yes};
    check_from_menu();
    ASSERT_TRUE(eventually_processing([&] { return !questions.empty(); }));
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(rig->said,
              QStringList({CHECKING, AVAILABLE,
                           "Updates install only in the compiled program. Download it from the "
                           "website."}));
    // Nothing was downloaded.
    EXPECT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(progress, nullptr);
}

// Mid-show (music playing, performance mode on) the check after start takes no keyboard: it
// says once that a newer version exists and how to get it; asked for, it asks as ever.
TEST_F(UpdateUi, TheAutomaticCheckNeverAsksMidShow) {
    const QString later = "Quorvel 2.1.0 is available. Help, Check for Updates installs it.";
    struct Case {
        const char* name;
        bool music;
        bool performance_mode;
        bool manual;
        bool asks;
    };
    const Case cases[] = {
        {"music playing, automatic", true, false, false, false},
        {"performance mode, automatic", false, true, false, false},
        {"music playing, manual", true, false, true, true},
        {"nothing on, automatic", false, false, false, true},
    };
    serve_manifest(newer());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig->config.set(keys::ui::performance_mode, c.performance_mode);
        auto song = std::make_shared<FakeVoice>("Song", 0.25f, 44100 * 600);
        // The voice is handed straight to the engine, so no music file is needed. The assertion
        // below makes sure that each case really starts with music on or off as its row says.
        if (c.music) internals(*rig->engine)._add_music_voice(song, true, false);
        ASSERT_EQ(rig->engine->is_playing(), c.music);
        rig->said.clear();
        questions.clear();
        // Where no question is asked this reply stays unused, and the assignment in the next round
        // throws it away.
        replies = {QMessageBox::No};
        updater().check(c.manual);
        ASSERT_TRUE(wait_idle());
        ASSERT_TRUE(
            eventually_processing([&] { return !rig->said.isEmpty() && !updater().busy(); }));
        QStringList expected = c.manual ? QStringList{CHECKING} : QStringList{};
        expected << (c.asks ? QStringList{AVAILABLE, POSTPONED} : QStringList{later});
        EXPECT_EQ(rig->said, expected);
        EXPECT_EQ(questions.size(), c.asks ? 1u : 0u);
        // The next case must begin in silence, or its check of is_playing() would fail.
        if (c.music) song->end_naturally();
        rig->engine->stop_music();
    }
}

TEST(DevelopmentRun, IsAProgramBelowAFolderCMakeBuiltIn) {
    TempDir dir;
    fs::create_directories(dir / "build" / "default" / "src" / "app");
    fs::create_directories(dir / "opt" / "Quorvel");
    std::ofstream(dir / "build" / "default" / "CMakeCache.txt") << "# cache\n";
    // A folder merely named like the cache is no build folder.
    fs::create_directories(dir / "opt" / "CMakeCache.txt");
    // The search goes from the given folder up through its parents, so the cache file two levels
    // above src/app is found as well as one in the folder itself.
    EXPECT_TRUE(started_from_build_tree(dir / "build" / "default" / "src" / "app"));
    EXPECT_TRUE(started_from_build_tree(dir / "build" / "default"));
    EXPECT_FALSE(started_from_build_tree(dir / "opt" / "Quorvel"));
    // The cache lies below this folder, and the search does not go down.
    EXPECT_FALSE(started_from_build_tree(dir / "build"));
    // This test program runs from the build folder.
    EXPECT_TRUE(
        started_from_build_tree(fs::path(QCoreApplication::applicationDirPath().toStdString())));
}

TEST_F(UpdateUi, TheDownloadShowsItsProgressSpeaksEachQuarterAndCancels) {
    // The package address never answers, so the download waits until it is cancelled; the
    // progress reports come through the bridge as the download thread would send them.
    serve_manifest(newer("/stall-headers"), true);
    replies = {QMessageBox::Yes};
    check_from_menu();
    ASSERT_TRUE(eventually_processing([&] { return progress != nullptr; }));

    // Valid only until the dialog is deleted. After the cancel at the end the test looks at the
    // QPointer and no longer at this reference.
    QProgressDialog& dialog = *progress;
    EXPECT_EQ(dialog.labelText(), "Downloading the update...");
    EXPECT_EQ(dialog.windowTitle(), "Updating Quorvel");
    EXPECT_EQ(dialog.accessibleName(), "Update download progress");
    EXPECT_EQ(dialog.minimum(), 0);
    EXPECT_EQ(dialog.maximum(), 100);
    EXPECT_EQ(dialog.minimumDuration(), 0);
    EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog.parentWidget(), rig->window.get());
    EXPECT_TRUE(dialog.isVisible());
    QPushButton* cancel = dialog.findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    EXPECT_TRUE(updater().busy());
    EXPECT_EQ(rig->said, QStringList({CHECKING, AVAILABLE, DOWNLOADING}));
    // Linux keeps at most 15 characters of a thread's name, and "update-download" has exactly 15.
    // A longer name could not be found here in full.
    EXPECT_TRUE(eventually_processing([] { return thread_names().contains("update-download"); }));

    // A check during the download is refused.
    rig->said.clear();
    check_from_menu();
    EXPECT_EQ(rig->said, QStringList({ALREADY}));

    // The dialog's value before any report, whatever it is; a report without a total must leave it
    // alone.
    const int untouched = dialog.value();
    // The bar shows received * 100 / total, held at 99, and a sentence comes only when a new
    // quarter is entered. 10 of 1000 is 1 percent and is spoken as the first; 30 is 3 percent,
    // still the first quarter, so silent. 600 is 60 percent, but the quarter reached is spoken:
    // 50. 1000 would be 100 and stays at 99, in the quarter already spoken at 990.
    const struct {
        quint64 received;
        quint64 total;
        QString said;  // empty: nothing
        int value;
    } reports[] = {
        {500, 0, {}, untouched},  // no size known: nothing moves
        {10, 1000, "Update 1 percent downloaded.", 1},
        {30, 1000, {}, 3},
        {250, 1000, "Update 25 percent downloaded.", 25},
        {600, 1000, "Update 50 percent downloaded.", 60},
        {990, 1000, "Update 75 percent downloaded.", 99},
        {1000, 1000, {}, 99},
    };
    for (const auto& r : reports) {
        SCOPED_TRACE(r.received);
        rig->said.clear();
        emit updater().bridge().progress(r.received, r.total);
        // Lets a report that is delivered through the event queue arrive before the checks.
        QApplication::processEvents();
        EXPECT_EQ(rig->said, r.said.isEmpty() ? QStringList() : QStringList({r.said}));
        EXPECT_EQ(dialog.value(), r.value);
    }

    rig->said.clear();
    cancel->click();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(rig->said, QStringList({"The update was not installed: Update cancelled."}));
    EXPECT_EQ(update_log_lines(*rig).back(), "Update download failed: Update cancelled.");
    // The updater lets go of the dialog at once, while the dialog itself may live until the event
    // loop deletes it, hence the second wait.
    EXPECT_EQ(updater().progress_dialog(), nullptr);
    ASSERT_TRUE(eventually_processing([&] { return progress == nullptr; }));  // deleted
    // The program goes on.
    EXPECT_TRUE(rig->window->isVisible());
}

TEST_F(UpdateUi, TheCheckRunsOnItsOwnNamedThread) {
    // The server holds back its answer, so the thread lives long enough to be seen by name. The
    // two-second limit then ends the check well within the time wait_idle() allows.
    use_manifest_url(server->url("/stall-headers"), false, {}, std::chrono::seconds(2));
    check_from_menu();
    EXPECT_TRUE(eventually_processing([] { return thread_names().contains("update-check"); }));
    ASSERT_TRUE(wait_idle());
    // Stops the test before the index below could run past the end of the list.
    ASSERT_EQ(rig->said.size(), 2) << rig->said.join(" | ").toStdString();
    EXPECT_TRUE(rig->said[1].startsWith("Could not check for updates: "))
        << rig->said[1].toStdString();
}

struct Finish {
    const char* kind;
    std::vector<ZipMember> package;  // empty: the package is the bytes below
    std::string bytes;
    std::string path = "/files/package.zip";
    // Without a value the manifest has no checksum, and the package is taken without comparing
    // one.
    std::optional<std::string> sha256;
    // Whether the updater is given a launcher. Having one does not mean that it is called: a
    // package that is damaged or lacks the program fails before that.
    bool launches = false;
    QString said;
    QString logged;
};

TEST_F(UpdateUi, AFinishedDownloadInstallsOrSaysWhyNot) {
    // Incompressible, so the package is big enough for its progress to be spoken on the way.
    std::string big(600000, '\0');
    // A fixed seed gives the same bytes on every run.
    std::mt19937 random(11);
    for (char& c : big) c = static_cast<char>(random() & 0xff);
    const Finish cases[] = {
        {"the script starts",
         {member_file("Quorvel/Quorvel.exe", big)},
         {},
         "/files/package.zip",
         std::nullopt,
         true,
         "The update is ready. Quorvel closes now and opens again in a moment.",
         "Update downloaded; restarting to install it"},
        {"no size given",
         {member_file("Quorvel/Quorvel.exe", big)},
         {},
         "/nolength/package.zip",
         std::nullopt,
         false,
         "The update could not be installed: Updates can only be installed on Windows.",
         "Update install failed: Updates can only be installed on Windows."},
        {"no program in it",
         {member_file("Other/readme.txt", big)},
         {},
         "/files/package.zip",
         std::nullopt,
         true,
         "The update could not be installed: The update does not contain Quorvel.exe.",
         "Update install failed: The update does not contain Quorvel.exe."},
        {"damaged",
         {member_file("Quorvel/Quorvel.exe", big)},
         {},
         "/files/package.zip",
         std::string(64, '0'),
         true,
         "The update was not installed: The downloaded update is damaged (checksum mismatch). "
         "Please try again.",
         "Update download failed: The downloaded update is damaged (checksum mismatch). Please "
         "try again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each case on a fresh window: the first one closes its window.
        rig = std::make_unique<WindowRig>();
        // The answers belong to one window's seam, so a new window has to be hooked again, and
        // serve_manifest() below must also come after it because the options go to that window's
        // updater.
        hook_seam();
        progress_shown = 0;
        write_zip(folder.path() / "package.zip", c.package);
        std::string package;
        // The server takes the content and not a path, so the finished archive is read back from
        // disk.
        read_whole_file(folder.path() / "package.zip", package);
        server->put("package.zip", package);

        Json manifest = newer(c.path);
        if (c.sha256) manifest["sha256"] = *c.sha256;
        std::vector<fs::path> scripts;
        updater::ScriptLauncher launch;
        if (c.launches) {
            // Notes the script and does not run it. Returning no error text tells the updater that
            // the script has started.
            launch = [&](const fs::path& script, const fs::path&) -> std::optional<std::string> {
                scripts.push_back(script);
                return std::nullopt;
            };
        }
        serve_manifest(manifest, true, launch);
        replies = {QMessageBox::Yes};
        updater().check(false);
        // The download may be over before the first look: wait for its outcome in the log.
        ASSERT_TRUE(eventually_processing([&] { return update_log_lines(*rig).size() == 2; }));
        EXPECT_EQ(progress_shown, 1);

        // On the way: at most four quarters, rising, never 100; nothing without a size.
        QStringList quarters;
        for (const QString& s : rig->said) {
            if (s.startsWith("Update ") && s.endsWith(" percent downloaded.")) quarters << s;
        }
        EXPECT_LE(quarters.size(), 4);
        EXPECT_FALSE(quarters.contains("Update 100 percent downloaded."));
        if (c.path == "/nolength/package.zip") {
            EXPECT_EQ(quarters, QStringList());
            // Also true for an empty list, so the bar may stay unchanged or be set to 0, but must
            // not move.
            EXPECT_TRUE(std::all_of(values.begin(), values.end(), [](int v) { return v == 0; }));
        } else {
            EXPECT_FALSE(quarters.isEmpty());
            EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        }
        // By default a QProgressDialog resets and hides itself on reaching its maximum, so the
        // value must stay below 100 while the updater still needs the dialog.
        for (int v : values) EXPECT_LE(v, 99);

        // The check is an automatic one, so no "Checking for updates..." comes before this.
        EXPECT_EQ(rig->said.front(), AVAILABLE);
        EXPECT_EQ(rig->said.value(1), DOWNLOADING);
        EXPECT_TRUE(rig->said.contains(c.said)) << rig->said.join(" | ").toStdString();
        EXPECT_EQ(update_log_lines(*rig).back(), c.logged);
        EXPECT_EQ(updater().progress_dialog(), nullptr);
        EXPECT_FALSE(updater().busy());

        // The launcher alone does not decide it: the cases without the program and with the wrong
        // checksum have one too, and there it must not be called.
        const bool installed = c.launches && c.logged.startsWith("Update downloaded");
        EXPECT_EQ(scripts.size(), installed ? 1u : 0u);
        if (installed) {
            // The window closed through its safe shutdown, after the last update sentence.
            EXPECT_EQ(rig->said.back(), "Quorvel shutting down.");
            // value() gives an empty string for an index outside the list, so a list that is too
            // short fails the comparison and does not crash the test.
            EXPECT_EQ(rig->said.value(rig->said.size() - 2), c.said);
            EXPECT_FALSE(rig->window->isVisible());
            EXPECT_EQ(log_lines(*rig).back(), "Application closed cleanly.");
            // The script does its work after the window is gone, so the shutdown must not have
            // removed it.
            EXPECT_TRUE(fs::is_regular_file(scripts[0]));
        } else {
            // After a failure the reason is the last thing spoken and the program stays open.
            EXPECT_EQ(rig->said.back(), c.said);
            EXPECT_TRUE(rig->window->isVisible());
        }
    }
}

}  // namespace
}  // namespace quorvel::test
