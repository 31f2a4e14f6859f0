#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QElapsedTimer>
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
// has become active (and, at start-up, until the ready sentence has joined them).
class AnnouncementNotice : public QLabel {
    Q_OBJECT
  public:
    // How long the reader gets to present a newly active window before the waiting sentences.
    static constexpr int SETTLE_MS = 300;
    static constexpr int CHECK_MS = 50;

    explicit AnnouncementNotice(QWidget* parent) : QLabel(parent) {
        _check.setInterval(CHECK_MS);
        connect(&_check, &QTimer::timeout, this, &AnnouncementNotice::show_held_when_ready);
        if (QWidget* top = window()) {
            top->installEventFilter(this);
            if (top->isActiveWindow()) _active_since.start();
        }
    }

    void hold() {
        _holding = true;
        QTimer::singleShot(ScreenReaderNotification::HOLD_LIMIT_MS, this, [this] { release(); });
    }

    void release() {
        if (!_holding) return;
        _holding = false;
        show_held_when_ready();
    }

    void present(const QString& sentence) {
        hide();  // hidden while the text changes, so the reader hears it once, when it reappears
        QWidget* top = window();
        if (_holding || !_held.isEmpty() || !top || !top->isActiveWindow()) {
            _held = _held.isEmpty() ? sentence : _held + u' ' + sentence;
            setText(_held);
            if (!_check.isActive()) _check.start();
            return;
        }
        setText(sentence);
        show();
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window()) {
            if (event->type() == QEvent::WindowActivate) _active_since.start();
            if (event->type() == QEvent::WindowDeactivate) _active_since.invalidate();
        }
        return QLabel::eventFilter(watched, event);
    }

  private:
    // Active long enough for the reader to have presented it. The state is also read from the
    // window itself, so a missed activation event delays held sentences but never loses them.
    bool window_presented() {
        QWidget* top = window();
        if (!top || !top->isActiveWindow()) {
            _active_since.invalidate();
            return false;
        }
        if (!_active_since.isValid()) _active_since.start();
        return _active_since.elapsed() >= SETTLE_MS;
    }

    void show_held_when_ready() {
        if (_held.isEmpty()) {
            _check.stop();
            return;
        }
        if (_holding || !window_presented()) return;
        _check.stop();
        _held.clear();
        show();
    }

    bool _holding = false;
    QElapsedTimer _active_since;
    QTimer _check;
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
