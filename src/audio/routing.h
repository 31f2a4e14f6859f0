#pragma once
// Routing modes of a cue preview: how much of it goes to the main output and to the monitor.
// Thread use: constants and pure functions, any thread.
#include <array>
#include <string_view>
#include <utility>

namespace quorvel {

// In the order the user cycles through them.
inline constexpr std::array<std::string_view, 3> ROUTING_MODES = {"monitor_only", "master_monitor",
                                                                  "master_only"};
inline constexpr std::array<std::string_view, 3> ROUTING_LABELS = {
    "Monitor only", "Master and Monitor", "Master only"};

// (master gain, monitor gain); an unknown mode gets the values of "monitor_only".
std::pair<double, double> routing_gains(std::string_view mode);
std::string_view routing_label(std::string_view mode);

}  // namespace quorvel
