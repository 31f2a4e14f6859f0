/*
 * Lets the user edit an automation setup on four tabs: categories, clocks with their steps, hours
 * and rules. The dialog works on its own copy, `_setup`, and control handlers write each edit
 * there at once, then rewrite the list rows that show it. In the other direction the `_fill_`
 * methods rebuild a list and the `_load_` methods copy the selected item into the fields, with
 * `_filling` set so that the handlers don't take those changes for edits. Steps, rules and hours
 * refer to categories and clocks by name, so a rename, an addition or a removal also refreshes the
 * texts and combo boxes elsewhere that show those names.
 */
#include "automation_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "ui/announcer.h"
#include "ui/capabilities/automation/automation_rows.h"
#include "ui/sentence.h"

namespace quorvel {

namespace {

using CategoryKind = AutomationCategory::Kind;
using StepKind = ClockStep::Kind;

// In the order of the combo boxes' entries.
constexpr CategoryKind CATEGORY_KINDS[] = {CategoryKind::folder, CategoryKind::genre,
                                           CategoryKind::artist, CategoryKind::album,
                                           CategoryKind::playlist};
// Entry n must name entry n of CATEGORY_KINDS, because the kind handler uses the combo box's index
// directly to pick the kind: index 2 shows "Artist" and stores CategoryKind::artist. A new kind
// goes into both arrays at the same place.
constexpr const char* CATEGORY_KIND_LABELS[] = {"Folder", "Genre", "Artist", "Album", "Playlist"};
// Paired by position with STEP_KINDS under the same rule: index 3 shows "Stop" and stores
// StepKind::stop.
constexpr StepKind STEP_KINDS[] = {StepKind::song, StepKind::jingle, StepKind::cart, StepKind::stop,
                                   StepKind::post};
constexpr const char* STEP_KIND_LABELS[] = {"Song", "Jingle", "Cart", "Stop", "Post"};
// The position is the day number kept in ClockHours::days, so Monday is 0 and Sunday 6. The
// mnemonic letters differ from one another and from those of the other controls on the hours page;
// a shared letter would make Alt plus that letter ambiguous.
constexpr const char* DAY_LABELS[] = {"&Monday", "&Tuesday",  "&Wednesday", "Th&ursday",
                                      "&Friday", "S&aturday", "&Sunday"};
constexpr const char* DAY_OBJECTS[] = {"day_monday",   "day_tuesday", "day_wednesday",
                                       "day_thursday", "day_friday",  "day_saturday",
                                       "day_sunday"};

// Turns a kind into the index of its combo box entry. A kind absent from the table gives N, one
// past the last entry, and not -1.
template <typename Kind, std::size_t N>
int index_of(Kind kind, const Kind (&kinds)[N]) {
    return static_cast<int>(std::find(kinds, kinds + N, kind) - kinds);
}

// A label's text as a screen reader should name its control: no mnemonic, no colon.
QString plain(const char* label) {
    QString text = QString::fromUtf8(label);
    // Removes all ampersands, not just the mnemonic's, while the next step takes a single colon
    // off the end: "Jingle &every (songs):" becomes "Jingle every (songs)".
    text.remove(u'&');
    if (text.endsWith(u':')) text.chop(1);
    return text;
}

// Fits a row's text into the middle of a sentence, as in the announcement of an added step. Empty
// text comes back unchanged; without the check, text[0] would reach past its end.
QString lower_first(QString text) {
    if (!text.isEmpty()) text[0] = text[0].toLower();
    return text;
}

// Tries the bare base name, then numbers from 2 up, and takes the first one free. With "New clock"
// and "New clock 3" present the result is "New clock 2". References go by name, so a new item with
// a name already in use would be indistinguishable from the older one.
template <typename Item>
std::string unique_name(const std::vector<Item>& items, const char* base) {
    for (int n = 1;; ++n) {
        std::string name = base;
        if (n > 1) name += " " + std::to_string(n);
        if (std::none_of(items.begin(), items.end(),
                         [&](const Item& item) { return item.name == name; }))
            return name;
    }
}

// True when no item but `except` is called `name`: only then does a rename take the references
// to `name` along, since otherwise they may mean the other one.
template <typename Item>
bool sole_holder(const std::vector<Item>& items, std::size_t except, const std::string& name) {
    // The caller has already renamed the item at `except` and passes the name it had before, so
    // that item is left out of the comparison and the others are searched for the old name.
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != except && items[i].name == name) return false;
    }
    // An empty name is held by nobody: an empty reference means that nothing was chosen, as with
    // the jingle category's "(none)", and must not start to follow an item that was unnamed for a
    // moment.
    return !name.empty();
}

// Stores the same text for display and for assistive technology. Row texts should be changed
// through here, or the spoken row would keep its former wording.
void set_row(QListWidgetItem* item, const QString& text) {
    item->setText(text);
    item->setData(Qt::AccessibleTextRole, text);
}

// Constructing the item with the list as its parent appends it and gives the list ownership, so
// nothing here has to delete it.
void add_row(QListWidget* list, const QString& text) {
    auto* item = new QListWidgetItem(list);
    set_row(item, text);
}

