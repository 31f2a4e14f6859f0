#pragma once
// Automation: the whole automation setup on four pages, by keys. Categories (name, kind, value),
// clocks and their steps, the hours each clock plays and the rules. Every list row says all its
// item holds, so a screen reader reading the row is enough; adds, removes and moves are said.
// The dialog edits its own copy; the caller reads `result()` after it was accepted. Renaming a
// category or a clock takes the steps, hours rows and rules that named it along. UI thread only.
#include <QDialog>
#include <QHash>
#include <array>

#include "core/automation/automation_setup.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace quorvel {

class Announcer;

class AutomationDialog : public QDialog {
    Q_OBJECT
  public:
    AutomationDialog(const AutomationSetup& setup, Announcer& announcer, QWidget* parent = nullptr);

    // What the controls hold now. (It hides QDialog::result(); exec() gives the accept code.)
    AutomationSetup result() const { return _setup; }

    QTabWidget* tabs() const { return _tabs; }
    QListWidget* category_list() const { return _categories; }
    QListWidget* clock_list() const { return _clocks; }
    QListWidget* step_list() const { return _steps; }
    QListWidget* hours_list() const { return _hours; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* _categories_page();
    QWidget* _clocks_page();
    QWidget* _hours_page();
    QWidget* _rules_page();

    // The selected item's index, or -1.
    int _category() const;
    int _clock() const;
    int _step() const;
    int _hours_row() const;
    ClockStep* _selected_step();

    void _fill_categories(int current);
    void _fill_clocks(int current);
    void _fill_steps(int current);
    void _fill_hours(int current);
    void _load_category();
    void _load_clock();
    void _load_step();
    void _load_hours();
    void _enable_step_fields();
    // After the category or clock names changed: the rows and choices that show them.
    void _categories_changed();
    void _clocks_changed();
    void _retext_step(int row);
    void _retext_clock(int row);
    void _retext_hours(int row);

    void _add_category();
    void _remove_category();
    void _add_clock();
    void _remove_clock();
    void _add_step();
    void _remove_step();
    void _move_step(int by);
    void _add_hours();
    void _remove_hours();

    AutomationSetup _setup;
    Announcer& _announcer;
    // Set while controls are filled from the setup: what they report then is not an edit.
    bool _filling = false;
    // Enter in a list goes to its fields and Enter in a field back to its list, never to OK.
    QHash<QObject*, QWidget*> _enter_goes_to;

    // All owned by the dialog.
    QTabWidget* _tabs = nullptr;
    QListWidget* _categories = nullptr;
    QLineEdit* _category_name = nullptr;
    QComboBox* _category_kind = nullptr;
    QLineEdit* _category_value = nullptr;
    QPushButton* _remove_category_button = nullptr;
    QListWidget* _clocks = nullptr;
    QLineEdit* _clock_name = nullptr;
    QPushButton* _remove_clock_button = nullptr;
    QListWidget* _steps = nullptr;
    QComboBox* _step_kind = nullptr;
    QComboBox* _step_category = nullptr;
    QLineEdit* _step_carts = nullptr;
    QSpinBox* _step_minute = nullptr;
    QPushButton* _add_step_button = nullptr;
    QPushButton* _remove_step_button = nullptr;
    QPushButton* _move_up_button = nullptr;
    QPushButton* _move_down_button = nullptr;
    QListWidget* _hours = nullptr;
    std::array<QCheckBox*, 7> _days{};
    QSpinBox* _from = nullptr;
    QSpinBox* _to = nullptr;
    QComboBox* _hours_clock = nullptr;
    QPushButton* _remove_hours_button = nullptr;
    QSpinBox* _jingle_every = nullptr;
    QComboBox* _jingle_category = nullptr;
    QSpinBox* _artist_separation = nullptr;
    QSpinBox* _title_repeat = nullptr;
    QSpinBox* _cart_repeat = nullptr;
};

}  // namespace quorvel
