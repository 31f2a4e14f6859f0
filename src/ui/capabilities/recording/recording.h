#pragma once
// Recording of the show and its log: Start/Stop Recording (F9 and the File menu) records the main
// output into a folder of the user's choice, and every track started on the main output and every
// cart fired is written to the show log (the day's log, and beside a running recording its plain
// log and CUE sheet). The writer's sentences (a slow disk, a full disk, a removed folder) are
// taken at every tick of the engine state and said. Help, View Show Log shows the day's log.
// UI thread only.
#include <QObject>
#include <QString>
#include <filesystem>
#include <memory>

#include "audio/roles/devices.h"
#include "audio/roles/taps.h"
#include "audio/taps/recorder.h"
#include "core/show_log.h"

class QWidget;

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
class Config;
struct DialogSeam;
struct PlayStart;

class Recording : public QObject {
    Q_OBJECT
  public:
    // Day logs go into `day_folder`. Listens to the engine from construction on.
    Recording(EngineDevices& devices, EngineTaps& taps, Config& config, Announcer& announcer,
              ActivityLog& log, DialogSeam& seam, QWidget& window, std::filesystem::path day_folder,
              QObject* parent = nullptr);
    ~Recording() override;

    // start_recording, stop_recording, toggle_recording, recording_folder, recording_settings
    // and show_log.
    void bind(CommandRegistry& commands);

    void start();
    void stop();
    void toggle();
    // Asks for the folder recordings go into; stores and says the one chosen.
    void choose_folder();
    bool active() const { return _recorder.recording(); }
    // Says what the writer reported; stops a recording whose writing failed or whose audio
    // restarted at another sample rate.
    void poll();

    // The folder recordings go into: the stored one, else "Recordings" in the Music folder (or
    // in the home folder when there is no Music folder).
    std::filesystem::path folder() const;
    const std::filesystem::path& file() const { return _recorder.path(); }
    ShowLog& show_log() { return _show_log; }
    Recorder& recorder() { return _recorder; }

  private:
    void _heard(const PlayStart& start);
    // Ends the recording and says how long it is and where; `problem` goes first.
    void _finish(const QString& problem);

    EngineDevices& _devices;
    EngineTaps& _taps;
    int _listener = 0;  // the start listener
    Config& _config;
    Announcer& _announcer;
    ActivityLog& _log;
    DialogSeam& _seam;
    QWidget& _window;
    Recorder _recorder;
    ShowLog _show_log;
    // The first sound of the program may start a recording, once.
    bool _first_sound_seen = false;
};

}  // namespace quorvel
