/*
 * Turns the parts of an automation setup into the sentences shown in lists, and typed cart keys
 * into slot keys and back. The row functions share the helpers for names, days and keys, and look
 * names up in the setup they are given, so a step or hours row whose category or clock no longer
 * exists says so. Nothing is kept between calls, so a row has to be asked for again after its item
 * or a name in it changes.
 */
#include "ui/capabilities/automation/automation_rows.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <iterator>

#include "core/hotkeys.h"
#include "ui/sentence.h"

namespace quorvel {

namespace {

using StepKind = ClockStep::Kind;

// "Q, W or E".
QString cart_keys(const std::vector<std::string>& carts) {
    QStringList keys;
    for (const std::string& key : carts) keys << qs(key).toUpper();
    // None gives an empty text and one key stands alone; takeLast() below needs a list that isn't
    // empty.
    if (keys.size() < 2) return keys.join(QString());
    const QString last = keys.takeLast();
    return fill("{0} or {1}", {keys.join(QStringLiteral(", ")), last});
}

// "Mon to Fri, Sun": runs of three days or more are spoken as a span.
QString days_text(const std::vector<int>& days) {
    // Marking days in a table drops duplicates, puts them in week order and lets numbers outside 0
    // to 6 fall away.
    bool on[7] = {};
    for (int d : days) {
        if (d >= 0 && d < 7) on[d] = true;
    }
    // Tested before the runs, which would otherwise speak a full week as a span from first to last
    // day.
    if (std::all_of(std::begin(on), std::end(on), [](bool b) { return b; }))
        return QStringLiteral("Every day");
    QStringList parts;
    for (int d = 0; d < 7;) {
        if (!on[d]) {
            ++d;
            continue;
        }
        int end = d;
        while (end + 1 < 7 && on[end + 1]) ++end;
        // Days 0 to 4 and 6: the first run ends at 4, and 4 - 0 >= 2 makes a span; day 6 stands
        // alone. A run doesn't wrap round the week, so 5, 6 and 0 are three single names, day 0
        // first.
        if (end - d >= 2) {
            parts << fill("{0} to {1}", {qs(weekday_text(d)), qs(weekday_text(end))});
        } else {
            for (int k = d; k <= end; ++k) parts << qs(weekday_text(k));
        }
        d = end + 1;
    }
    return parts.isEmpty() ? QStringLiteral("No days") : parts.join(QStringLiteral(", "));
}

}  // namespace

QString shown_name(const std::string& name) {
    return name.empty() ? QStringLiteral("(no name)") : qs(name);
}

QString category_row(const AutomationCategory& c) {
    const QString kind = qs(category_kind_text(c.kind));
    if (c.value.empty()) return fill("{0}: {1}, no value", {shown_name(c.name), kind});
    return fill("{0}: {1} {2}", {shown_name(c.name), kind, qs(c.value)});
}

QString clock_row(const HourClock& c) {
    const std::size_t n = c.steps.size();
    const QString count = n == 0   ? QStringLiteral("no steps")
                          : n == 1 ? QStringLiteral("1 step")
                                   : fill("{0} steps", {QString::number(n)});
    return fill("{0}: {1}", {shown_name(c.name), count});
}

// "A song from Rock", "A post at :30".
QString step_text(const ClockStep& step, const AutomationSetup& setup) {
    const auto from = [&](const char* what) {
        // An empty name is told apart from one the setup doesn't hold.
        if (step.category.empty()) return fill("{0}, no category", {qs(what)});
        const QString missing =
            setup.category(step.category) ? QString() : QStringLiteral(" (no such category)");
        return fill("{0} from {1}{2}", {qs(what), qs(step.category), missing});
    };
    switch (step.kind) {
        case StepKind::song:
            return from("A song");
        case StepKind::jingle:
            return from("A jingle");
        case StepKind::cart:
            return step.carts.empty() ? QStringLiteral("A cart, no keys")
                                      : fill("A cart: {0}", {cart_keys(step.carts)});
        case StepKind::stop:
            return QStringLiteral("A stop for the presenter");
        case StepKind::post:
            // Padded to two digits, so minute 5 reads ":05".
            return fill("A post at :{0}", {QString::number(step.minute).rightJustified(2, u'0')});
    }
    // Reached only by a kind outside the cases above.
    return {};
}

QString hours_row(const ClockHours& row, const AutomationSetup& setup) {
    const QString clock = row.clock.empty()        ? QStringLiteral("no clock")
                          : setup.clock(row.clock) ? qs(row.clock)
                                                   : fill("{0} (no such clock)", {qs(row.clock)});
    return fill("{0}, {1}:00 to {2}:00: {3}",
                {days_text(row.days), QString::number(row.from), QString::number(row.to), clock});
}

std::vector<std::string> parse_carts(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    std::vector<std::string> keys;
    // Skipping empty parts keeps stray commas and spaces from counting as keys: ", Q,  w" gives
    // "q" and "w". Order and repeats stay as typed.
    for (const QString& part : text.split(separators, Qt::SkipEmptyParts)) {
        const std::string key = part.toLower().toStdString();
        if (std::find(SLOT_KEYS.begin(), SLOT_KEYS.end(), key) != SLOT_KEYS.end())
            keys.push_back(key);
    }
    return keys;
}

QString carts_field(const std::vector<std::string>& carts) {
    QStringList keys;
    for (const std::string& key : carts) keys << qs(key).toUpper();
    // Spaces are among the separators of parse_carts, so "Q W" reads back as "q" and "w".
    return keys.join(u' ');
}

}  // namespace quorvel
