#pragma once
// The status key: one sentence of what the audience hears and what is switched on, in a fixed
// order: the main track with its time left, what is next (and a stop set after this track), the
// microphone (on or off, always), then recording, the stream and performance mode, each only
// when on. UI thread only.
#include <QString>
#include <functional>
#include <optional>

#include "ui/controllers/now_playing.h"

namespace quorvel {

class Announcer;
class CommandRegistry;

struct OnAirFacts {
    NowPlaying now;
    std::optional<QString> next;  // the next queued track's name; nothing when both are empty
    bool stop_after = false;
    bool microphone = false;
    bool recording = false;
    bool streaming = false;         // a stream is running
    bool stream_connected = false;  // and the server takes it
    bool performance_mode = false;
    std::optional<QString> automation;  // the mode, while it is not manual ("live assist")
};

QString on_air_sentence(const OnAirFacts& facts);

class OnAirStatus {
  public:
    OnAirStatus(std::function<OnAirFacts()> read, Announcer& announcer)
        : _read(std::move(read)), _announcer(announcer) {}

    void bind(CommandRegistry& commands);
    void speak();

  private:
    std::function<OnAirFacts()> _read;
    Announcer& _announcer;
};

}  // namespace quorvel
