/*
 * A repeating timer refills one record from the engine and shares it with the subscribers.
 */
#include "engine_state.h"

namespace quorvel {

EngineState::EngineState(EngineTransport& transport, EngineDevices& devices, QObject* parent)
    : QObject(parent), _transport(transport), _devices(devices) {
    _timer.setInterval(TICK_MS);
    connect(&_timer, &QTimer::timeout, this, &EngineState::tick);
}

void EngineState::tick() {
    _last.number += 1;
    _last.status = _transport.status();
    _last.events = _transport.drain_events();
    _last.notices = _devices.drain_notices();
    // The record is complete before the signal, so status() read inside a slot matches the tick it
    // was given.
    emit ticked(_last);
}

}  // namespace quorvel
