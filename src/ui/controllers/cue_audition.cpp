/*
 * Turns each press of the audition command into one short monitor preview and one spoken line. A
 * press must pass three checks in order: a selected entry, measured cue points, an active monitor
 * stream. Failing any of them returns before the remembered path and point change, so the cycle
 * later resumes where it stood.
 */
#include "ui/controllers/cue_audition.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/media_library.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/track_list.h"
#include "ui/sentence.h"

namespace quorvel {

CueAudition::CueAudition(EngineDevices& devices, EnginePreviews& previews,
                         TrackListController& tracks, Announcer& announcer, Analysis analysis)
    : _devices(devices),
      _previews(previews),
      _tracks(tracks),
      _announcer(announcer),
      _analysis(std::move(analysis)) {}

void CueAudition::bind(CommandRegistry& commands) {
    commands.bind(CommandId::audition_cue_points, [this] { audition_next(); });
}

void CueAudition::audition_next() {
    const auto entry = _tracks.selected_entry();
    if (!entry) return;
    const QString name = QString::fromStdString(entry->name);
    const auto cues = _analysis.cues(entry->path);
    if (!cues) {
        // Analysed yet without cue points means silence; otherwise analysis is requested and a
        // later press can succeed.
        if (_analysis.analysed(entry->path)) {
            _announcer.announce(fill("{0} has no cue points: it is silent.", {name}));
            return;
        }
        _analysis.soon(entry->path);
        _announcer.announce(fill("The cue points of {0} are not measured yet.", {name}));
        return;
    }
    // The main output is the audience's: nothing of this may reach it.
    if (!_devices.monitor_stream_active()) {
        _announcer.announce(QStringLiteral(
            "Cue points are heard in the headphones only. Choose a monitor device in Settings, "
            "Audio."));
        return;
    }
    // Same track: 0, 1, 2, then (2 + 1) % 3 = 0 again. This must compare before _path is
    // overwritten below.
    _point = same_file(_path, entry->path) ? (_point + 1) % 3 : 0;
    _path = entry->path;
    const std::array<std::pair<const char*, double>, 3> points = {{
        {"Cue-in", cues->cue_in},
        {"Segue", cues->segue},
        {"Cue-out", cues->cue_out},
    }};
    const auto& [what, at] = points[static_cast<std::size_t>(_point)];
    // A point at 10.0 plays 8.5 to 11.5; one at 1.0 is clamped and plays 0.0 to 3.0, keeping the
    // full length.
    const double from = std::max(0.0, at - SPAN / 2.0);
    _previews.stop_all_monitor();
    if (auto problem =
            _previews.start_monitor(entry->path, from, _analysis.gain(entry->path), from + SPAN)) {
        _announcer.announce(QString::fromStdString(*problem));
        return;
    }
    _announcer.announce(fill("{0} at {1}.", {QString::fromUtf8(what), qs(cue_time_text(at))}));
}

}  // namespace quorvel