// The names to choose from, each once, and `current` too when it names nothing listed.
void fill_names(QComboBox* box, const std::vector<std::string>& names, const std::string& current,
                const QString& none, const char* missing) {
    // Clearing the box and adding the first entry both change the current index and emit its
    // signal. Once the handlers are connected, callers must therefore hold a Filling, or the
    // refill would be written into the setup as a choice.
    box->clear();
    // The optional first entry carries an empty string as its data, so choosing it stores an empty
    // name and an empty `current` selects it.
    if (!none.isEmpty()) box->addItem(none, QString());
    for (const std::string& name : names) {
        // The search goes by the stored name, not the visible text. Names "Rock", "Rock", "Jazz"
        // give two entries.
        if (box->findData(qs(name)) < 0) box->addItem(shown_name(name), qs(name));
    }
    // A reference to something removed gets an entry of its own, worded by `missing`, so that the
    // box can show it and the setup keeps it until the user picks another.
    if (!current.empty() && box->findData(qs(current)) < 0)
        box->addItem(fill(missing, {qs(current)}), qs(current));
    // An empty `current` that matches no entry gives index -1, which leaves the box with nothing
    // selected.
    box->setCurrentIndex(box->findData(qs(current)));
}

// Reads the entry's data, because the visible text may carry an addition such as "(no such
// category)". With nothing selected the data is invalid and converts to an empty string.
std::string chosen_name(const QComboBox* box) {
    return box->currentData().toString().toStdString();
}

// Keeps the items' order and any duplicates; fill_names drops the repeats.
template <typename Item>
std::vector<std::string> names_of(const std::vector<Item>& items) {
    std::vector<std::string> names;
    for (const Item& item : items) names.push_back(item.name);
    return names;
}

// Marks a scope in which the program, not the user, changes the controls. Handlers test the flag
// and return at once while it is set. The destructor puts it back on every way out of the scope,
// early returns included.
class Filling {
  public:
    // The members are initialised before the body runs, so `_was` holds the flag's earlier value.
    // Restoring that value instead of clearing the flag lets scopes nest: an inner one ending
    // doesn't switch the handlers back on for the outer one.
    explicit Filling(bool& flag) : _flag(flag), _was(flag) { _flag = true; }
    ~Filling() { _flag = _was; }
    Filling(const Filling&) = delete;
    Filling& operator=(const Filling&) = delete;

  private:
    bool& _flag;
    bool _was;
};

// The widgets of one page, created in the order Tab visits them.
struct Page {
    // Starts without a parent and is adopted by the tab widget in addTab. Page itself owns nothing
    // and may go out of scope as soon as the page is built.
    QWidget* widget;
    QVBoxLayout* layout;

    // The layout is constructed on `widget`, so `widget` has to stay declared first: members are
    // initialised in the order of their declaration, not in that of this list.
    Page() : widget(new QWidget), layout(new QVBoxLayout(widget)) {}

    QListWidget* list(const char* label, const char* name) const {
        auto* caption = new QLabel(QString::fromUtf8(label), widget);
        auto* list = new QListWidget(widget);
        list->setObjectName(QString::fromUtf8(name));
        list->setAccessibleName(plain(label));
        // As the caption's buddy, the list takes the focus when the caption's mnemonic is pressed.
        caption->setBuddy(list);
        layout->addWidget(caption);
        layout->addWidget(list, 1);
        return list;
    }

    // Works for any control type that can be constructed from a parent widget alone. The calls
    // decide the Tab order, since the controls are chained as they are created, so a field
    // inserted between two calls also lands between them for the keyboard.
    template <typename W>
    W* field(QFormLayout* form, const char* label, const char* name) const {
        auto* caption = new QLabel(QString::fromUtf8(label), widget);
        auto* control = new W(widget);
        control->setObjectName(QString::fromUtf8(name));
        control->setAccessibleName(plain(label));
        caption->setBuddy(control);
        form->addRow(caption, control);
        return control;
    }

    QFormLayout* form() const {
        auto* form = new QFormLayout;
        layout->addLayout(form);
        return form;
    }

    QPushButton* button(QHBoxLayout* row, const char* text, const char* name,
                        std::function<void()> action) const {
        auto* button = new QPushButton(QString::fromUtf8(text), widget);
        button->setObjectName(QString::fromUtf8(name));
        button->setAccessibleName(plain(text));
        // The page widget is the connection's context object, so the connection ends with the page
        // and the action can't be called after it.
        QObject::connect(button, &QPushButton::clicked, widget, std::move(action));
        row->addWidget(button);
        return button;
    }

    QHBoxLayout* row() const {
        auto* row = new QHBoxLayout;
        layout->addLayout(row);
        return row;
    }
};

// Returns the box so that creation and range fit in one expression. The range has to be set before
// a value is, because a QSpinBox starts with 0 to 99 and would cut 1440 down to 99.
QSpinBox* spin(QSpinBox* box, int low, int high) {
    box->setRange(low, high);
    return box;
}

// The shortcut acts while `widget` itself has the focus, not elsewhere in the window. This lets
// the clocks and the steps, on the same page, both use Delete, and leaves Delete in a text field
// to the text.
void on_key(QWidget* widget, QKeySequence keys, std::function<void()> action) {
    auto* shortcut = new QShortcut(keys, widget);
    shortcut->setContext(Qt::WidgetShortcut);
    QObject::connect(shortcut, &QShortcut::activated, widget, std::move(action));
}

}  // namespace

