#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QStatusBar>
#include <QTimer>

#include "screen_reader_notification.h"

namespace quorvel::platform {

// The notice label; its own class name lets the accessibility factory recognise it.
// A sentence given while its window is not on screen yet (the audio status at start-up) would be
// heard by nobody: Orca takes no notice of objects in a window it has not presented, and its
// presentation of a newly active window (title, focused widget) cuts off anything shown at the
// same moment. Such sentences wait, and are shown together, in order, a moment after the window
// has become active.
class AnnouncementNotice : public QLabel {
    Q_OBJECT
  public:
    // How long the reader gets to present a newly active window before the waiting sentences.
    static constexpr int SETTLE_MS = 300;

    using QLabel::QLabel;

    void hold() {
        _holding = true;
        QTimer::singleShot(ScreenReaderNotification::HOLD_LIMIT_MS, this, [this] { release(); });
    }

    void release() {
        if (!_holding) return;
        _holding = false;
        if (!_waiting && !_settling.isActive()) flush();
    }

    void present(const QString& sentence) {
        hide();  // hidden while the text changes, so the reader hears it once, when it reappears
        QWidget* top = window();
        if (!_waiting && !_settling.isActive() && top && !top->isActiveWindow()) {
            top->installEventFilter(this);
            _waiting = true;
        }
        if (_holding || _waiting || _settling.isActive()) {
            setText(_held.isEmpty() ? sentence : _held + u' ' + sentence);
            _held = text();
            return;
        }
        setText(sentence);
        show();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (_waiting && event->type() == QEvent::WindowActivate && watched == window()) {
            _waiting = false;
            watched->removeEventFilter(this);
            if (!_settling_connected) {
                _settling.setSingleShot(true);
                connect(&_settling, &QTimer::timeout, this, [this] {
                    if (!_holding) flush();
                });
                _settling_connected = true;
            }
            _settling.start(SETTLE_MS);
        }
        return QLabel::eventFilter(watched, event);
    }

  private:
    void flush() {
        if (_held.isEmpty()) return;
        _held.clear();
        show();
    }

    bool _holding = false;
    bool _waiting = false;
    bool _settling_connected = false;
    QTimer _settling;
    QString _held;
};

namespace {

class AnnouncementNoticeAccessible : public QAccessibleWidget {
  public:
    explicit AnnouncementNoticeAccessible(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Notification) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name) {
            if (auto* label = qobject_cast<QLabel*>(widget())) return label->text();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* notice_factory(const QString& class_name, QObject* object) {
    if (class_name == QLatin1String("quorvel::platform::AnnouncementNotice") && object &&
        object->isWidgetType()) {
        return new AnnouncementNoticeAccessible(static_cast<QWidget*>(object));
    }
    return nullptr;
}

}  // namespace

ScreenReaderNotification::ScreenReaderNotification() {
    static const bool installed = [] {
        QAccessible::installFactory(notice_factory);
        return true;
    }();
    (void)installed;
}

void ScreenReaderNotification::attach_host(QStatusBar* status_bar) {
    if (!status_bar) return;
    if (_notice) _notice->deleteLater();
    auto* notice = new AnnouncementNotice(status_bar);
    notice->setObjectName(QStringLiteral("announcement_notice"));
    // The status bar's own message already shows the sentence; the notice is there for the
    // screen reader only, so it takes one transparent pixel and never pushes into that message.
    notice->setFixedSize(1, 1);
    QPalette palette = notice->palette();
    palette.setColor(QPalette::WindowText, Qt::transparent);
    notice->setPalette(palette);
    notice->hide();
    status_bar->addPermanentWidget(notice);
    notice->hide();  // addPermanentWidget shows it; it appears with the first notification
    if (_holding) notice->hold();
    _notice = notice;
}

namespace {

QString without_final_stop(QString text) {
    text = text.trimmed();
    if (text.endsWith(u'.')) text.chop(1);
    return text;
}

// Orca reads the name of a widget as it receives the focus. A sentence that only repeats that
// name (the region sentences after Tab) would be heard twice; the focus already says it.
bool focus_already_says(const QString& text) {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus) return false;
    const QString name = focus->accessibleName();
    return !name.isEmpty() && without_final_stop(name) == without_final_stop(text);
}

}  // namespace

void ScreenReaderNotification::notify(const QString& text) noexcept {
    try {
        if (!_notice) return;
        if (focus_already_says(text)) return;
        static_cast<AnnouncementNotice*>(_notice.data())->present(text);
    } catch (...) {
    }
}

void ScreenReaderNotification::hold() noexcept {
    _holding = true;
    if (_notice) static_cast<AnnouncementNotice*>(_notice.data())->hold();
}

void ScreenReaderNotification::release() noexcept {
    _holding = false;
    if (_notice) static_cast<AnnouncementNotice*>(_notice.data())->release();
}

QLabel* ScreenReaderNotification::notice() const {
    return _notice;
}

}  // namespace quorvel::platform

#include "screen_reader_notification_linux.moc"
