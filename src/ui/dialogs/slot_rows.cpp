/*
 * Composes the rows that show which sound each slot holds. Filling a list runs each label through
 * slot_row_text(), where an empty path selects the empty wording, and then set_slot_row_text().
 */
#include "slot_rows.h"

#include <QListWidget>

#include "core/hotkeys.h"
#include "core/media_library.h"

namespace quorvel {

namespace {

QString display(std::string_view label) {
    return QString::fromStdString(key_display(label));
}

}  // namespace

QString slot_row_text(const Json& slot_map, std::string_view label) {
    const std::string path = slot_path(slot_map, label);
    if (path.empty()) return empty_slot_row_text(label);
    return QStringLiteral("%1 — %2 — Assigned")
        .arg(display(label), QString::fromStdString(track_name_for(path)));
}

QString empty_slot_row_text(std::string_view label) {
    return QStringLiteral("%1 — Empty.").arg(display(label));
}

void set_slot_row_text(QListWidgetItem& item, const QString& text) {
    item.setText(text);
    item.setData(Qt::AccessibleTextRole, text);
}

// Appends without clearing, so row n matches SLOT_KEYS[n] only when the list starts out empty.
void fill_slot_rows(QListWidget& list, const Json& slot_map) {
    for (std::string_view label : SLOT_KEYS) {
        auto* item = new QListWidgetItem(&list);
        set_slot_row_text(*item, slot_row_text(slot_map, label));
    }
}

}  // namespace quorvel
