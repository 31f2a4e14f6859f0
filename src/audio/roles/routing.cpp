/*
 * Looks up a mode's stored text, label and gains in one table, while the cycling order comes from
 * the header's array.
 */
#include "audio/roles/routing.h"

namespace quorvel {

namespace {

struct ModeRow {
    RoutingMode mode;
    std::string_view text;
    std::string_view label;
    double master;
    double monitor;
};

constexpr std::array<ModeRow, 3> MODE_ROWS = {{
    {RoutingMode::monitor_only, "monitor_only", "Monitor only", 0.0, 1.0},
    {RoutingMode::master_monitor, "master_monitor", "Master and Monitor", 1.0, 1.0},
    {RoutingMode::master_only, "master_only", "Master only", 1.0, 0.0},
}};

const ModeRow& row_of(RoutingMode mode) {
    for (const ModeRow& row : MODE_ROWS) {
        if (row.mode == mode) return row;
    }
    // Reached only by a value outside the enum. The first row must stay monitor_only: its master
    // gain of 0 keeps the cue off the main output.
    return MODE_ROWS[0];
}

}  // namespace

std::string_view routing_text(RoutingMode mode) {
    return row_of(mode).text;
}

RoutingMode routing_mode(std::string_view text) {
    for (const ModeRow& row : MODE_ROWS) {
        if (row.text == text) return row.mode;
    }
    // The comparison is exact, so a text differing only in case also ends here.
    return RoutingMode::monitor_only;
}

std::string_view routing_label(RoutingMode mode) {
    return row_of(mode).label;
}

RoutingMode next_routing(RoutingMode mode) {
    for (std::size_t i = 0; i < ROUTING_MODES.size(); ++i) {
        // The modulo wraps the end: master_only at index 2 gives (2 + 1) % 3 = 0, monitor_only.
        if (ROUTING_MODES[i] == mode) return ROUTING_MODES[(i + 1) % ROUTING_MODES.size()];
    }
    return ROUTING_MODES[0];
}

std::pair<double, double> routing_gains(RoutingMode mode) {
    const ModeRow& row = row_of(mode);
    return {row.master, row.monitor};
}

}  // namespace quorvel
