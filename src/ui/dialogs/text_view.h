#pragma once
// The read-only text view the information dialogs share: a plain text a screen reader can walk
// through line by line with a keyboard caret. UI thread only.
#include <QPlainTextEdit>

namespace quorvel {

enum class TextFont { proportional, fixed };

// A read-only view of `text` with the accessible name `name`. A fixed font keeps columns of
// text aligned; lines are never wrapped then, so the columns stay as written.
QPlainTextEdit* make_text_view(const QString& name, const QString& text, TextFont font,
                               QWidget* parent);

}  // namespace quorvel
