#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>
#include <QStatusBar>
#include <QStringList>
#include <QTimer>

#include "screen_reader_notification.h"

namespace quorvel::platform {

// The notice label; its own class name lets the accessibility factory recognise it. It is
// there for the screen reader only: one transparent pixel that shows the sentence to nobody.
class AnnouncementNotice : public QLabel {
    Q_OBJECT
  public:
    explicit AnnouncementNotice(QWidget* parent) : QLabel(parent) {
        setObjectName(QStringLiteral("announcement_notice"));
        setFixedSize(1, 1);
        setFocusPolicy(Qt::NoFocus);
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, Qt::transparent);
        setPalette(palette);
        hide();
    }

    void present(const QString& sentence) {
        hide();  // hidden while the text changes, so the reader hears it once, when it reappears
        setText(sentence);
        show();
    }

    // A window other than the main one gets its notice in a status bar of one pixel of its own:
    // Orca reads a notification inside a status bar as its text alone, elsewhere it says
    // "notification" before every sentence.
    static AnnouncementNotice* add_to(QWidget* window) {
        auto* bar = new QStatusBar(window);
        bar->setObjectName(QStringLiteral("announcement_bar"));
        bar->setSizeGripEnabled(false);
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setGeometry(0, 0, 1, 1);
        auto* notice = new AnnouncementNotice(bar);
        bar->addPermanentWidget(notice);
        notice->hide();  // addPermanentWidget shows it; it appears with the first notification
        bar->show();
        return notice;
    }
};

// Chooses the notice for each sentence and keeps sentences that nobody would hear yet: those of
// a start-up hold, those said before any window of the program has been presented (Orca takes no
// notice of objects in a window it has not presented) and those said in the settle after a
// window became active or a popup opened. Kept sentences are shown together, in order, once.
class NoticeRouter : public QObject {
    Q_OBJECT
  public:
    static constexpr int CHECK_MS = 50;

    explicit NoticeRouter(QObject* parent) : QObject(parent) {
        _check.setInterval(CHECK_MS);
        connect(&_check, &QTimer::timeout, this, &NoticeRouter::flush);
        _since_created.start();
        qApp->installEventFilter(this);
    }

    void set_main(AnnouncementNotice* notice) {
        _main = notice;
        if (QWidget* top = notice->window(); top && top->isActiveWindow()) _presented.start();
    }

    void hold() {
        _holding = true;
        QTimer::singleShot(ScreenReaderNotification::HOLD_LIMIT_MS, this, [this] { release(); });
    }

    void release() {
        if (!_holding) return;
        _holding = false;
        flush();
    }

    void say(const QString& sentence) {
        _held.append(sentence);
        flush();
    }