// `setup` is copied, so the caller's object stays as it was whatever is edited here. The pages are
// built first, as the fill methods need their widgets.
AutomationDialog::AutomationDialog(const AutomationSetup& setup, Announcer& announcer,
                                   QWidget* parent)
    : QDialog(parent), _setup(setup), _announcer(announcer) {
    setWindowTitle(QStringLiteral("Automation"));
    resize(640, 560);

    _tabs = new QTabWidget(this);
    _tabs->setObjectName(QStringLiteral("automation_tabs"));
    // As in the settings: the bar and the pages take the focus, not the frame around them.
    _tabs->setFocusPolicy(Qt::NoFocus);
    _tabs->tabBar()->setFocusPolicy(Qt::TabFocus);
    _tabs->addTab(_categories_page(), QStringLiteral("Categories"));
    _tabs->addTab(_clocks_page(), QStringLiteral("Clocks"));
    _tabs->addTab(_hours_page(), QStringLiteral("Hours"));
    // Has to come after the clocks page: building the rules calls _categories_changed, which uses
    // the step list and the step's category box created there.
    _tabs->addTab(_rules_page(), QStringLiteral("Rules"));
    // The tool buttons inside the tab bar are its scroll arrows; without this they could take the
    // focus between the tabs and the page.
    for (auto* arrow : _tabs->tabBar()->findChildren<QToolButton*>())
        arrow->setFocusPolicy(Qt::NoFocus);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("buttons"));
    // The event filter catches Enter in the widgets registered in `_enter_goes_to`. The rules page
    // registers none, so Enter there can still press OK.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(_tabs, 1);
    layout->addWidget(buttons);

    // Runs after the pages have registered their pairs; a widget added to `_enter_goes_to` later
    // would not be watched.
    for (QObject* watched : _enter_goes_to.keys()) watched->installEventFilter(this);

    // Selects the first row of each list. For an empty list the 0 turns into -1, and the fields
    // show defaults and are disabled. _fill_clocks fills the steps of the selected clock as well.
    _fill_categories(0);
    _fill_clocks(0);
    _fill_hours(0);
    _categories->setFocus();
}

QWidget* AutomationDialog::_categories_page() {
    Page page;
    _categories = page.list("&Categories:", "categories");
    QFormLayout* form = page.form();
    _category_name = page.field<QLineEdit>(form, "&Name:", "category_name");
    _category_kind = page.field<QComboBox>(form, "&Kind:", "category_kind");
    for (const char* label : CATEGORY_KIND_LABELS) _category_kind->addItem(qs(label));
    _category_value = page.field<QLineEdit>(form, "&Value:", "category_value");
    _category_value->setPlaceholderText(QStringLiteral("The folder, tag value or playlist file"));
    QHBoxLayout* row = page.row();
    page.button(row, "&Add", "add_category_button", [this] { _add_category(); });
    _remove_category_button =
        page.button(row, "&Remove", "remove_category_button", [this] { _remove_category(); });
    row->addStretch(1);

    connect(_categories, &QListWidget::currentRowChanged, this, [this] {
        if (!_filling) _load_category();
    });
    // Runs on each keystroke, so references follow the name letter by letter. The old name is
    // saved before it is overwritten, since the references are found by it. Changing "Rock" to
    // "Rocks" turns a step's "Rock" into "Rocks"; if a second category is also called "Rock", the
    // step is left alone.
    connect(_category_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int i = _category();
        if (_filling || i < 0) return;
        auto& categories = _setup.categories;
        const std::string old = categories[i].name;
        const std::string now = text.toStdString();
        categories[i].name = now;
        if (sole_holder(categories, i, old)) {
            for (HourClock& clock : _setup.clocks) {
                for (ClockStep& step : clock.steps) {
                    if (step.category == old) step.category = now;
                }
            }
            if (_setup.rules.jingle_category == old) _setup.rules.jingle_category = now;
        }
        set_row(_categories->item(i), category_row(categories[i]));
        // The step rows and two combo boxes on other pages show category names and would otherwise
        // keep the old one.
        _categories_changed();
    });
    // The index is -1 when the box has no selection, and that must not be used to read
    // CATEGORY_KINDS.
    connect(_category_kind, &QComboBox::currentIndexChanged, this, [this](int kind) {
        const int i = _category();
        if (_filling || i < 0 || kind < 0) return;
        _setup.categories[i].kind = CATEGORY_KINDS[kind];
        set_row(_categories->item(i), category_row(_setup.categories[i]));
    });
    connect(_category_value, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int i = _category();
        if (_filling || i < 0) return;
        _setup.categories[i].value = text.toStdString();
        set_row(_categories->item(i), category_row(_setup.categories[i]));
    });
    on_key(_categories, QKeySequence::Delete, [this] { _remove_category(); });
    // Enter in the list moves to the first field, and Enter in a field returns to the list, so a
    // row can be edited without tabbing back.
    _enter_goes_to.insert(_categories, _category_name);
    for (QWidget* field :
         {static_cast<QWidget*>(_category_name), static_cast<QWidget*>(_category_kind),
          static_cast<QWidget*>(_category_value)})
        _enter_goes_to.insert(field, _categories);
    return page.widget;
}

