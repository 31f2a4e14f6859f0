#pragma once
// Going live: Go Live / End Stream (F11 and the File menu) stream the main output to the server
// set on the Streaming settings tab; File, Stream Password asks for the password and keeps it
// (SecretStore). The streamer's sentences (connected, lost, back, refused) are fetched every
// tick of the engine state and said. Listeners see the title of each track started on the main
// output, and the idle text (else the station name) while no track plays. Nothing here waits for
// the network: the streamer connects and sends on its own thread. UI thread only.
#include <QObject>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>

#include "audio/roles/devices.h"
#include "audio/roles/taps.h"
#include "audio/roles/transport.h"
#include "audio/taps/streamer.h"

class QWidget;

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
class Config;
class MediaLibrary;
class SecretStore;
struct DialogSeam;
struct PlayStart;

class Streaming : public QObject {
    Q_OBJECT
  public:
    Streaming(EngineDevices& devices, EngineTransport& transport, EngineTaps& taps, Config& config,
              MediaLibrary& library, Announcer& announcer, ActivityLog& log, DialogSeam& seam,
              QWidget& window, SecretStore& password, Streamer::Options options = {},
              QObject* parent = nullptr);
    ~Streaming() override;

    // go_live, end_stream, toggle_stream and stream_password.
    void bind(CommandRegistry& commands);

    void go_live();
    void end_stream();
    void toggle();
    // Asks for the password and keeps it; `then` runs with it once kept (not when cancelled).
    void ask_password(std::function<void(const std::string&)> then = {});
    bool active() const { return _streamer.streaming(); }
    bool connected() const { return _streamer.connected(); }
    // Says what the streamer reported; ends a stream whose password was refused.
    void poll();

    // The server as the settings give it.
    Streamer::Target target() const;

  private:
    void _start(const std::string& password);
    void _track_started(const PlayStart& start);
    void _finish(bool say);

    EngineDevices& _devices;
    EngineTransport& _transport;
    EngineTaps& _taps;
    int _listener = 0;  // the start listener
    Config& _config;
    MediaLibrary& _library;
    Announcer& _announcer;
    ActivityLog& _log;
    DialogSeam& _seam;
    QWidget& _window;
    SecretStore& _password;
    Streamer _streamer;
    // A Go Live waiting for the credential store's answer.
    bool _starting = false;
    // The last track started on the main output, whose title the stream shows.
    std::filesystem::path _track_path;
    std::string _track_name;
    Streamer::Target _live;  // what the running stream was started with
};

}  // namespace quorvel
