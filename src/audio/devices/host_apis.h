#pragma once
// The audio systems this platform offers the user, in the order the settings dialog lists them,
// and the one used when nothing is chosen. Windows names are PortAudio's Windows host APIs; on
// Linux they are PortAudio's own names there.
// Thread use: constants and pure functions, any thread.
#include <span>
#include <string_view>

namespace quorvel {

// Host APIs offered in the settings, in display order.
std::span<const std::string_view> platform_host_apis();

// The host API used when `audio`/`host_api` is absent or empty.
std::string_view default_host_api();

// True for host APIs that open a shared-mode device only at its own rate unless asked to
// convert (WASAPI); such streams get the automatic-conversion setting.
bool host_api_wants_auto_convert(std::string_view host_api_name);

// False for host APIs whose lost streams cannot be opened again without restarting the program:
// PortAudio's JACK layer keeps the one JACK client it made at initialisation, no stream opens on
// it once the server went away, and initialising the library again with streams open aborts or
// hangs.
bool host_api_reconnects(std::string_view host_api_name);

}  // namespace quorvel
