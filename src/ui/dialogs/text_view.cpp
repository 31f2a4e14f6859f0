#include "text_view.h"

#include <QApplication>
#include <QFontDatabase>

namespace quorvel {

QPlainTextEdit* make_text_view(const QString& name, const QString& text, TextFont font,
                               QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    // Read-only text keeps only mouse selection by default; the keyboard caret is what lets a
    // screen reader move through it line by line.
    view->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
    view->setAccessibleName(name);
    if (font == TextFont::fixed) {
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPointSize(QApplication::font().pointSize());
        view->setFont(fixed);
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
    }
    view->setPlainText(text);
    return view;
}

}  // namespace quorvel
