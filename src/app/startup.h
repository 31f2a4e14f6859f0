#pragma once
#include <QString>
#include <memory>

class QApplication;

namespace quorvel {

class AudioEngine;
class Config;
class ActivityLog;
class MediaLibrary;
class Announcer;
class MainWindow;

// The long-lived services of one run, created in start-up order.
struct Services {
    std::unique_ptr<Config> config;
    std::unique_ptr<ActivityLog> log;
    std::unique_ptr<MediaLibrary> library;
    std::unique_ptr<AudioEngine> engine;  // destroyed before the settings and the log it uses
    Announcer* announcer = nullptr;       // owned by the application object (its Qt parent)
    std::unique_ptr<MainWindow> window;
    QString start_message;  // what start-up logged and announced
    Services();
    Services(Services&&) noexcept;
    Services& operator=(Services&&) noexcept;
    ~Services();
};

// Names, version, style, palette.
void configure_application(QApplication& app);

// Creates the services in order, logs the start-up line, announces, shows the window.
Services start_services(QApplication& app);

// The program's own options; any other argument goes to Qt.
inline constexpr const char* COMMAND_OPTION = "--command";
inline constexpr const char* LIST_COMMANDS_OPTION = "--list-commands";

// The whole program: returns the event loop's exit code.
int main(int argc, char** argv);

}  // namespace quorvel
