#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include "platform/screen_reader_notification.h"

class QStatusBar;
class QWidget;

namespace quorvel {

// The one way the interface speaks. Each sentence goes to the platform's screen-reader
// notification, to the accessible name of the attached label (with a name-change event) and to
// the status bar for eight seconds. UI thread only.
class Announcer : public QObject {
    Q_OBJECT
  public:
    static constexpr int STATUS_TIMEOUT_MS = 8000;

    explicit Announcer(QStatusBar* status_bar = nullptr, QObject* parent = nullptr);

    // A status bar passed here also becomes the status bar that shows each sentence.
    void attach_announcement_label(QWidget* widget);

    QString last_announcement() const { return _last_announcement; }

    void announce(const QVariant& value);
    void announce(const QString& text) { announce(QVariant(text)); }
    void announce(const char* text) { announce(QVariant(QString::fromUtf8(text))); }

    // Start-up's sentences (audio status, then the ready sentence) are heard together, once
    // the window is presented: held from hold() until release().
    void hold() { _notification.hold(); }
    void release() { _notification.release(); }

    const platform::ScreenReaderNotification& notification() const { return _notification; }

  signals:
    // Every sentence that was actually announced, after trimming.
    void announced(const QString& text);

  private:
    QPointer<QStatusBar> _status_bar;
    QPointer<QWidget> _announcement_label;
    QString _last_announcement;
    platform::ScreenReaderNotification _notification;
};

}  // namespace quorvel