// Builds two dependent lists: the steps shown are those of the selected clock, so a change of
// clock reloads the step list and, through it, the step's fields.
QWidget* AutomationDialog::_clocks_page() {
    Page page;
    _clocks = page.list("C&locks:", "clocks");
    QFormLayout* clock_form = page.form();
    _clock_name = page.field<QLineEdit>(clock_form, "&Name:", "clock_name");
    QHBoxLayout* clock_row_buttons = page.row();
    page.button(clock_row_buttons, "&Add Clock", "add_clock_button", [this] { _add_clock(); });
    _remove_clock_button = page.button(clock_row_buttons, "Remove Cl&ock", "remove_clock_button",
                                       [this] { _remove_clock(); });
    clock_row_buttons->addStretch(1);

    _steps = page.list("&Steps:", "steps");
    // A station has a few clocks and many steps in each: the steps get the room.
    page.layout->setStretchFactor(_clocks, 1);
    page.layout->setStretchFactor(_steps, 3);
    QFormLayout* step_form = page.form();
    _step_kind = page.field<QComboBox>(step_form, "&Kind:", "step_kind");
    for (const char* label : STEP_KIND_LABELS) _step_kind->addItem(qs(label));
    _step_category = page.field<QComboBox>(step_form, "Ca&tegory:", "step_category");
    _step_carts = page.field<QLineEdit>(step_form, "Ca&rts:", "step_carts");
    _step_carts->setPlaceholderText(QStringLiteral("Slot keys, such as Q W E"));
    _step_minute = spin(page.field<QSpinBox>(step_form, "&Minute:", "step_minute"), 0, 59);
    QHBoxLayout* step_buttons = page.row();
    _add_step_button =
        page.button(step_buttons, "Add Ste&p", "add_step_button", [this] { _add_step(); });
    _remove_step_button =
        page.button(step_buttons, "R&emove Step", "remove_step_button", [this] { _remove_step(); });
    _move_up_button =
        page.button(step_buttons, "Move &Up", "move_up_button", [this] { _move_step(-1); });
    _move_down_button =
        page.button(step_buttons, "Move &Down", "move_down_button", [this] { _move_step(+1); });
    step_buttons->addStretch(1);

    connect(_clocks, &QListWidget::currentRowChanged, this, [this] {
        if (!_filling) _load_clock();
    });
    // Follows the same scheme as a category's rename, with the hours' rows as the references. The
    // old name has to be read before the new one is stored.
    connect(_clock_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int i = _clock();
        if (_filling || i < 0) return;
        const std::string old = _setup.clocks[i].name;
        const std::string now = text.toStdString();
        _setup.clocks[i].name = now;
        if (sole_holder(_setup.clocks, i, old)) {
            for (ClockHours& row : _setup.hours) {
                if (row.clock == old) row.clock = now;
            }
        }
        _retext_clock(i);
        _clocks_changed();
    });
    connect(_steps, &QListWidget::currentRowChanged, this, [this] {
        if (!_filling) _load_step();
    });
    connect(_step_kind, &QComboBox::currentIndexChanged, this, [this](int kind) {
        ClockStep* step = _selected_step();
        if (_filling || !step || kind < 0) return;
        step->kind = STEP_KINDS[kind];
        // The step keeps only what its kind uses; the disabled fields still hold the rest, so
        // passing through the kinds with the arrow keys loses nothing.
        const bool from_category = step->kind == StepKind::song || step->kind == StepKind::jingle;
        // A step that turns into a song or jingle while no category is selected gets the first
        // one. The guard keeps the category box's handler from running halfway through the change;
        // the category is stored just below instead.
        if (from_category && _step_category->currentIndex() < 0 && _step_category->count() > 0) {
            Filling filling(_filling);
            _step_category->setCurrentIndex(0);
        }
        // Rebuilds the three kind-dependent values from the fields. Turning a song from "Rock"
        // into a cart empties its category and reads the carts field; turning it back takes "Rock"
        // from the box again, which was disabled but not cleared.
        step->category = from_category ? chosen_name(_step_category) : std::string();
        step->carts = step->kind == StepKind::cart ? parse_carts(_step_carts->text())
                                                   : std::vector<std::string>();
        step->minute = step->kind == StepKind::post ? _step_minute->value() : 0;
        _enable_step_fields();
        _retext_step(_step());
    });
    // The box is enabled for songs and jingles alone, and the program's own changes to it run
    // under a Filling, so no other kind of step receives a category here.
    connect(_step_category, &QComboBox::currentIndexChanged, this, [this] {
        ClockStep* step = _selected_step();
        if (_filling || !step) return;
        step->category = chosen_name(_step_category);
        _retext_step(_step());
    });
    // Parses the text anew on each keystroke but doesn't write the result back into the field, so
    // the typing and the cursor aren't disturbed.
    connect(_step_carts, &QLineEdit::textEdited, this, [this](const QString& text) {
        ClockStep* step = _selected_step();
        if (_filling || !step) return;
        step->carts = parse_carts(text);
        _retext_step(_step());
    });
    connect(_step_minute, &QSpinBox::valueChanged, this, [this](int minute) {
        ClockStep* step = _selected_step();
        if (_filling || !step) return;
        step->minute = minute;
        _retext_step(_step());
    });
    on_key(_clocks, QKeySequence::Delete, [this] { _remove_clock(); });
    on_key(_steps, QKeySequence::Delete, [this] { _remove_step(); });
    on_key(_steps, QKeySequence(Qt::ALT | Qt::Key_Up), [this] { _move_step(-1); });
    on_key(_steps, QKeySequence(Qt::ALT | Qt::Key_Down), [this] { _move_step(+1); });
    _enter_goes_to.insert(_clocks, _clock_name);
    _enter_goes_to.insert(_clock_name, _clocks);
    _enter_goes_to.insert(_steps, _step_kind);
    for (QWidget* field : {static_cast<QWidget*>(_step_kind), static_cast<QWidget*>(_step_category),
                           static_cast<QWidget*>(_step_carts), static_cast<QWidget*>(_step_minute)})
        _enter_goes_to.insert(field, _steps);
    return page.widget;
}

