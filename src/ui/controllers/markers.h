#pragma once
// The hot cue and the intro and outro markers of the playing track, set from the playback
// controls while it plays and kept on its library entry, so they apply at every later start.
// UI thread only.
#include <optional>
#include <string>

#include "audio/roles/transport.h"
#include "core/media_library.h"

namespace quorvel {

class Announcer;
class CommandRegistry;

class Markers {
  public:
    enum class Kind { intro, outro };

    Markers(EngineTransport& transport, MediaLibrary& library, Announcer& announcer);

    // H, Shift+H, I, Shift+I, O and Shift+O.
    void bind(CommandRegistry& commands);

    void set_hot_cue();
    void jump_to_hot_cue();
    void set_or_clear(Kind kind, bool clear);
    // After Track Settings closed: the playing track takes the entry's stored markers at once.
    void update_after_track_settings(const std::string& edited_path);

  private:
    // The library entry of the playing main track, and its position, or nothing after saying
    // why: "No music is playing." when nothing plays.
    std::optional<TrackEntry> _playing_entry(bool& playing);

    EngineTransport& _transport;
    MediaLibrary& _library;
    Announcer& _announcer;
};

}  // namespace quorvel
