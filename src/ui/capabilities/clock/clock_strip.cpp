#include "ui/capabilities/clock/clock_strip.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "core/post_clock.h"
#include "core/time_format.h"
#include "ui/capabilities/clock/studio_clock.h"
#include "ui/sentence.h"

namespace quorvel {

namespace {

constexpr int BAR_WIDTH = 90;
// Room between the status bar's message, the rule that ends it, the words and the bar.
constexpr int GAP = 12;
constexpr double FLOOR_DBFS = -60.0;

// 0 at the floor, 1 at full scale.
double bar_share(double dbfs) {
    if (!std::isfinite(dbfs)) return 0.0;
    return std::clamp((dbfs - FLOOR_DBFS) / -FLOOR_DBFS, 0.0, 1.0);
}

}  // namespace

ClockStrip::ClockStrip(StudioClock& clock, QWidget* parent) : QWidget(parent), _clock(clock) {
    setObjectName(QStringLiteral("clock_strip"));
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(QStringLiteral("Studio clock"));
    connect(&_clock, &StudioClock::updated, this, [this] { _refresh(); });
    _refresh();
}

QSize ClockStrip::sizeHint() const {
    // As wide as what it shows now: the status bar's messages keep the rest.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(_text) + BAR_WIDTH + 2 * GAP + 8, metrics.height() + 4};
}

void ClockStrip::_refresh() {
    const OutputMeter::Figures f = _clock.output();
    _peak_dbfs = f.peak_dbfs;
    _lufs = f.short_term_lufs;
    // The words change once a second; working out the queue's end costs a look at it.
    const double now = _clock.now();
    const int second = static_cast<int>(std::floor(now));
    if (second != _second) {
        _second = second;
        const Post post = _clock.next_post();
        QString text = qs(clock_text(now));
        if (const auto left = _clock.main_time_left())
            text += fill("  left {0}", {qs(format_time(*left))});
        text += fill("  to {0} {1}",
                     {qs(post.minute == 0 ? std::string("hour") : clock_text(post.at).substr(0, 5)),
                      qs(format_time(post.at - now))});
        if (_clock.anything_on()) {
            const BackTime timing = _clock.back_time_now();
            text += fill("  ends {0}{1}", {qs(clock_text(now + timing.seconds)),
                                           timing.unknown > 0 ? QStringLiteral("+") : QString()});
        }
        const bool resized = text.size() != _text.size();
        _text = text;
        setAccessibleDescription(_text);
        if (resized) updateGeometry();
    }
    update();
}

void ClockStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect area = rect().adjusted(2, 2, -2, -2);
    // A rule between the status bar's message and the clock, so a long message never reads on.
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(area.left(), area.top(), area.left(), area.bottom());
    p.setPen(palette().color(QPalette::WindowText));
    const QRect words(area.left() + GAP, area.top(), area.width() - BAR_WIDTH - 2 * GAP,
                      area.height());
    p.drawText(words, Qt::AlignVCenter | Qt::AlignRight, _text);
    const QRect bar(area.right() - BAR_WIDTH, area.top() + area.height() / 4, BAR_WIDTH,
                    area.height() / 2);
    p.fillRect(bar, palette().color(QPalette::Base));
    const double share = bar_share(_peak_dbfs);
    const QColor level = _peak_dbfs > -1.0   ? QColor(220, 60, 60)
                         : _peak_dbfs > -9.0 ? QColor(230, 200, 60)
                                             : QColor(80, 200, 100);
    p.fillRect(QRect(bar.left(), bar.top(), static_cast<int>(bar.width() * share), bar.height()),
               level);
    if (std::isfinite(_lufs)) {
        const int x = bar.left() + static_cast<int>(bar.width() * bar_share(_lufs));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawLine(x, bar.top() - 2, x, bar.bottom() + 2);
    }
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(bar);
}

}  // namespace quorvel
