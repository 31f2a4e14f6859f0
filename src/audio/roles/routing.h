#pragma once
// Routing modes of a cue preview: how much of it goes to the main output and to the monitor.
// Thread use: constants and pure functions, any thread.
#include <array>
#include <string_view>
#include <utility>

namespace quorvel {

enum class RoutingMode { monitor_only, master_monitor, master_only };

// In the order the user cycles through them.
inline constexpr std::array<RoutingMode, 3> ROUTING_MODES = {
    RoutingMode::monitor_only, RoutingMode::master_monitor, RoutingMode::master_only};

// The text a mode is stored under in the settings.
std::string_view routing_text(RoutingMode mode);
// The mode of a stored text; an unknown text means monitor only.
RoutingMode routing_mode(std::string_view text);
// The mode's name as it is spoken and shown.
std::string_view routing_label(RoutingMode mode);
// The mode after `mode` in the cycle; after the last comes the first.
RoutingMode next_routing(RoutingMode mode);
// (master gain, monitor gain)
std::pair<double, double> routing_gains(RoutingMode mode);

}  // namespace quorvel
