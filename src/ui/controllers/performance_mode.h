#pragma once
// Performance mode (F8, View menu): stored in the settings, applied to the window (the search box
// closes when it turns on) and said whenever it changes, whether by F8, by the settings dialog or
// by a restored backup. UI thread only.

namespace quorvel {

class Announcer;
class CommandRegistry;
class Config;
class TrackListController;

class PerformanceMode {
  public:
    PerformanceMode(Config& config, Announcer& announcer, TrackListController& tracks);

    // F8 and the View menu's item, checked by the stored state.
    void bind(CommandRegistry& commands);

    // Flips the stored state, saves it, applies it and says it.
    void toggle();
    // Brings the window in line with the stored state; says it when that differs from what the
    // window showed.
    void apply();

  private:
    bool _stored() const;

    Config& _config;
    Announcer& _announcer;
    TrackListController& _tracks;
    bool _shown;  // the state the window was last brought in line with
};

}  // namespace quorvel
