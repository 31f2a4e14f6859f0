#pragma once
// DurationCache: the length of each file, as its reader tells it, kept in durations.json in the
// data folder (see StampedCache).
#include <cmath>
#include <optional>

#include "core/stamped_cache.h"

namespace quorvel {

struct DurationCodec {
    using Value = double;  // seconds
    static constexpr const char* TEMP = "durations.tmp";
    static void write(Json& entry, double seconds) { entry["seconds"] = seconds; }
    static std::optional<double> read(const Json& entry) {
        const Json seconds = entry.value("seconds", Json());
        if (!seconds.is_number()) return std::nullopt;
        const double value = seconds.get<double>();
        if (!std::isfinite(value) || value < 0.0) return std::nullopt;
        return value;
    }
};

using DurationCache = StampedCache<DurationCodec>;

}  // namespace quorvel
