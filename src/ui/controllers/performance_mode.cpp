/*
 * Compares the stored setting with _shown, the state last applied, and speaks only when they
 * differ. toggle() writes and saves the setting first, because apply() reads it back from there.
 */
#include "performance_mode.h"

#include <QString>

#include "core/config.h"
#include "ui/announcer.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/track_list.h"

namespace quorvel {

PerformanceMode::PerformanceMode(Config& config, Announcer& announcer, TrackListController& tracks)
    : _config(config), _announcer(announcer), _tracks(tracks), _shown(_stored()) {}

void PerformanceMode::bind(CommandRegistry& c) {
    c.bind(CommandId::performance_mode, [this] { toggle(); });
    c.bind_checked(CommandId::performance_mode, [this] { return _stored(); });
}

bool PerformanceMode::_stored() const {
    return _config.read(keys::ui::performance_mode);
}

void PerformanceMode::toggle() {
    const bool on = !_stored();
    _config.set(keys::ui::performance_mode, on);
    _config.save();
    // Turning on makes _shown false, so apply() finds a difference even if _shown already matched
    // the new state.
    _shown = !on;  // a toggle is always said
    apply();
}

void PerformanceMode::apply() {
    const bool on = _stored();
    // Stands before the early return, so a repeated apply() also closes a search opened meanwhile.
    if (on && _tracks.search_active()) _tracks.toggle_search();
    if (on == _shown) return;
    _shown = on;
    _announcer.announce(on ? QStringLiteral("Performance mode on.")
                           : QStringLiteral("Performance mode off."));
}

}  // namespace quorvel
