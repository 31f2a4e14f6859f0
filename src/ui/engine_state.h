#pragma once
// The one channel from the engine to the interface: every tick it reads the engine once (the
// status snapshot, the events of voices that ended, the device sentences) and hands that to its
// subscribers in one signal. No part of the interface keeps a poll timer of its own; one that
// needs a slower pace counts ticks. The audio thread never calls the interface: the engine only
// leaves records the tick collects.
// UI thread only.
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/roles/devices.h"
#include "audio/roles/transport.h"

namespace quorvel {

// What one tick read.
struct EngineTick {
    std::uint64_t number = 0;  // counts from 1
    EngineStatus status;
    std::vector<EngineEvent> events;   // oldest first
    std::vector<std::string> notices;  // device sentences, oldest first
};

class EngineState : public QObject {
    Q_OBJECT
  public:
    // Fast enough for a spoken count to land on its second and a pad's light to follow its sound.
    static constexpr int TICK_MS = 40;

    EngineState(EngineTransport& transport, EngineDevices& devices, QObject* parent = nullptr);

    void start() { _timer.start(); }
    void stop() { _timer.stop(); }
    // One read of the engine and the signal (the timer's work; tests call it too).
    void tick();
    // The snapshot of the last tick.
    const EngineStatus& status() const { return _last.status; }

    // Whether tick `number` falls on a pace of `every` ticks.
    static bool on_pace(std::uint64_t number, int every) { return number % every == 0; }

  signals:
    void ticked(const EngineTick& tick);

  private:
    EngineTransport& _transport;
    EngineDevices& _devices;
    EngineTick _last;
    QTimer _timer;
};

}  // namespace quorvel
