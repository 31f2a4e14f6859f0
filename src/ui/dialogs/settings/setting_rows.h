#pragma once
// Settings as data: each row of a settings tab is one line of a table (label, setting key,
// control kind, range, step, suffix, conversion), and FormRows builds the controls from the rows,
// sets them from the stored settings and writes them back. Adding a setting to a tab is adding a
// row. Every control carries the object name "section/key" of its setting. UI thread only.
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/config.h"
#include "ui/dialogs/settings/settings_tab.h"

class QFormLayout;
class QWidget;

namespace quorvel {

enum class Control {
    check,    // QCheckBox, true/false
    whole,    // QSpinBox, a whole number
    percent,  // QSpinBox of whole percents over a fraction from 0.0 to 1.0
    decimal,  // QDoubleSpinBox, a fractional number
    choice,   // QComboBox of fixed entries, each carrying the value it stores
    text,     // QLineEdit, a line of text stored as it is typed
    note,     // word-wrapped QLabel spanning the row
    heading,  // QLabel spanning the row
};

// Which rows an audio-profile load sets again.
enum class Refresh {
    no,
    yes,
    // Only when the stored value is one of the entries (otherwise the shown one stays).
    when_found,
};

struct Choice {
    std::string_view text;
    Json value;
};

struct Row {
    Control control = Control::note;
    std::string_view section;
    std::string_view key;
    std::string_view label;  // with its colon; empty: the control spans the row
    std::string_view text;   // of a check box, note or heading
    Json fallback;           // the default when nothing usable is stored
    double low = 0.0;
    double high = 0.0;
    double step = 1.0;
    int decimals = 2;
    std::string_view suffix;
    std::string_view name;  // accessible name; empty: the label without its colon, or the text
    std::vector<Choice> choices;
    Refresh refresh = Refresh::no;
    // The interface font size: stored only when it changed, and the change reported to Apply.
    bool font = false;
    // A setting of ours beyond the original file: written only when the user changed what the
    // control showed, so an Apply leaves the settings file as it was otherwise.
    bool only_changed = false;

    Row named(std::string_view accessible) const;
    Row stepped(double by, int places = 2) const;
    Row suffixed(std::string_view text) const;
    Row refreshed(Refresh how = Refresh::yes) const;
    Row sets_font() const;
    Row written_when_changed() const;
};

// ---- one line per row ----
// A control shows the key's own default while the file does not have the setting.
Row check(const SettingKey<bool>& key, std::string_view text);
Row check(std::string_view label, const SettingKey<bool>& key, std::string_view text);
Row whole(std::string_view label, const SettingKey<int>& key, int low, int high);
// Shows the stored fraction as a percent from `low` to `high`.
Row percent(std::string_view label, const SettingKey<double>& key, int low, int high);
Row decimal(std::string_view label, const SettingKey<double>& key, double low, double high);
template <typename T>
Row choice(std::string_view label, const SettingKey<T>& key, std::vector<Choice> choices) {
    Row row;
    row.control = Control::choice;
    row.section = key.section;
    row.key = key.key;
    row.label = label;
    row.fallback = Json(key.default_value());
    row.choices = std::move(choices);
    return row;
}
Row text_line(std::string_view label, const SettingKey<std::string>& key);
Row note(std::string_view text);
Row heading(std::string_view text);

// A stored percent-field fraction as the whole percent shown: times 100, ties to even.
int percent_of(double fraction);

// The object name of a setting's control: "section/key".
QString control_name(std::string_view section, std::string_view key);
template <typename T>
QString control_name(const SettingKey<T>& key) {
    return control_name(key.section, key.key);
}

// The controls of a set of rows on one form. The rows must outlive it (tabs keep them in static
// tables).
class FormRows {
  public:
    // Adds the row's control (or note) as the next row of `form`; the widgets are children of
    // `owner`.
    QWidget* add(QFormLayout& form, QWidget& owner, const Row& row);
    void add_all(QFormLayout& form, QWidget& owner, std::span<const Row> rows);

    // Sets the controls from the stored settings (after a profile load only the rows marked
    // for it).
    void load(const Config& config, LoadMode mode);
    // Writes every control, in row order.
    void store(Config& config, ApplyNeeds& needs) const;

    // What the control of a setting shows now, as it would be stored; null when there is none.
    Json value(std::string_view section, std::string_view key) const;
    template <typename T>
    Json value(const SettingKey<T>& key) const {
        return value(key.section, key.key);
    }

  private:
    struct Bound {
        const Row* row;
        QWidget* widget;
        Json shown = nullptr;  // what the control showed when it was last loaded
    };
    void _load(Bound& bound, const Config& config, bool refreshing) const;
    static Json _value(const Bound& bound);

    std::vector<Bound> _bound;
};

// A tab that is a form of rows and nothing else.
class FormTab : public SettingsTab {
  public:
    FormTab(SettingsTabId id, std::span<const Row> rows);
    SettingsTabId id() const override { return _id; }
    QWidget* page() const override { return _page; }
    void load(const Config& config, LoadMode mode) override { _rows.load(config, mode); }
    void store(Config& config, ApplyNeeds& needs) override { _rows.store(config, needs); }

  private:
    SettingsTabId _id;
    QWidget* _page = nullptr;  // owned by the tab widget once added
    FormRows _rows;
};

// A scrolling page holding a form laid out the way every settings tab is (long rows wrap, so
// large fonts stay readable); `form` receives the layout to fill.
QWidget* make_form_page(QFormLayout*& form, QWidget*& content);

}  // namespace quorvel