    AnnouncementNotice* notice_in(const QWidget* window) const {
        if (!window) return nullptr;
        if (_main && _main->window() == window) return _main;
        // Dialogs are children of the main window, so only the window's own bar holds its notice.
        const auto* bar = window->findChild<QStatusBar*>(QStringLiteral("announcement_bar"),
                                                         Qt::FindDirectChildrenOnly);
        return bar ? bar->findChild<AnnouncementNotice*>() : nullptr;
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::WindowActivate && type != QEvent::Show) return false;
        if (!watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow()) return false;
        if (type == QEvent::Show) {
            if (widget->windowType() == Qt::Popup) {
                restart_settle();
            } else if (speaks_in(widget) && !notice_in(widget)) {
                // Created as the window appears, so the reader meets it with the window.
                AnnouncementNotice::add_to(widget);
            }
        } else {
            restart_settle();
        }
        return false;
    }

  private:
    static bool speaks_in(const QWidget* window) {
        const Qt::WindowType kind = window->windowType();
        return kind == Qt::Window || kind == Qt::Dialog || kind == Qt::Sheet;
    }

    void restart_settle() {
        _presented.start();
        if (!_held.isEmpty() && !_check.isActive()) _check.start();
    }

    // The window whose notice speaks now: the active one (a popup menu is not a window of its
    // own for the reader: its owner speaks), else an open modal dialog, else the main window.
    QWidget* target() const {
        QWidget* window = QApplication::activeWindow();
        if (window && window->windowType() == Qt::Popup) {
            QWidget* owner = window->parentWidget();
            window = owner ? owner->window() : nullptr;
        }
        if (!window) window = QApplication::activeModalWidget();
        if (window && !speaks_in(window)) window = nullptr;
        if (!window && _main) window = _main->window();
        return window;
    }

    bool settled() const {
        return _presented.isValid() && _presented.elapsed() >= ScreenReaderNotification::SETTLE_MS;
    }

    void flush() {
        if (_held.isEmpty()) {
            _check.stop();
            return;
        }
        if (!ready()) {
            if (!_check.isActive()) _check.start();
            return;
        }
        QWidget* window = target();
        AnnouncementNotice* notice = notice_in(window);
        if (!notice && window && speaks_in(window)) notice = AnnouncementNotice::add_to(window);
        if (!notice) return;  // no window yet: the sentences wait for one
        _check.stop();
        notice->present(_held.join(u' '));
        _held.clear();
    }

    bool ready() {
        if (_holding) return false;
        QWidget* active = QApplication::activeWindow();
        if (!_ever_presented) {
            // A window of the program was active for a whole settle: the reader has presented it.
            // One that never becomes active (the performer is in another program) frees the
            // sentences after the hold's limit.
            if (active && !_presented.isValid()) _presented.start();
            _ever_presented = (active && settled()) ||
                              _since_created.elapsed() >= ScreenReaderNotification::HOLD_LIMIT_MS;
            return _ever_presented;
        }
        if (active) {
            _inactive.invalidate();
            return settled();
        }
        // No window of the program is active. Between a closing dialog and the window under it
        // that is a moment in which the program itself stays active; the window that comes next
        // speaks once presented. Otherwise the performer is in another program and nothing of
        // ours is being presented: say it at once, through the main window.
        if (QGuiApplication::applicationState() != Qt::ApplicationActive) return true;
        if (!_inactive.isValid()) _inactive.start();
        return _inactive.elapsed() >= TRANSITION_LIMIT_MS;
    }

    // Longest gap between two windows of the program that is taken for a change of window.
    static constexpr int TRANSITION_LIMIT_MS = 1000;

    QPointer<AnnouncementNotice> _main;
    QStringList _held;
    bool _holding = false;
    bool _ever_presented = false;
    QElapsedTimer _presented;      // since a window of the program was last presented
    QElapsedTimer _since_created;  // bounds the wait for a first presentation
    QElapsedTimer _inactive;       // since no window of the program is active
    QTimer _check;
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

NoticeRouter* router_of(const QPointer<QObject>& router) {
    return static_cast<NoticeRouter*>(router.data());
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
    if (!_router) {
        // Lives as long as the main window; the event filter goes with it.
        _router = new NoticeRouter(status_bar->window());
        if (_holding) router_of(_router)->hold();
    }
    auto* notice = new AnnouncementNotice(status_bar);
    // The status bar's own message already shows the sentence; the notice takes one pixel and
    // never pushes into that message.
    status_bar->addPermanentWidget(notice);
    notice->hide();  // addPermanentWidget shows it; it appears with the first notification
    router_of(_router)->set_main(notice);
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
        if (!_router) return;
        if (focus_already_says(text)) return;
        router_of(_router)->say(text);
    } catch (...) {
    }
}

void ScreenReaderNotification::hold() noexcept {
    _holding = true;
    if (_router) router_of(_router)->hold();
}

void ScreenReaderNotification::release() noexcept {
    _holding = false;
    if (_router) router_of(_router)->release();
}

QLabel* ScreenReaderNotification::notice() const {
    return _notice;
}

QLabel* ScreenReaderNotification::notice_in(const QWidget* window) const {
    return _router ? router_of(_router)->notice_in(window) : nullptr;
}

}  // namespace quorvel::platform

#include "screen_reader_notification_linux.moc"