QWidget* AutomationDialog::_hours_page() {
    Page page;
    auto* note = new QLabel(
        QStringLiteral("Hours no row names play the first clock. A later row wins."), page.widget);
    note->setObjectName(QStringLiteral("hours_note"));
    note->setWordWrap(true);
    page.layout->addWidget(note);
    _hours = page.list("&Hours:", "hours");
    // The note is a plain label that can't take the focus, so its text is also attached to the
    // list, where a screen reader can offer it.
    _hours->setAccessibleDescription(note->text());
    QHBoxLayout* days = page.row();
    for (int d = 0; d < 7; ++d) {
        _days[d] = new QCheckBox(QString::fromUtf8(DAY_LABELS[d]), page.widget);
        _days[d]->setObjectName(QString::fromUtf8(DAY_OBJECTS[d]));
        _days[d]->setAccessibleName(plain(DAY_LABELS[d]));
        days->addWidget(_days[d]);
        // One change rebuilds the whole list of days from the seven boxes. The days therefore end
        // up ascending and without repeats: Monday, Wednesday and Friday give {0, 2, 4}.
        connect(_days[d], &QCheckBox::toggled, this, [this] {
            const int i = _hours_row();
            if (_filling || i < 0) return;
            std::vector<int>& chosen = _setup.hours[i].days;
            chosen.clear();
            for (int k = 0; k < 7; ++k) {
                if (_days[k]->isChecked()) chosen.push_back(k);
            }
            _retext_hours(i);
        });
    }
    days->addStretch(1);
    QFormLayout* form = page.form();
    _from = spin(page.field<QSpinBox>(form, "F&rom (hour):", "hours_from"), 0, 24);
    _to = spin(page.field<QSpinBox>(form, "T&o (hour):", "hours_to"), 0, 24);
    _hours_clock = page.field<QComboBox>(form, "&Clock:", "hours_clock");
    QHBoxLayout* row = page.row();
    page.button(row, "A&dd", "add_hours_button", [this] { _add_hours(); });
    _remove_hours_button =
        page.button(row, "R&emove", "remove_hours_button", [this] { _remove_hours(); });
    row->addStretch(1);

    connect(_hours, &QListWidget::currentRowChanged, this, [this] {
        if (!_filling) _load_hours();
    });
    for (QSpinBox* box : {_from, _to}) {
        // One handler serves both boxes and tells them apart by the captured pointer. `box` is
        // captured by value because the loop variable no longer exists when the signal arrives.
        connect(box, &QSpinBox::valueChanged, this, [this, box](int hour) {
            const int i = _hours_row();
            if (_filling || i < 0) return;
            (box == _from ? _setup.hours[i].from : _setup.hours[i].to) = hour;
            _retext_hours(i);
        });
    }
    connect(_hours_clock, &QComboBox::currentIndexChanged, this, [this] {
        const int i = _hours_row();
        if (_filling || i < 0) return;
        _setup.hours[i].clock = chosen_name(_hours_clock);
        _retext_hours(i);
    });
    on_key(_hours, QKeySequence::Delete, [this] { _remove_hours(); });
    _enter_goes_to.insert(_hours, _days[0]);
    for (QCheckBox* day : _days) _enter_goes_to.insert(day, _hours);
    for (QWidget* field : {static_cast<QWidget*>(_from), static_cast<QWidget*>(_to),
                           static_cast<QWidget*>(_hours_clock)})
        _enter_goes_to.insert(field, _hours);
    return page.widget;
}

// Has no list and no selection: the number boxes are tied straight to the rules in `_setup`, so
// there is nothing to load again later except the jingle category's names.
QWidget* AutomationDialog::_rules_page() {
    Page page;
    QFormLayout* form = page.form();
    AutomationRules& rules = _setup.rules;
    // Connects one box to one integer of the rules. The handler keeps a reference to that integer,
    // which is valid because `_setup` is a member and lives as long as the dialog.
    const auto number = [&](const char* label, const char* name, int high, int& value) {
        QSpinBox* box = spin(page.field<QSpinBox>(form, label, name), 0, high);
        // Set before the connection exists, so showing a value doesn't change it. An artist
        // separation of 2000 would appear as 1440, the top of the range, while the setup keeps
        // 2000 until the box is edited.
        box->setValue(value);
        connect(box, &QSpinBox::valueChanged, this, [&value](int now) { value = now; });
        return box;
    };
    _jingle_every = number("Jingle &every (songs):", "rule_jingle_every", 100, rules.jingle_every);
    // A spin box shows this text in place of its minimum, here 0.
    _jingle_every->setSpecialValueText(QStringLiteral("Off"));
    // Created between the number boxes for its place in the Tab order; its entries come from
    // _categories_changed further down.
    _jingle_category = page.field<QComboBox>(form, "Jingle &category:", "rule_jingle_category");
    _artist_separation = number("&Artist separation (minutes):", "rule_artist_separation", 1440,
                                rules.artist_separation_minutes);
    _title_repeat =
        number("&Title repeat (hours):", "rule_title_repeat", 168, rules.title_repeat_hours);
    _cart_repeat =
        number("Ca&rt repeat (minutes):", "rule_cart_repeat", 1440, rules.cart_repeat_minutes);
    page.layout->addStretch(1);
    // Filled before any signal is connected: the rules stay as given until the performer edits.
    _categories_changed();
    connect(_jingle_category, &QComboBox::currentIndexChanged, this, [this] {
        if (!_filling) _setup.rules.jingle_category = chosen_name(_jingle_category);
    });
    return page.widget;
}

