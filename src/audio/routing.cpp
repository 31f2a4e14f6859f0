/*
 * Turns a mode's text into an index shared by the parallel gain and label arrays.
 */
#include "audio/routing.h"

namespace quorvel {

namespace {
// Same order as ROUTING_MODES; reordering one alone would give a mode another's gains.
constexpr std::array<std::pair<double, double>, 3> ROUTING_GAINS = {
    std::pair{0.0, 1.0}, std::pair{1.0, 1.0}, std::pair{1.0, 0.0}};

std::size_t mode_index(std::string_view mode) {
    for (std::size_t i = 0; i < ROUTING_MODES.size(); ++i) {
        if (ROUTING_MODES[i] == mode) return i;
    }
    return 0;
}
}  // namespace

std::pair<double, double> routing_gains(std::string_view mode) {
    return ROUTING_GAINS[mode_index(mode)];
}

std::string_view routing_label(std::string_view mode) {
    return ROUTING_LABELS[mode_index(mode)];
}

}  // namespace quorvel
