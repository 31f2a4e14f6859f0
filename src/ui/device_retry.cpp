#include "device_retry.h"

#include <QPointer>
#include <QTimer>

namespace quorvel {

namespace {

// Short against a key press, long against the watch thread's own brief looks.
constexpr int RETRY_MS = 20;

}  // namespace

void until_done(QObject& context, std::function<bool()> attempt) {
    if (attempt()) return;
    QTimer::singleShot(
        RETRY_MS, &context,
        [target = QPointer<QObject>(&context), attempt = std::move(attempt)]() mutable {
            if (target) until_done(*target, std::move(attempt));
        });
}

}  // namespace quorvel
