/*
 * Builds the wall of slot cells from SLOT_ROWS and keeps each cell's text, tooltip and
 * screen-reader name in step with what the slot holds. The constructor creates the cells once and
 * indexes them by label in `_cells`; later updates look a cell up there, or walk the whole map,
 * and end in SlotCell::update_slot. The panel owns the cells as its Qt children, so the map's
 * pointers stay valid while those children live. Key presses are left unhandled, and gaining focus
 * is reported to the host, which must outlive the panel.
 */
#include "sfx_panel.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "core/hotkeys.h"
#include "core/media_library.h"
#include "ui/panels/region_host.h"
#include "ui/sentence.h"

namespace quorvel {

SlotCell::SlotCell(std::string label, QWidget* parent) : QLabel(parent), _label(std::move(label)) {
    setAlignment(Qt::AlignCenter);
    setMinimumHeight(34);
    // Long names wrap inside the cell, so every column of the wall keeps the same width.
    setWordWrap(true);
    setStyleSheet(QStringLiteral(
        "QLabel { border: 2px solid #8a8a8a; border-radius: 4px; background-color: #1e1e1e; "
        "color: #e8e8e8; padding: 2px; }"));
    // Reads the member, since the parameter of the constructor has been moved from.
    setObjectName(QStringLiteral("slot_") + qs(_label));
    update_slot(std::nullopt);
}

void SlotCell::update_slot(const std::optional<QString>& name) {
    const QString key = qs(key_display(_label));
    // An empty name counts as no name, so both give the empty state.
    if (name && !name->isEmpty()) {
        setText(key + u'\n' + *name);
        setAccessibleName(fill("{0} \u2014 {1} \u2014 Assigned", {key, *name}));
        setToolTip(fill("{0} \u2014 {1}", {key, *name}));
    } else {
        setText(key + QStringLiteral("\nEmpty"));
        setAccessibleName(fill("{0} \u2014 Empty.", {key}));
        // Clears the tooltip left by an earlier assignment.
        setToolTip(QString());
    }
}

SfxPanel::SfxPanel(RegionHost& host, QWidget* parent) : QWidget(parent), _host(host) {
    setObjectName(QStringLiteral("sfx_panel"));
    setAccessibleName(QStringLiteral("Sound Effects window"));
    // A plain QWidget takes no focus from Tab or a click; without this policy neither would lead
    // to focusInEvent.
    setFocusPolicy(Qt::StrongFocus);

    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("SOUND EFFECTS"), this);
    title->setObjectName(QStringLiteral("panelTitle"));
    title->setAccessibleName(QStringLiteral("Sound Effects window"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto* hint =
        new QLabel(QStringLiteral("Press any slot key to play its sound. Alt+P adds media. "
                                  "Right Control stops all sound effects."),
                   this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    // Which bank the keys play; Page Up and Page Down change it.
    _bank = new QLabel(QStringLiteral("Bank 1"), this);
    _bank->setObjectName(QStringLiteral("bank"));
    layout->addWidget(_bank);

    auto* grid = new QGridLayout();
    int row = 0;
    for (const auto& keys : SLOT_ROWS) {
        int column = 0;
        for (std::string_view label : keys) {
            auto* cell = new SlotCell(std::string(label), this);
            grid->addWidget(cell, row, column++);
            // Labels must be unique: emplace keeps the first cell for a label, and a second would
            // sit in the grid out of reach of updates.
            _cells.emplace(std::string(label), cell);
        }
        ++row;
    }
    // Equal stretch shares the width evenly; the first row's length decides how many columns get
    // it.
    for (int column = 0; column < static_cast<int>(SLOT_ROWS[0].size()); ++column) {
        grid->setColumnStretch(column, 1);
    }
    layout->addLayout(grid);
    // Takes up spare height below the grid.
    layout->addStretch(1);
}

void SfxPanel::show_bank(const QString& text) {
    _bank->setText(text);
}

void SfxPanel::update_slot(std::string_view label, const std::optional<QString>& name) {
    if (SlotCell* c = cell(label)) c->update_slot(name);
}

void SfxPanel::refresh_all(const Json& slot_map) {
    // Walks the cells rather than the slot map, so a slot whose path comes back empty is reset
    // instead of keeping its old name.
    for (auto& [label, cell] : _cells) {
        const std::string path = slot_path(slot_map, label);
        if (path.empty()) {
            cell->update_slot(std::nullopt);
        } else {
            cell->update_slot(QString::fromStdString(track_name_for(path)));
        }
    }
}

// The map's transparent comparison lets a string_view be looked up without building a string; an
// unknown label gives null, which update_slot ignores.
SlotCell* SfxPanel::cell(std::string_view label) const {
    auto it = _cells.find(label);
    return it == _cells.end() ? nullptr : it->second;
}

void SfxPanel::keyPressEvent(QKeyEvent* event) {
    event->ignore();  // on to the main window
}

void SfxPanel::focusInEvent(QFocusEvent* event) {
    _host.on_region_focus(Region::sfx);
    QWidget::focusInEvent(event);
}

}  // namespace quorvel
