/*
 * Fixes the list of host APIs and the default when compiled for a platform, and answers questions
 * about a host API from its name alone.
 */
#include "audio/devices/host_apis.h"

#include <array>

namespace quorvel {

namespace {
#ifdef _WIN32
constexpr std::array<std::string_view, 3> HOST_APIS = {"MME", "Windows DirectSound",
                                                       "Windows WASAPI"};
constexpr std::string_view DEFAULT_HOST_API = "Windows WASAPI";
#else
constexpr std::array<std::string_view, 2> HOST_APIS = {"ALSA", "JACK Audio Connection Kit"};
constexpr std::string_view DEFAULT_HOST_API = "ALSA";
#endif
}  // namespace

std::span<const std::string_view> platform_host_apis() {
    // The span points at a constant with static storage, so callers may keep it.
    return HOST_APIS;
}

std::string_view default_host_api() {
    return DEFAULT_HOST_API;
}

bool host_api_wants_auto_convert(std::string_view host_api_name) {
    return host_api_name.find("WASAPI") != std::string_view::npos;
}

bool host_api_reconnects(std::string_view host_api_name) {
    // An exact match: every other name, even an empty one, counts as able to reconnect.
    return host_api_name != "JACK Audio Connection Kit";
}

}  // namespace quorvel
