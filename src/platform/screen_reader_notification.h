#pragma once
#include <QPointer>
#include <QString>

class QStatusBar;
class QLabel;

namespace quorvel::platform {

// The platform's own way of making the screen reader speak a sentence whatever has the focus.
// Windows: a UI Automation notification raised for the active window. Linux: Orca speaks an
// object with the notification role when it is shown again, so a small notice label in the
// status bar carries the text and is hidden and shown on every notification.
// UI thread only. Failures are swallowed.
class ScreenReaderNotification {
public:
    ScreenReaderNotification();

    // Where the Linux notice lives; ignored on Windows.
    void attach_host(QStatusBar* status_bar);

    void notify(const QString& text) noexcept;

    // Start-up says two things a moment apart (the audio status, then the ready sentence); a
    // reader that is still presenting the new window would keep only the later one. Between
    // hold() and release() sentences are kept and then given together, in order. A hold that is
    // never released ends by itself after HOLD_LIMIT_MS.
    static constexpr int HOLD_LIMIT_MS = 10000;
    void hold() noexcept;
    void release() noexcept;

    // The notice widget (Linux), for inspection; null on Windows or before a host is attached.
    QLabel* notice() const;

private:
    QPointer<QLabel> _notice;
    bool _holding = false;
    QString _held;  // used where the platform keeps no notice of its own
};

}  // namespace quorvel::platform
