#pragma once
// The A key: the three seconds around the selected track's cue-in, segue and cue-out in the
// headphones, one point a press, so that a presenter checks them without the main output. Each
// press says which point and where it lies. UI thread only.
#include <functional>
#include <optional>
#include <string>

#include "audio/roles/devices.h"
#include "audio/roles/previews.h"
#include "core/cue_points.h"

namespace quorvel {

class Announcer;
class CommandRegistry;
class TrackListController;

class CueAudition {
  public:
    // What the analysis knows of a file: its cue points, whether it has been analysed at all,
    // its playback gain; and a request to analyse it soon.
    struct Analysis {
        std::function<std::optional<CuePoints>(const std::string&)> cues;
        std::function<bool(const std::string&)> analysed;
        std::function<double(const std::string&)> gain;
        std::function<void(const std::string&)> soon;
    };
    // Seconds heard around each point.
    static constexpr double SPAN = 3.0;

    CueAudition(EngineDevices& devices, EnginePreviews& previews, TrackListController& tracks,
                Announcer& announcer, Analysis analysis);

    void bind(CommandRegistry& commands);
    // The next point of the selected track: cue-in first, then segue, cue-out, and round again;
    // another track starts at its cue-in.
    void audition_next();

  private:
    EngineDevices& _devices;
    EnginePreviews& _previews;
    TrackListController& _tracks;
    Announcer& _announcer;
    Analysis _analysis;
    std::string _path;  // the track last auditioned
    int _point = -1;    // and its point: 0 cue-in, 1 segue, 2 cue-out
};

}  // namespace quorvel
