#pragma once
#include <QMainWindow>

namespace quorvel {

class Config;
class ActivityLog;
class Announcer;

// The program's one top-level window. UI thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(Config& config, Announcer& announcer, ActivityLog& log, QWidget* parent = nullptr);

    // Runs once: saves the settings, logs the clean close and says goodbye.
    void _shutdown();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Config& _config;
    Announcer& _announcer;
    ActivityLog& _log;
    bool _shutdown_done = false;
};

}  // namespace quorvel
