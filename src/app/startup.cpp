#include "startup.h"

#include <QApplication>
#include <iostream>
#include <string>
#include <vector>

#include "audio/engine.h"
#include "audio/measure_command.h"
#include "core/activity_log.h"
#include "core/app_info.h"
#include "core/config.h"
#include "core/media_library.h"
#include "core/paths.h"
#include "platform/termination_signals.h"
#include "ui/announcer.h"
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
    apply_font_size(app, s.config->get(keys::ui::font_size, 12));
    s.log = std::make_unique<ActivityLog>();
    s.library = std::make_unique<MediaLibrary>();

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

int main(int argc, char** argv) {
    // Measuring files needs no window, display or audio device: it runs before any of them.
    if (argc >= 2 && std::string(argv[1]) == MEASURE_OPTION) {
        return run_measure_command(std::vector<std::string>(argv + 2, argv + argc), std::cout,
                                   std::cerr);
    }
    QApplication app(argc, argv);
    configure_application(app);
    // A kill or a logout ends the event loop, so the shutdown below still runs.
    platform::quit_on_termination_signals(app);
    Services services = start_services(app);
    const int code = QApplication::exec();
    services.window->_shutdown();
    return code;
}

}  // namespace quorvel
