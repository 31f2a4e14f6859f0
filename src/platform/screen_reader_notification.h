#pragma once
#include <QPointer>
#include <QString>

class QStatusBar;
class QLabel;
class QWidget;

namespace quorvel::platform {

// The platform's own way of making the screen reader speak a sentence whatever has the focus.
// Windows: a UI Automation notification raised for the active window. Linux: Orca speaks an
// object with the notification role when it is shown again, so a small notice label carries the
// text and is hidden and shown on every notification. The main window's notice lives in its
// status bar; every other top-level window of the program (dialogs, question boxes, the file
// pickers) gets one of its own when it is first shown, and a sentence goes to the notice of the
// window that is active (an open popup menu speaks through the window it belongs to; with no
// window of the program active, through the main window).
// UI thread only. Failures are swallowed.
class ScreenReaderNotification {
  public:
    ScreenReaderNotification();

    // Where the main window's Linux notice lives; ignored on Windows.
    void attach_host(QStatusBar* status_bar);

    void notify(const QString& text) noexcept;

    // Start-up says two things a moment apart (the audio status, then the ready sentence); a
    // reader that is still presenting the new window would keep only the later one. Between
    // hold() and release() sentences are kept and then given together, in order. A hold that is
    // never released ends by itself after HOLD_LIMIT_MS.
    static constexpr int HOLD_LIMIT_MS = 10000;
    void hold() noexcept;
    void release() noexcept;

    // Orca presents a newly active window (its title, then the focused control) and cuts off what
    // is shown at the same moment; sentences said this soon after a window of the program became
    // active, or a popup opened, wait and are then shown together, in order.
    static constexpr int SETTLE_MS = 300;

    // The main window's notice (Linux), for inspection; null on Windows or before a host is
    // attached.
    QLabel* notice() const;
    // The notice of the given top-level window (Linux); null on Windows or when it has none.
    QLabel* notice_in(const QWidget* window) const;

  private:
    QPointer<QLabel> _notice;
    QPointer<QObject> _router;  // Linux: picks the notice and keeps sentences through a settle
    bool _holding = false;
    QString _held;  // used where the platform keeps no notice of its own
};

}  // namespace quorvel::platform
