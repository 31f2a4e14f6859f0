// The stream password in a real credential store: a session bus of the test's own with Debian's
// gnome-keyring answering as the Secret Service (its keyring unlocked from the test, in a
// temporary home), the password typed through File, Stream Password in the real window, kept and
// read back through QtKeychain, and found in neither the settings file, the logs nor the file
// used where no store runs.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QInputDialog>
#include <QProcess>
#include <QProcessEnvironment>
#include <optional>

#include "text_file.h"
#include "ui/controllers/secret_store.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

// dbus-daemon and gnome-keyring-daemon for one test, stopped when it ends; their output goes to
// files in `folder`.
class PrivateKeyring {
  public:
    explicit PrivateKeyring(const std::filesystem::path& folder) {
        const QString out = QString::fromStdString(folder.string());
        _bus.setStandardErrorFile(out + "/dbus-daemon.txt");
        _bus.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--session"), QStringLiteral("--nofork"),
                    QStringLiteral("--print-address")});
        if (!_bus.waitForStarted(10000) || !_bus.waitForReadyRead(10000)) return;
        address = QString::fromUtf8(_bus.readLine()).trimmed();
        std::filesystem::create_directories(folder / "home");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        env.insert(QStringLiteral("HOME"), out + "/home");
        env.insert(QStringLiteral("XDG_DATA_HOME"), out + "/home/data");
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), out + "/home");
        std::filesystem::permissions(folder / "home", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        _keyring.setProcessEnvironment(env);
        _keyring.setStandardOutputFile(out + "/gnome-keyring.txt");
        _keyring.setStandardErrorFile(out + "/gnome-keyring.txt", QIODevice::Append);
        _keyring.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                        QStringLiteral("--components=secrets")});
        if (!_keyring.waitForStarted(10000)) return;
        // The login keyring's password, read from standard input until it closes.
        _keyring.write("keyring-of-the-test");
        _keyring.closeWriteChannel();
    }
    ~PrivateKeyring() {
        for (QProcess* p : {&_keyring, &_bus}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    // True once the Secret Service answers on the bus.
    bool wait_until_serving() {
        QDBusConnection probe = QDBusConnection::connectToBus(address, QStringLiteral("probe"));
        const bool up = eventually_processing(
            [&] {
                return probe.isConnected() &&
                       probe.interface()
                           ->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
                           .value();
            },
            20s);
        QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
        return up;
    }

    QString address;

  private:
    QProcess _bus;
    QProcess _keyring;
};

TEST(CredentialStore, ThePasswordIsKeptInTheStoreAndNowhereElse) {
    TempDir services;
    PrivateKeyring keyring(services.path());
    ASSERT_FALSE(keyring.address.isEmpty()) << read_text(services.path() / "dbus-daemon.txt");
    ASSERT_TRUE(keyring.wait_until_serving()) << read_text(services.path() / "gnome-keyring.txt");
    // Read when the program first connects to the session bus, which is when the window asks
    // whether a store runs.
    qputenv("DBUS_SESSION_BUS_ADDRESS", keyring.address.toUtf8());
    ASSERT_TRUE(SecretStore::store_runs());

    const std::string password = "kept-in-the-keyring-7";
    auto rig = std::make_unique<WindowRig>();
    rig->dialogs.push_back([&](QDialog& dialog) {
        auto* input = qobject_cast<QInputDialog*>(&dialog);
        EXPECT_NE(input, nullptr);
        if (!input) return int(QDialog::Rejected);
        input->setTextValue(QString::fromStdString(password));
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(rig->window->commands().run(CommandId::stream_password));
    ASSERT_TRUE(eventually_processing(
        [&] {
            return rig->said.contains(QStringLiteral("Password kept in the credential store."));
        },
        20s))
        << rig->said.join('\n').toStdString() << read_text(services.path() / "gnome-keyring.txt");

    // A second reader, as the next start would be, finds it through QtKeychain.
    const auto file = rig->dir / "stream_password";
    std::optional<std::optional<std::string>> read;
    SecretStore again(file, true);
    again.read([&](std::optional<std::string> found) { read = found; });
    ASSERT_TRUE(eventually_processing([&] { return read.has_value(); }, 20s));
    EXPECT_EQ(*read, password);

    const auto dir = rig->dir.path();
    rig->window->shutdown();  // settings and library saved
    rig->window.reset();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(std::filesystem::exists(dir / "config.json"));
    EXPECT_EQ(read_text(dir / "config.json").find(password), std::string::npos);
    // No file of the program's: the settings, the logs, the library, nothing.
    int files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        ++files;
        EXPECT_EQ(read_text(entry.path()).find(password), std::string::npos) << entry.path();
    }
    EXPECT_GE(files, 2);  // the settings and the activity log at least
}

}  // namespace
}  // namespace quorvel::test
