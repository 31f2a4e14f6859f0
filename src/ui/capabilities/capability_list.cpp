/*
 * Includes capabilities.def twice, first to declare a factory for each row and then to list their
 * addresses, so both follow the same rows.
 */
#include "ui/capabilities/capability.h"

namespace quorvel {

#define QUORVEL_CAPABILITY(name) \
    std::unique_ptr<Capability> make_##name(CapabilityContext& context);
#include "ui/capabilities/capabilities.def"
#undef QUORVEL_CAPABILITY

std::span<const MakeCapability> capability_list() {
#define QUORVEL_CAPABILITY(name) &make_##name,
    // Static, because the returned span only points into it.
    static constexpr MakeCapability LIST[] = {
#include "ui/capabilities/capabilities.def"
    };
#undef QUORVEL_CAPABILITY
    return LIST;
}

}  // namespace quorvel
