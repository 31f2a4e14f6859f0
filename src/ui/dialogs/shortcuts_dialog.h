#pragma once
#include <QDialog>
#include <QString>

class QLayout;
class QPlainTextEdit;

namespace quorvel {

class Announcer;

// The keyboard shortcut reference as the user reads it: a heading line, six sections of keys
// with their actions in one column, and a paragraph on menu navigation. The same text every
// time; nothing in it depends on settings.
extern const QString SHORTCUT_REFERENCE;

// Shows SHORTCUT_REFERENCE. Read-only, quiet; Close and Escape end it. UI thread only.
class ShortcutsDialog : public QDialog {
    Q_OBJECT
  public:
    ShortcutsDialog(Announcer& announcer, QWidget* parent = nullptr);

  private:
    // The smallest size the fixed font is given to fit the reference's width; the interface's
    // own smallest font size.
    static constexpr qreal MIN_POINT_SIZE = 9.0;
    void _fit_columns(QPlainTextEdit& view, const QLayout& layout) const;
};

}  // namespace quorvel
