#pragma once
#include <QMainWindow>
#include <QTimer>

namespace quorvel {

class AudioEngine;
class Config;
class ActivityLog;
class Announcer;
class MediaLibrary;

// The program's one top-level window. UI thread only.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AudioEngine& engine, Config& config, MediaLibrary& library, Announcer& announcer,
               ActivityLog& log, QWidget* parent = nullptr);

    // Runs once: stops the engine, saves the settings and the library, logs the clean close and
    // says goodbye.
    void _shutdown();

protected:
    // Every 100 ms: takes the engine's events and releases its finished voices here, on the UI
    // thread.
    void _poll_engine_events();

    void closeEvent(QCloseEvent* event) override;

private:
    AudioEngine& _engine;
    Config& _config;
    MediaLibrary& _library;
    Announcer& _announcer;
    ActivityLog& _log;
    bool _shutdown_done = false;
    QTimer _poll_timer;
};

}  // namespace quorvel
