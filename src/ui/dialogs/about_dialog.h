#pragma once
#include <QDialog>
#include <QString>

namespace quorvel {

class Announcer;

// Name, version, description and credits, one line each as the user reads them.
QString about_text();

// Shows about_text(). Read-only, quiet; Close and Escape end it. UI thread only.
class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    AboutDialog(Announcer& announcer, QWidget* parent = nullptr);
};

}  // namespace quorvel
