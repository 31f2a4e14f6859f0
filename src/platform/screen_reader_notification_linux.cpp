#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QStatusBar>

#include "screen_reader_notification.h"

namespace quorvel::platform {

// The notice label; its own class name lets the accessibility factory recognise it.
class AnnouncementNotice : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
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
        // Hidden while the text changes, so the reader hears the text once, when it reappears.
        _notice->hide();
        _notice->setText(text);
        _notice->show();
    } catch (...) {
    }
}

QLabel* ScreenReaderNotification::notice() const {
    return _notice;
}

}  // namespace quorvel::platform

#include "screen_reader_notification_linux.moc"
