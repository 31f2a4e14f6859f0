#pragma once
// The engine's previews: the cue track and the monitor (headphone) previews.
// Thread use: UI thread.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "audio/roles/routing.h"

namespace quorvel {

class EnginePreviews {
  public:
    // Each start returns nothing on success, or the sentence to announce.
    virtual std::optional<std::string> start_cue(const std::filesystem::path& path,
                                                 RoutingMode mode, double gain = 1.0) = 0;
    virtual void stop_cue() = 0;
    virtual void set_cue_routing(RoutingMode mode) = 0;
    // `until`: the preview ends there (file seconds) instead of at the end of the file.
    virtual std::optional<std::string> start_monitor(
        const std::filesystem::path& path, std::optional<double> seek_to = std::nullopt,
        double gain = 1.0, std::optional<double> until = std::nullopt) = 0;
    virtual void stop_all_monitor() = 0;
    virtual std::size_t monitor_voice_count() const = 0;

  protected:
    ~EnginePreviews() = default;
};

}  // namespace quorvel
