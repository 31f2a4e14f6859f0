#pragma once
// Every role of the engine at once, for the composition root that hands each part the roles it
// uses. Built from any engine that plays them all (the audio engine, a test's stand-in).
#include <type_traits>

#include "audio/roles/devices.h"
#include "audio/roles/microphone.h"
#include "audio/roles/mixer.h"
#include "audio/roles/previews.h"
#include "audio/roles/taps.h"
#include "audio/roles/time_call_bus.h"
#include "audio/roles/transport.h"

namespace quorvel {

struct EngineRoles {
    template <class Engine>
    requires(!std::is_same_v<std::remove_cv_t<Engine>, EngineRoles>)
        EngineRoles(Engine& engine)  // NOLINT(google-explicit-constructor): any engine is its roles
        : devices(engine),
          mixer(engine),
          transport(engine),
          previews(engine),
          microphone(engine),
          time_calls(engine),
          taps(engine) {}

    EngineDevices& devices;
    EngineMixer& mixer;
    EngineTransport& transport;
    EnginePreviews& previews;
    EngineMicrophone& microphone;
    TimeCallBus& time_calls;
    EngineTaps& taps;
};

}  // namespace quorvel
