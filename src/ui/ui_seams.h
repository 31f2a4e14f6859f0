#pragma once
// The places where the interface waits for the user: modal dialogs, file and folder pickers,
// question boxes, progress dialogs and popup menus. Controllers go through these instead of
// calling exec() or the static QFileDialog/QMessageBox helpers, so tests replace them with
// functions that fill in a dialog and accept or reject it. The defaults are the real Qt calls.
// UI thread only.
#include <QDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPoint>
#include <QProgressDialog>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace quorvel {

struct DialogSeam {
    // Runs a dialog modally; returns its result (QDialog::Accepted or Rejected).
    std::function<int(QDialog&)> run = [](QDialog& dialog) { return dialog.exec(); };

    // Several files; an empty list when cancelled.
    std::function<QStringList(QWidget* parent, const QString& title, const QString& folder,
                              const QString& filter)>
        open_files = [](QWidget* parent, const QString& title, const QString& folder,
                        const QString& filter) {
            return QFileDialog::getOpenFileNames(parent, title, folder, filter);
        };

    // A file to write; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& file,
                          const QString& filter)>
        save_file =
            [](QWidget* parent, const QString& title, const QString& file, const QString& filter) {
                return QFileDialog::getSaveFileName(parent, title, file, filter);
            };

    // A folder; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& folder)>
        choose_folder = [](QWidget* parent, const QString& title, const QString& folder) {
            return QFileDialog::getExistingDirectory(parent, title, folder);
        };

    // A Yes/No question with No as the default answer.
    std::function<QMessageBox::StandardButton(QWidget* parent, const QString& title,
                                              const QString& text)>
        ask_yes_no = [](QWidget* parent, const QString& title, const QString& text) {
            return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::No);
        };

    // A Yes/No question with Yes as the default answer.
    std::function<QMessageBox::StandardButton(QWidget* parent, const QString& title,
                                              const QString& text)>
        ask_yes_no_default_yes = [](QWidget* parent, const QString& title, const QString& text) {
            return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                         QMessageBox::Yes);
        };

    // Shows a progress dialog without waiting: the work it reports on goes on behind it.
    std::function<void(QProgressDialog& dialog)> show_progress = [](QProgressDialog& dialog) {
        dialog.show();
    };

    // Shows a popup menu modally at a screen position; returns the chosen action or null. The
    // first item that can be chosen is highlighted, so a menu opened from the keyboard starts on
    // an item the screen reader reads, not on nothing.
    std::function<QAction*(QMenu& menu, const QPoint& at)> popup = [](QMenu& menu,
                                                                      const QPoint& at) {
        for (QAction* action : menu.actions()) {
            if (action->isEnabled() && !action->isSeparator() && action->isVisible()) {
                // Once the menu is up: a highlight set before it shows is dropped.
                QTimer::singleShot(0, &menu, [&menu, action] { menu.setActiveAction(action); });
                break;
            }
        }
        return menu.exec(at);
    };
};

}  // namespace quorvel
