/*
 * Builds the profile page and carries out its three actions on the settings store. Each action
 * checks its input first, then calls the store, and announces the outcome. The drop-down is filled
 * from the store once, when the dialog is built; after that, saving and deleting change it entry
 * by entry, so it must be kept in step here. Loading a profile changes the store and then calls
 * back to the dialog, which shows the new values in its fields.
 */
#include "profiles_tab.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/config.h"
#include "ui/announcer.h"
#include "ui/sentence.h"

namespace quorvel {

namespace {

// Enter in the name field saves the profile instead of reaching the dialog's default button.
class ReturnSaves : public QObject {
  public:
    ReturnSaves(QObject* parent, std::function<void()> save)
        : QObject(parent), _save(std::move(save)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Qt reports the main key as Return and the one on the keypad as Enter.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                _save();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    std::function<void()> _save;
};

}  // namespace

// The store and the announcer are kept by reference and must outlive the tab. The page is made
// without a parent, and everything on it belongs to the page.
ProfilesTab::ProfilesTab(Config& config, Announcer& announcer, std::function<void()> refresh_fields)
    : _config(config), _announcer(announcer), _refresh_fields(std::move(refresh_fields)) {
    _page = new QWidget;
    auto* layout = new QVBoxLayout(_page);

    auto* about = new QLabel(
        QStringLiteral("An audio profile captures the output/monitor/input devices, cue routing "
                       "and microphone settings so you can switch between setups in one step."),
        _page);
    about->setWordWrap(true);
    layout->addWidget(about);

    _name = new QLineEdit(_page);
    _name->setObjectName(QStringLiteral("profile_name"));
    _name->setPlaceholderText(QStringLiteral("Profile name"));
    _name->setAccessibleName(QStringLiteral("Profile name"));
    // The hint in the empty field stays readable on a dark palette that gives it no colour.
    QPalette hint = _name->palette();
    // The hint takes the palette's own text colour at an alpha of 170 out of 255, about two
    // thirds, so it suits a light or a dark palette and still looks fainter than typed text.
    QColor faded = hint.color(QPalette::Text);
    faded.setAlpha(170);
    hint.setColor(QPalette::PlaceholderText, faded);
    _name->setPalette(hint);
    auto* save = new QPushButton(QStringLiteral("Save Current Settings as Profile"), _page);
    save->setObjectName(QStringLiteral("save_profile"));
    auto* save_row = new QHBoxLayout;
    save_row->addWidget(_name, 1);
    save_row->addWidget(save);
    layout->addLayout(save_row);

    _saved = new QComboBox(_page);
    _saved->setObjectName(QStringLiteral("saved_profiles"));
    _saved->setAccessibleName(QStringLiteral("Saved profiles"));
    auto* load = new QPushButton(QStringLiteral("Load Selected Profile"), _page);
    load->setObjectName(QStringLiteral("load_profile"));
    auto* remove = new QPushButton(QStringLiteral("Delete Selected Profile"), _page);
    remove->setObjectName(QStringLiteral("delete_profile"));
    auto* saved_row = new QHBoxLayout;
    saved_row->addWidget(_saved, 1);
    saved_row->addWidget(load);
    saved_row->addWidget(remove);
    layout->addLayout(saved_row);
    // Takes up the spare height, which keeps the rows at the top of the page.
    layout->addStretch(1);

    QObject::connect(save, &QPushButton::clicked, &_receiver, [this] { save_profile(); });
    // The filter belongs to the receiver and goes with it, so a key pressed in a field that
    // outlives the tab cannot call into a destroyed object.
    _name->installEventFilter(new ReturnSaves(&_receiver, [this] { save_profile(); }));
    QObject::connect(load, &QPushButton::clicked, &_receiver, [this] { load_profile(); });
    QObject::connect(remove, &QPushButton::clicked, &_receiver, [this] { delete_profile(); });
}

void ProfilesTab::load(const Config& config, LoadMode mode) {
    // A profile load does not change which profiles exist, and refilling the list would move the
    // selection back to the first entry.
    if (mode != LoadMode::build) return;
    _saved->clear();
    for (const std::string& name : config.profile_names()) {
        _saved->addItem(QString::fromStdString(name));
    }
}

void ProfilesTab::save_profile() {
    // Spaces around the name do not count, and a name of spaces alone is refused as empty.
    const QString name = _name->text().trimmed();
    if (name.isEmpty()) {
        _announcer.announce(QStringLiteral("Enter a profile name first."));
        return;
    }
    // What is stored now, not unapplied edits in the dialog.
    _config.save_profile(name.toStdString());
    // A name already listed gets no second entry, and the selection stays where it was. Case
    // counts, so "Stage" and "stage" are separate entries.
    if (_saved->findText(name, Qt::MatchExactly) < 0) {
        _saved->addItem(name);
        _saved->setCurrentIndex(_saved->count() - 1);
    }
    _announcer.announce(fill("Profile {0} saved.", {name}));
}

void ProfilesTab::load_profile() {
    if (_saved->currentIndex() < 0) {
        _announcer.announce(QStringLiteral("No profile selected."));
        return;
    }
    const QString name = _saved->currentText();
    if (!_config.load_profile(name.toStdString())) {
        _announcer.announce(fill("Could not load profile {0}.", {name}));
        return;
    }
    _announcer.announce(
        fill("Profile {0} loaded. Settings will take effect after applying.", {name}));
    // Called only once the store holds the profile, since the fields are read from there. The
    // check is needed because calling an empty std::function throws.
    if (_refresh_fields) _refresh_fields();
}

void ProfilesTab::delete_profile() {
    const int at = _saved->currentIndex();
    if (at < 0) {
        _announcer.announce(QStringLiteral("No profile selected."));
        return;
    }
    // Read before the entry is removed; afterwards the box shows another entry, or none.
    const QString name = _saved->currentText();
    _config.delete_profile(name.toStdString());
    _saved->removeItem(at);
    _announcer.announce(fill("Profile {0} deleted.", {name}));
}

}  // namespace quorvel
