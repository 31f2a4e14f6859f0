#pragma once
#include <QMainWindow>

namespace quorvel {

class Config;
class ActivityLog;
class Announcer;
class MediaLibrary;

// The program's one top-level window. UI thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Config& config, MediaLibrary& library, Announcer& announcer, ActivityLog& log,
               QWidget* parent = nullptr);

    // Runs once: saves the settings and the library, logs the clean close and says goodbye.
    void _shutdown();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Config& _config;
    MediaLibrary& _library;
    Announcer& _announcer;
    ActivityLog& _log;
    bool _shutdown_done = false;
};

}  // namespace quorvel
