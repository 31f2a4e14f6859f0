#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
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
    notice->hide();
    status_bar->addPermanentWidget(notice);
    notice->hide();  // addPermanentWidget shows it; it appears with the first notification
    _notice = notice;
}

void ScreenReaderNotification::notify(const QString& text) noexcept {
    try {
        if (!_notice) return;
        // Hidden while the text changes, so the reader hears the text once, when it reappears.
        _notice->hide();
        _notice->setText(text);
        _notice->show();
    } catch (...) {
    }
}

QLabel* ScreenReaderNotification::notice() const { return _notice; }

}  // namespace quorvel::platform

#include "screen_reader_notification_linux.moc"
