#include "startup.h"

#include <QApplication>
#include <QLockFile>
#include <iostream>
#include <string>
#include <vector>

#include "app/instance.h"
#include "app/outside_commands.h"
#include "audio/engine/engine.h"
#include "audio/media/measure_command.h"
#include "core/activity_log.h"
#include "core/app_info.h"
#include "core/config.h"
#include "core/media_library.h"
#include "core/paths.h"
#include "platform/termination_signals.h"
#include "ui/announcer.h"
#include "ui/capabilities/remote_control/remote_control.h"
#include "ui/controllers/session.h"
#include "ui/main_window.h"
#include "ui/theme.h"

namespace quorvel {

Services::Services() = default;
Services::Services(Services&&) noexcept = default;
Services& Services::operator=(Services&&) noexcept = default;
Services::~Services() = default;

void configure_application(QApplication& app) {
    QApplication::setApplicationName(APP_NAME);
    QApplication::setApplicationDisplayName(APP_NAME);
    QApplication::setOrganizationName(APP_NAME);
    QApplication::setApplicationVersion(APP_VERSION);
    // Lets the desktop match the window to the installed .desktop entry and its icon.
    QApplication::setDesktopFileName(QStringLiteral(QUORVEL_APP_ID));
    QApplication::setStyle(QStringLiteral("Fusion"));
    _apply_high_contrast_theme(app);
}

Services start_services(QApplication& app) {
    Services s;
    bool data_dir_ok = false;
    app_data_dir(&data_dir_ok);
    s.config = std::make_unique<Config>();
    apply_font_size(app, s.config->get(keys::ui::font_size, keys::ui::font_size.fallback));
    s.log = std::make_unique<ActivityLog>();
    s.library = std::make_unique<MediaLibrary>();
    s.library->set_background_saving(true);

    // The streams run before any window exists.
    s.engine = std::make_unique<AudioEngine>(*s.config, s.log.get());
    QString message = QString::fromStdString(s.engine->start().message);
    if (!data_dir_ok) {
        // Nothing can be written: the program runs on in-memory settings and says so, in the
        // same announcement so that neither sentence replaces the other.
        message +=
            QStringLiteral(" The data folder could not be created, so settings will not be saved.");
    }
    message = message.trimmed();
    s.start_message = message;
    s.log->write(QStringLiteral("Application started (version %1); %2")
                     .arg(APP_VERSION, message)
                     .trimmed()
                     .toStdString());

    s.announcer = new Announcer(nullptr, &app);
    s.announcer->hold();  // released by the ready sentence
    s.window = std::make_unique<MainWindow>(*s.engine, *s.config, *s.library, *s.announcer, *s.log);
    s.announcer->announce(message);
    s.window->show();
    return s;
}

namespace {

// How long a start waits for an instance that holds the lock but does not listen yet.
constexpr std::chrono::seconds START_PATIENCE{10};
constexpr std::chrono::seconds COMMAND_PATIENCE{5};

void print_command_help(std::ostream& err) {
    err << "quorvel --list-commands lists them.\n";
}

// quorvel --command NAME: hands the command to the running program. Checks the name before
// anything else and never starts the program: a pad or shortcut pressed while it is not running
// would otherwise start it and play a sound seconds later, at a moment nobody chose.
int run_command_option(const std::vector<std::string>& args, int argc, char** argv) {
    if (args.size() != 2) {
        std::cerr << "quorvel: " << COMMAND_OPTION << " needs one command name. ";
        print_command_help(std::cerr);
        return 2;
    }
    const std::string& name = args[1];
    const auto routed = command_from_name(name);
    if (!routed) {
        std::cerr << "quorvel: \"" << name << "\" is not a command. ";
        print_command_help(std::cerr);
        return 2;
    }
    QCoreApplication app(argc, argv);
    QLockFile probe(
        QString::fromStdU16String(instance_lock_path(app_data_dir_location()).u16string()));
    const ClaimResult result =
        claim_instance(app_data_dir_location(), {OutsideRequest::Kind::command, *routed}, false,
                       probe, COMMAND_PATIENCE);
    const std::string canonical = command_name(*routed);
    switch (result.claim) {
        case Claim::handed_over:
            return 0;
        case Claim::refused:
            std::cerr << "quorvel: the running " << APP_NAME << " refused \"" << canonical
                      << "\": " << result.reason.toStdString() << "\n";
            return 2;
        case Claim::first:
        case Claim::not_running:
            std::cerr << "quorvel: " << APP_NAME << " is not running, so \"" << canonical
                      << "\" was not run. Start " << APP_NAME << " first.\n";
            return 1;
        case Claim::no_answer:
            break;
    }
    std::cerr << "quorvel: " << APP_NAME << " does not answer, so \"" << canonical
              << "\" was not run.\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Measuring files needs no window, display or audio device: it runs before any of them.
    if (!args.empty() && args[0] == MEASURE_OPTION) {
        return run_measure_command(std::vector<std::string>(args.begin() + 1, args.end()),
                                   std::cout, std::cerr);
    }
    if (!args.empty() && args[0] == LIST_COMMANDS_OPTION) {
        for (const std::string& name : all_command_names()) std::cout << name << "\n";
        return 0;
    }
    if (!args.empty() && args[0] == COMMAND_OPTION) return run_command_option(args, argc, argv);

    QApplication app(argc, argv);
    configure_application(app);
    // A kill or a logout ends the event loop, so the shutdown below still runs.
    platform::quit_on_termination_signals(app);

    // One engine per data folder: a second start hands over to the first and ends.
    const std::filesystem::path data_dir = app_data_dir();
    QLockFile lock(QString::fromStdU16String(instance_lock_path(data_dir).u16string()));
    const ClaimResult claim = claim_instance(data_dir, {}, true, lock, START_PATIENCE);
    if (claim.claim == Claim::handed_over) return 0;
    if (claim.claim != Claim::first) {
        std::cerr << "quorvel: " << APP_NAME
                  << " already runs on this data folder but does not answer.\n";
        return 1;
    }
    // Listening before the engine starts, so that another start finds this one at once; what it
    // hands over waits for the restored session.
    OutsideCommands outside;
    CommandServer server(outside, [&outside](const OutsideRequest& r) { outside.take(r); });
    QString listen_error;
    const bool listening = server.listen(instance_socket_name(data_dir, true), &listen_error);

    Services services = start_services(app);
    if (!listening) {
        services.log->write("Commands from outside cannot be received: " +
                            listen_error.toStdString());
    }
    MainWindow& window = *services.window;
    outside.attach(
        {&window.commands(), services.announcer, services.log.get(),
         [&window] {
             if (window.isMinimized()) window.showNormal();
             window.raise();
             window.activateWindow();
         },
         [] {
             return QApplication::activeModalWidget() != nullptr ||
                    QApplication::activePopupWidget() != nullptr;
         },
         [config = services.config.get()] { return config->read(keys::control::outside_all); }});
    // Media keys and OSC pass the same gate as a second start's commands.
    window.capability<RemoteControl>().set_run([&outside](const RoutedKey& command) {
        outside.take(OutsideRequest{OutsideRequest::Kind::command, command},
                     OutsideCommands::Door::osc);
    });
    window.capability<RemoteControl>().set_media_run([&outside](const RoutedKey& command) {
        outside.take(OutsideRequest{OutsideRequest::Kind::command, command},
                     OutsideCommands::Door::media_keys);
    });
    if (window.session().restoring()) {
        QObject::connect(&window.session(), &Session::restored, &outside,
                         [&outside] { outside.set_ready(); });
    } else {
        outside.set_ready();
    }

    const int code = QApplication::exec();
    server.stop();
    services.window->shutdown();
    return code;
}

}  // namespace quorvel
