#pragma once
#include <QString>
#include <string>
#include <string_view>

#include "core/config.h"

class QListWidget;
class QListWidgetItem;

namespace quorvel {

// "Key Q — intro.final — Assigned" or "Key Q — Empty.".
QString slot_row_text(const Json& slot_map, std::string_view label);
QString empty_slot_row_text(std::string_view label);

// Sets the row's text and, for screen readers, its accessible text to the same words.
void set_slot_row_text(QListWidgetItem& item, const QString& text);

// One row per slot in SLOT_KEYS order, so row n belongs to SLOT_KEYS[n].
void fill_slot_rows(QListWidget& list, const Json& slot_map);

}  // namespace quorvel
