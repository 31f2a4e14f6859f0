/*
 * Trims the value and hands the text on in order: screen-reader notification, label name, status
 * bar, then the announced signal.
 */
#include "announcer.h"

#include <QAccessible>
#include <QStatusBar>
#include <QWidget>

namespace quorvel {

Announcer::Announcer(QStatusBar* status_bar, QObject* parent)
    : QObject(parent), _status_bar(status_bar) {}

void Announcer::attach_announcement_label(QWidget* widget) {
    _announcement_label = widget;
    if (auto* bar = qobject_cast<QStatusBar*>(widget)) {
        _status_bar = bar;
        _notification.attach_host(bar);
    }
}

void Announcer::announce(const QVariant& value) {
    const QString text = value.toString().trimmed();
    // Blank input stops here, so the last announcement stays and no signal goes out.
    if (text.isEmpty()) return;
    _last_announcement = text;

    _notification.notify(text);

    if (_announcement_label) {
        try {
            // The name is set before the event, so a reader that answers the event by asking for
            // the name gets the new text.
            _announcement_label->setAccessibleName(text);
            QAccessibleEvent event(_announcement_label.data(), QAccessible::NameChanged);
            QAccessible::updateAccessibility(&event);
        } catch (...) {
        }
    }

    if (_status_bar) _status_bar->showMessage(text, STATUS_TIMEOUT_MS);

    emit announced(text);
}

}  // namespace quorvel
