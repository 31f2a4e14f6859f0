/*
 * Turns tables of row descriptions into controls and moves values between those controls and the
 * settings store. The free functions make a row and the chained modifiers return altered copies of
 * it. Adding a row to a form creates its control and remembers the row's address, so the table
 * must outlive the form. Loading fills the controls and notes what each then shows; storing reads
 * them back and compares with that note for rows written only when changed, so a load has to come
 * before the first store.
 */
#include "setting_rows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <algorithm>
#include <cmath>

#include "ui/sentence.h"

namespace quorvel {

namespace {

// The fallback must fit the control (a bool for a check box, a number for a spin box, a string for
// a text line), because loading reads it without a type check.
Row setting_row(Control control, std::string_view label, std::string_view section,
                std::string_view key, Json fallback) {
    Row row;
    row.control = control;
    row.label = label;
    row.section = section;
    row.key = key;
    row.fallback = std::move(fallback);
    return row;
}

// The row's label names its control, without the colon a form label ends with.
QString accessible_name_of(const Row& row) {
    if (!row.name.empty()) return qs(row.name);
    // A check box is named by its own text even when it also has a row label, since the text says
    // more.
    if (row.control == Control::check || row.label.empty()) return qs(row.text);
    QString label = qs(row.label);
    if (label.endsWith(u':')) label.chop(1);
    return label;
}

// A number kept inside int, for values that a hand-edited file can make anything.
int to_int(double value) {
    // Clamped before the cast, because converting a double outside the range of int is undefined:
    // 1e12 becomes 1000000000. NaN would pass through the clamp, which is why number_in refuses
    // it.
    return static_cast<int>(std::clamp(value, -1.0e9, 1.0e9));
}

std::optional<double> number_in(const Json& stored) {
    if (!stored.is_number()) return std::nullopt;
    const double value = stored.get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// A stored value of the wrong type, or one that is not finite, counts as absent and gives the
// row's default.
double stored_number(const Config& config, const Row& row) {
    return number_in(config.get(row.section, row.key, row.fallback))
        .value_or(row.fallback.get<double>());
}

}  // namespace

// Like the other modifiers, this changes a copy, so calls can be chained on a temporary inside a
// table; a result that is not used is lost.
Row Row::named(std::string_view accessible) const {
    Row row = *this;
    row.name = accessible;
    return row;
}

Row Row::stepped(double by, int places) const {
    Row row = *this;
    row.step = by;
    row.decimals = places;
    return row;
}

Row Row::suffixed(std::string_view text) const {
    Row row = *this;
    row.suffix = text;
    return row;
}

Row Row::refreshed(Refresh how) const {
    Row row = *this;
    row.refresh = how;
    return row;
}

Row Row::sets_font() const {
    Row row = *this;
    row.font = true;
    return row;
}

Row Row::written_when_changed() const {
    Row row = *this;
    row.only_changed = true;
    return row;
}

Row check(const SettingKey<bool>& key, std::string_view text) {
    // The empty label lets the check box span both columns of the form.
    return check({}, key, text);
}

Row check(std::string_view label, const SettingKey<bool>& key, std::string_view text) {
    Row row = setting_row(Control::check, label, key.section, key.key, key.default_value());
    row.text = text;
    return row;
}

Row whole(std::string_view label, const SettingKey<int>& key, int low, int high) {
    Row row = setting_row(Control::whole, label, key.section, key.key, key.default_value());
    row.low = low;
    row.high = high;
    return row;
}

// The limits are percentages as shown, while the key holds a fraction: 0 to 90 allows stored
// values from 0.0 to 0.9.
Row percent(std::string_view label, const SettingKey<double>& key, int low, int high) {
    Row row = setting_row(Control::percent, label, key.section, key.key, key.default_value());
    row.low = low;
    row.high = high;
    row.suffix = " %";
    return row;
}

Row decimal(std::string_view label, const SettingKey<double>& key, double low, double high) {
    Row row = setting_row(Control::decimal, label, key.section, key.key, key.default_value());
    row.low = low;
    row.high = high;
    return row;
}

Row text_line(std::string_view label, const SettingKey<std::string>& key) {
    return setting_row(Control::text, label, key.section, key.key, key.default_value());
}

Row note(std::string_view text) {
    Row row;
    row.control = Control::note;
    row.text = text;
    return row;
}

Row heading(std::string_view text) {
    Row row;
    row.control = Control::heading;
    row.text = text;
    return row;
}

// Rounds instead of truncating, because 0.29 * 100.0 comes out just below 29 and would show as 28.
// A tie such as 0.125 gives 12.
int percent_of(double fraction) {
    // nearbyint rounds ties to even in the default rounding mode.
    return to_int(std::nearbyint(fraction * 100.0));
}

QString control_name(std::string_view section, std::string_view key) {
    return qs(section) + u'/' + qs(key);
}

// Notes and headings return early without being bound, so loading and storing never meet them. For
// the other rows the address of `row` is kept, so a temporary must not be passed.
QWidget* FormRows::add(QFormLayout& form, QWidget& owner, const Row& row) {
    QWidget* widget = nullptr;
    switch (row.control) {
        case Control::check:
            widget = new QCheckBox(qs(row.text), &owner);
            break;
        case Control::whole:
        case Control::percent: {
            auto* box = new QSpinBox(&owner);
            box->setRange(to_int(row.low), to_int(row.high));
            // A fractional step such as 0.1 becomes 0 as an int, which would leave the arrows
            // without effect.
            box->setSingleStep(std::max(1, to_int(row.step)));
            box->setSuffix(qs(row.suffix));
            widget = box;
            break;
        }
        case Control::decimal: {
            auto* box = new QDoubleSpinBox(&owner);
            box->setDecimals(row.decimals);  // before the range, which it rounds
            box->setRange(row.low, row.high);
            box->setSingleStep(row.step);
            box->setSuffix(qs(row.suffix));
            widget = box;
            break;
        }
        case Control::choice: {
            auto* box = new QComboBox(&owner);
            for (const Choice& c : row.choices) box->addItem(qs(c.text));
            widget = box;
            break;
        }
        case Control::text:
            widget = new QLineEdit(&owner);
            break;
        case Control::note:
        case Control::heading: {
            auto* label = new QLabel(qs(row.text), &owner);
            label->setWordWrap(true);
            // Keeps QLabel from guessing that a text with a < in it is rich text.
            label->setTextFormat(Qt::PlainText);
            if (row.control == Control::heading) {
                QFont bold = label->font();
                bold.setBold(true);
                label->setFont(bold);
            }
            form.addRow(label);
            return label;
        }
    }
    widget->setObjectName(control_name(row.section, row.key));
    widget->setAccessibleName(accessible_name_of(row));
    if (row.label.empty()) {
        form.addRow(widget);
    } else {
        form.addRow(qs(row.label), widget);
    }
    _bound.push_back({&row, widget});
    return widget;
}

void FormRows::add_all(QFormLayout& form, QWidget& owner, std::span<const Row> rows) {
    for (const Row& row : rows) add(form, owner, row);
}

void FormRows::load(const Config& config, LoadMode mode) {
    const bool refreshing = mode == LoadMode::after_profile;
    for (Bound& bound : _bound) {
        // A skipped row keeps its edits not yet applied, and also the value noted at its last
        // load.
        if (refreshing && bound.row->refresh == Refresh::no) continue;
        _load(bound, config, refreshing);
    }
}

void FormRows::_load(Bound& bound, const Config& config, bool refreshing) const {
    const Row& row = *bound.row;
    switch (row.control) {
        case Control::check: {
            const Json stored = config.get(row.section, row.key, row.fallback);
            // A value that is not a boolean, such as 1 or "true", gives the default.
            const bool on = stored.is_boolean() ? stored.get<bool>() : row.fallback.get<bool>();
            static_cast<QCheckBox*>(bound.widget)->setChecked(on);
            break;
        }
        case Control::whole:
            // Spin boxes clamp what they are given to their range.
            static_cast<QSpinBox*>(bound.widget)
                ->setValue(to_int(std::trunc(stored_number(config, row))));
            break;
        case Control::percent:
            static_cast<QSpinBox*>(bound.widget)->setValue(percent_of(stored_number(config, row)));
            break;
        case Control::decimal:
            static_cast<QDoubleSpinBox*>(bound.widget)->setValue(stored_number(config, row));
            break;
        case Control::choice: {
            auto* box = static_cast<QComboBox*>(bound.widget);
            const Json stored = config.get(row.section, row.key, row.fallback);
            const auto found = std::find_if(row.choices.begin(), row.choices.end(),
                                            [&](const Choice& c) { return c.value == stored; });
            // Keeps the current entry, where a first load would fall back to the first one.
            if (found == row.choices.end() && refreshing && row.refresh == Refresh::when_found) {
                break;
            }
            // Selecting an entry from the store must not run what is connected to the box's change
            // signals.
            const QSignalBlocker quiet(box);
            box->setCurrentIndex(
                found == row.choices.end() ? 0 : static_cast<int>(found - row.choices.begin()));
            break;
        }
        case Control::text: {
            const Json stored = config.get(row.section, row.key, row.fallback);
            static_cast<QLineEdit*>(bound.widget)
                ->setText(QString::fromStdString(stored.is_string()
                                                     ? stored.get<std::string>()
                                                     : row.fallback.get<std::string>()));
            break;
        }
        case Control::note:
        case Control::heading:
            break;
    }
    // Read back from the control, not taken from the store, since the control may have clamped or
    // rounded. A stored 45.0 in a range up to 30.0 shows 30.0; compared with 45.0, it would look
    // like a change the user never made.
    bound.shown = _value(bound);
}

Json FormRows::_value(const Bound& bound) {
    const Row& row = *bound.row;
    switch (row.control) {
        case Control::check:
            return static_cast<QCheckBox*>(bound.widget)->isChecked();
        case Control::whole:
            return static_cast<QSpinBox*>(bound.widget)->value();
        case Control::percent:
            return static_cast<QSpinBox*>(bound.widget)->value() / 100.0;
        case Control::decimal:
            return static_cast<QDoubleSpinBox*>(bound.widget)->value();
        case Control::choice: {
            const int at = static_cast<QComboBox*>(bound.widget)->currentIndex();
            // Null stands for no value, and store() then leaves the key alone.
            if (at < 0 || at >= static_cast<int>(row.choices.size())) return nullptr;
            return row.choices[static_cast<std::size_t>(at)].value;
        }
        case Control::text:
            return static_cast<QLineEdit*>(bound.widget)->text().trimmed().toStdString();
        case Control::note:
        case Control::heading:
            break;
    }
    return nullptr;
}

// Gives what the control holds now, edits not yet applied included, or null when no bound row has
// this section and key.
Json FormRows::value(std::string_view section, std::string_view key) const {
    for (const Bound& bound : _bound) {
        if (bound.row->section == section && bound.row->key == key) return _value(bound);
    }
    return nullptr;
}

void FormRows::store(Config& config, ApplyNeeds& needs) const {
    for (const Bound& bound : _bound) {
        const Row& row = *bound.row;
        Json value = _value(bound);
        if (value.is_null()) continue;
        if (row.only_changed && value == bound.shown) continue;
        if (row.font) {
            // Left alone when unchanged, so Apply does not touch the application font.
            const int chosen = value.get<int>();
            // Truncated the way loading does it, so a stored 10.5 shown as 10 counts as unchanged.
            // The check must come before the store is written, or the two would be equal every
            // time.
            if (chosen == to_int(std::trunc(stored_number(config, row)))) continue;
            needs.font_size = chosen;
        }
        config.set(row.section, row.key, std::move(value));
    }
}

// Only a view of the rows is passed in, while the form keeps pointers into them, so the caller's
// table must live longer than the tab.
FormTab::FormTab(SettingsTabId id, std::span<const Row> rows) : _id(id) {
    QFormLayout* form = nullptr;
    QWidget* content = nullptr;
    _page = make_form_page(form, content);
    _rows.add_all(*form, *content, rows);
}

namespace {

// Scrolls up and down only: it asks for the width its form needs, so the dialog grows to show
// every row whole (a long check box text does not wrap) rather than cutting it off.
class FormScrollArea : public QScrollArea {
  public:
    QSize minimumSizeHint() const override {
        QSize size = QScrollArea::minimumSizeHint();
        // There is no inner widget until setWidget has been called.
        if (const QWidget* inner = widget()) {
            // The scroll bar's width is included even while it is hidden, so its appearing does
            // not cover the form. With a form of 600, a bar of 16 and no frame, the page asks for
            // 616.
            const int needed = inner->minimumSizeHint().width() +
                               verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
            size.setWidth(std::max(size.width(), needed));
        }
        return size;
    }
};

}  // namespace

// Sets `form` and `content` for the caller to fill; both belong to the returned area, which has no
// parent yet.
QWidget* make_form_page(QFormLayout*& form, QWidget*& content) {
    auto* area = new FormScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    // The page scrolls to whichever control takes the focus; it takes none itself.
    area->setFocusPolicy(Qt::NoFocus);
    // Nothing can be reached by scrolling sideways, so the width asked for in minimumSizeHint is
    // what keeps long rows whole.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content = new QWidget;
    form = new QFormLayout(content);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The layout is installed before this call, as QScrollArea requires; the area then owns the
    // content.
    area->setWidget(content);
    // The tab's own background shows through, as on a page without scrolling.
    area->viewport()->setAutoFillBackground(false);
    // Must come after setWidget, which switches the content's background filling on.
    content->setAutoFillBackground(false);
    return area;
}

}  // namespace quorvel
