#pragma once
// `eventually` for the interface: the Qt event loop turns between polls, so the window's timers,
// queued calls and the engine's event drain run while the test waits.
#include <QCoreApplication>
#include <QEventLoop>

#include "eventually.h"

namespace quorvel::test {

template <typename Condition>
bool eventually_processing(Condition&& condition, std::chrono::milliseconds timeout = PATIENCE) {
    return poll_until(condition, timeout,
                      [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); });
}

}  // namespace quorvel::test