// Carries out the moves in `_enter_goes_to` before the watched widget or the dialog sees the key.
// Other keys, and Enter together with Shift, Ctrl or Alt, go on to the base class.
bool AutomationDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Enter on the numeric keypad comes with the keypad modifier, which would otherwise make
        // it count as a combination.
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (enter && modifiers == Qt::NoModifier) {
            if (QWidget* target = _enter_goes_to.value(watched)) {
                // Enter is consumed even when the target is disabled. In an empty categories list
                // the name field is disabled, so nothing happens; passing the key on could press
                // OK and close the dialog.
                if (target->isEnabled()) target->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- selection ----

namespace {

// Gives the list's current row if it also exists in the data, else -1. The two can differ for a
// moment: with the last of three items erased and the list not yet rebuilt, row 2 is checked
// against size 2 and gives -1.
int valid_row(const QListWidget* list, std::size_t size) {
    const int row = list->currentRow();
    return row >= 0 && static_cast<std::size_t>(row) < size ? row : -1;
}

// Finds the row to select after a rebuild. Removing row 2 of three leaves two items, so 2 becomes
// 1. The empty case is answered first because std::clamp requires its lower bound not to exceed
// the upper one, and 0 to -1 would break that.
int clamp_row(int row, std::size_t size) {
    return size == 0 ? -1 : std::clamp(row, 0, static_cast<int>(size) - 1);
}

}  // namespace

int AutomationDialog::_category() const {
    return valid_row(_categories, _setup.categories.size());
}

int AutomationDialog::_clock() const {
    return valid_row(_clocks, _setup.clocks.size());
}

// A step's row means something only together with a clock, so without a selected clock there is no
// selected step either.
int AutomationDialog::_step() const {
    const int clock = _clock();
    return clock < 0 ? -1 : valid_row(_steps, _setup.clocks[clock].steps.size());
}

int AutomationDialog::_hours_row() const {
    return valid_row(_hours, _setup.hours.size());
}

// The pointer leads into a vector and is valid until that clock's steps or the clocks are added to
// or removed from. Handlers fetch it afresh on each signal and don't store it.
ClockStep* AutomationDialog::_selected_step() {
    const int step = _step();
    return step < 0 ? nullptr : &_setup.clocks[_clock()].steps[step];
}

// ---- filling the controls ----

void AutomationDialog::_fill_categories(int current) {
    {
        // Clearing the list and adding rows can move the current row; without the guard the fields
        // would be loaded from a half-built list.
        Filling filling(_filling);
        _categories->clear();
        for (const AutomationCategory& c : _setup.categories) add_row(_categories, category_row(c));
        _categories->setCurrentRow(clamp_row(current, _setup.categories.size()));
    }
    // Called directly, after the guard has ended, because the row signals were ignored during the
    // rebuild.
    _load_category();
}

void AutomationDialog::_load_category() {
    Filling filling(_filling);
    const int i = _category();
    // With no selection a default category stands in, so the fields don't go on showing the one
    // that was removed.
    const AutomationCategory shown = i < 0 ? AutomationCategory{} : _setup.categories[i];
    _category_name->setText(qs(shown.name));
    _category_kind->setCurrentIndex(index_of(shown.kind, CATEGORY_KINDS));
    _category_value->setText(qs(shown.value));
    for (QWidget* w :
         {static_cast<QWidget*>(_category_name), static_cast<QWidget*>(_category_kind),
          static_cast<QWidget*>(_category_value), static_cast<QWidget*>(_remove_category_button)})
        w->setEnabled(i >= 0);
}

void AutomationDialog::_fill_clocks(int current) {
    {
        Filling filling(_filling);
        _clocks->clear();
        for (const HourClock& c : _setup.clocks) add_row(_clocks, clock_row(c));
        _clocks->setCurrentRow(clamp_row(current, _setup.clocks.size()));
    }
    _load_clock();
}

// The guard covers the clock's own controls and ends before the steps are filled. Selecting
// another clock selects its first step, not the row number used in the previous clock.
void AutomationDialog::_load_clock() {
    {
        Filling filling(_filling);
        const int i = _clock();
        _clock_name->setText(i < 0 ? QString() : qs(_setup.clocks[i].name));
        _clock_name->setEnabled(i >= 0);
        _remove_clock_button->setEnabled(i >= 0);
        _add_step_button->setEnabled(i >= 0);
    }
    _fill_steps(0);
}

void AutomationDialog::_fill_steps(int current) {
    {
        Filling filling(_filling);
        _steps->clear();
        const int clock = _clock();
        const std::size_t size = clock < 0 ? 0 : _setup.clocks[clock].steps.size();
        // The rows are first added empty because _retext_step ignores a row that the list doesn't
        // have yet.
        for (std::size_t i = 0; i < size; ++i) add_row(_steps, QString());
        for (std::size_t i = 0; i < size; ++i) _retext_step(static_cast<int>(i));
        _steps->setCurrentRow(clamp_row(current, size));
    }
    _load_step();
}

void AutomationDialog::_load_step() {
    Filling filling(_filling);
    const ClockStep* step = _selected_step();
    const ClockStep shown = step ? *step : ClockStep{};
    _step_kind->setCurrentIndex(index_of(shown.kind, STEP_KINDS));
    // Refilled on each load, because the extra entry for a missing category belongs to one step
    // and must not remain for the next.
    fill_names(_step_category, names_of(_setup.categories), shown.category, QString(),
               "{0} (no such category)");
    _step_carts->setText(carts_field(shown.carts));
    _step_minute->setValue(shown.minute);
    _enable_step_fields();
}

// Enables the fields that the step's kind uses. Without a step the kind counts as `stop`, which
// uses none of them. Move Up and Move Down stay enabled on the first and last step, where
// _move_step announces that there is no further to go.
void AutomationDialog::_enable_step_fields() {
    const ClockStep* step = _selected_step();
    const bool any = step != nullptr;
    const StepKind kind = any ? step->kind : StepKind::stop;
    _step_kind->setEnabled(any);
    _step_category->setEnabled(any && (kind == StepKind::song || kind == StepKind::jingle));
    _step_carts->setEnabled(any && kind == StepKind::cart);
    _step_minute->setEnabled(any && kind == StepKind::post);
    for (QPushButton* b : {_remove_step_button, _move_up_button, _move_down_button})
        b->setEnabled(any);
}

void AutomationDialog::_fill_hours(int current) {
    {
        Filling filling(_filling);
        _hours->clear();
        for (std::size_t i = 0; i < _setup.hours.size(); ++i) add_row(_hours, QString());
        for (std::size_t i = 0; i < _setup.hours.size(); ++i) _retext_hours(static_cast<int>(i));
        _hours->setCurrentRow(clamp_row(current, _setup.hours.size()));
    }
    _load_hours();
}

// Sets the boxes one after another, each of which emits a signal. Without the guard the first day
// changed would make the handler rebuild the row's days from boxes still showing the previous row.
void AutomationDialog::_load_hours() {
    Filling filling(_filling);
    const int i = _hours_row();
    const ClockHours shown = i < 0 ? ClockHours{} : _setup.hours[i];
    for (int d = 0; d < 7; ++d) {
        _days[d]->setChecked(std::find(shown.days.begin(), shown.days.end(), d) !=
                             shown.days.end());
        _days[d]->setEnabled(i >= 0);
    }
    _from->setValue(shown.from);
    _to->setValue(shown.to);
    fill_names(_hours_clock, names_of(_setup.clocks), shown.clock, QString(),
               "{0} (no such clock)");
    for (QWidget* w :
         {static_cast<QWidget*>(_from), static_cast<QWidget*>(_to),
          static_cast<QWidget*>(_hours_clock), static_cast<QWidget*>(_remove_hours_button)})
        w->setEnabled(i >= 0);
}

// Called after a category was added, removed or renamed, and once while the rules page is built,
// when the step list is still empty. A removed category isn't taken out of the steps or rules: a
// step that used "Rock" keeps the name and its box shows "Rock (no such category)".
void AutomationDialog::_categories_changed() {
    Filling filling(_filling);
    for (int i = 0; i < _steps->count(); ++i) _retext_step(i);
    const ClockStep* step = _selected_step();
    fill_names(_step_category, names_of(_setup.categories), step ? step->category : std::string(),
               QString(), "{0} (no such category)");
    fill_names(_jingle_category, names_of(_setup.categories), _setup.rules.jingle_category,
               QStringLiteral("(none)"), "{0} (no such category)");
}

// The counterpart for clocks. The hours rows are rewritten because their text is made from the
// clocks too, and the clock box is refilled around the selected row's own clock.
void AutomationDialog::_clocks_changed() {
    Filling filling(_filling);
    for (int i = 0; i < _hours->count(); ++i) _retext_hours(i);
    const int row = _hours_row();
    fill_names(_hours_clock, names_of(_setup.clocks),
               row < 0 ? std::string() : _setup.hours[row].clock, QString(), "{0} (no such clock)");
}

// Numbers the row from 1, so row 0 begins with "1. ". The row is checked against the list, not the
// vector, so the list must already match the selected clock's steps when this is called.
void AutomationDialog::_retext_step(int row) {
    const int clock = _clock();
    if (clock < 0 || row < 0 || row >= _steps->count()) return;
    const ClockStep& step = _setup.clocks[clock].steps[row];
    set_row(_steps->item(row),
            fill("{0}. {1}", {QString::number(row + 1), step_text(step, _setup)}));
}

void AutomationDialog::_retext_clock(int row) {
    if (row >= 0 && row < _clocks->count())
        set_row(_clocks->item(row), clock_row(_setup.clocks[row]));
}

void AutomationDialog::_retext_hours(int row) {
    if (row >= 0 && row < _hours->count())
        set_row(_hours->item(row), hours_row(_setup.hours[row], _setup));
}

// ---- adding, removing, moving ----

void AutomationDialog::_add_category() {
    AutomationCategory added;
    added.name = unique_name(_setup.categories, "New category");
    _setup.categories.push_back(std::move(added));
    _fill_categories(static_cast<int>(_setup.categories.size()) - 1);
    _categories_changed();
    _category_name->setFocus(Qt::TabFocusReason);
    _category_name->selectAll();
    _announcer.announce(QStringLiteral("Category added."));
}

void AutomationDialog::_remove_category() {
    const int i = _category();
    if (i < 0) return;
    _setup.categories.erase(_setup.categories.begin() + i);
    // The focus goes to the list before the refill. If this was the last category, the refill
    // disables the Remove button, and a focused button being disabled would send the focus on to
    // some other widget.
    _categories->setFocus(Qt::OtherFocusReason);
    // The same row number now belongs to the category that followed the removed one, or is clamped
    // to the new last row.
    _fill_categories(i);
    _categories_changed();
    _announcer.announce(QStringLiteral("Category removed."));
}

// Starts with no steps. Refilling the clocks also empties the step list, and _clocks_changed then
// offers the new clock to the hours.
void AutomationDialog::_add_clock() {
    _setup.clocks.push_back({unique_name(_setup.clocks, "New clock"), {}});
    _fill_clocks(static_cast<int>(_setup.clocks.size()) - 1);
    _clocks_changed();
    _clock_name->setFocus(Qt::TabFocusReason);
    _clock_name->selectAll();
    _announcer.announce(QStringLiteral("Clock added."));
}

void AutomationDialog::_remove_clock() {
    const int i = _clock();
    if (i < 0) return;
    // The hours that play this clock keep its name, and _clocks_changed marks it as missing in
    // their box. The rows aren't deleted.
    _setup.clocks.erase(_setup.clocks.begin() + i);
    _clocks->setFocus(Qt::OtherFocusReason);
    _fill_clocks(i);
    _clocks_changed();
    _announcer.announce(QStringLiteral("Clock removed."));
}

void AutomationDialog::_add_step() {
    const int clock = _clock();
    if (clock < 0) return;
    std::vector<ClockStep>& steps = _setup.clocks[clock].steps;
    const int selected = _step();
    // Inserts after the selected step, or at the end when none is selected: with row 1 selected
    // the new step becomes row 2.
    const int at = selected < 0 ? static_cast<int>(steps.size()) : selected + 1;
    ClockStep added;
    if (!_setup.categories.empty()) added.category = _setup.categories.front().name;
    // The wording is taken before the step is moved into the vector, because a moved-from step can
    // no longer be relied on to hold its category.
    const QString said = lower_first(step_text(added, _setup));
    steps.insert(steps.begin() + at, std::move(added));
    _retext_clock(clock);
    // Rebuilds the list instead of inserting one row, since the numbers of the steps after it
    // change too.
    _fill_steps(at);
    _step_kind->setFocus(Qt::TabFocusReason);
    _announcer.announce(fill("Step added: {0}.", {said}));
}

// A valid step implies a valid clock, so testing `i` is enough before `clock` is used as an index.
void AutomationDialog::_remove_step() {
    const int clock = _clock();
    const int i = _step();
    if (i < 0) return;
    std::vector<ClockStep>& steps = _setup.clocks[clock].steps;
    steps.erase(steps.begin() + i);
    _retext_clock(clock);
    _steps->setFocus(Qt::OtherFocusReason);
    _fill_steps(i);
    _announcer.announce(QStringLiteral("Step removed."));
}

// `by` is -1 or +1. With row 2 selected, -1 swaps it with row 1 and announces "Moved to 2.",
// counting from 1 as the rows do. At either end nothing changes and the announcement says so.
void AutomationDialog::_move_step(int by) {
    const int i = _step();
    if (i < 0) return;
    std::vector<ClockStep>& steps = _setup.clocks[_clock()].steps;
    const int to = i + by;
    if (to < 0 || to >= static_cast<int>(steps.size())) {
        _announcer.announce(by < 0 ? QStringLiteral("Already first.")
                                   : QStringLiteral("Already last."));
        return;
    }
    std::swap(steps[i], steps[to]);
    // Selects the target row, so the selection stays with the moved step and repeated presses
    // carry the same one further.
    _fill_steps(to);
    _announcer.announce(fill("Moved to {0}.", {QString::number(to + 1)}));
}

// The new row covers all seven days and plays the first clock, or names none if there are no
// clocks. It is added last and so, by the rule shown on the page, wins over earlier rows for the
// hours they share.
void AutomationDialog::_add_hours() {
    ClockHours added;
    added.days = {0, 1, 2, 3, 4, 5, 6};
    if (!_setup.clocks.empty()) added.clock = _setup.clocks.front().name;
    _setup.hours.push_back(std::move(added));
    _fill_hours(static_cast<int>(_setup.hours.size()) - 1);
    _days[0]->setFocus(Qt::TabFocusReason);
    _announcer.announce(QStringLiteral("Row added."));
}

// Nothing refers to an hours row by name, so no other list or combo box has to be refreshed after
// the removal.
void AutomationDialog::_remove_hours() {
    const int i = _hours_row();
    if (i < 0) return;
    _setup.hours.erase(_setup.hours.begin() + i);
    _hours->setFocus(Qt::OtherFocusReason);
    _fill_hours(i);
    _announcer.announce(QStringLiteral("Row removed."));
}

}  // namespace quorvel
