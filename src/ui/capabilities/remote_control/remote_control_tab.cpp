// Tab "Remote Control": the desktop's media keys and what other programs may do (OSC, a second
// start's commands), with the pairing code OSC needs from other computers.
#include <QFormLayout>
#include <QLineEdit>

#include "core/setting_keys.h"
#include "ui/dialogs/settings/form_tabs.h"
#include "ui/dialogs/settings/setting_rows.h"

namespace quorvel {

namespace {

// Joins a table of setting rows with one field that is no setting: the pairing code, fetched
// through a function so that the tab needs no access to RemoteControl. The rows do their own
// loading and storing; the code is only shown.
class RemoteControlTab : public SettingsTab {
  public:
    RemoteControlTab(std::span<const Row> rows, std::function<std::string()> pairing_code)
        : _pairing_code(std::move(pairing_code)) {
        QFormLayout* form = nullptr;
        QWidget* content = nullptr;
        // Fills in both form and content, which are null until this call and used right after it.
        _page = make_form_page(form, content);
        _rows.add_all(*form, *content, rows);
        // Read-only, and in the Tab order, so a screen reader reads it character by character.
        _code = new QLineEdit(content);
        _code->setObjectName(QStringLiteral("osc_pairing_code"));
        _code->setReadOnly(true);
        _code->setAccessibleName(QStringLiteral("OSC pairing code"));
        form->addRow(QStringLiteral("OSC pairing code:"), _code);
    }
    SettingsTabId id() const override { return SettingsTabId::remote_control; }
    QWidget* page() const override { return _page; }
    // Asks for the code on each load, not once in the constructor, since it may be made only after
    // the tab was built. With no function or no code yet, a sentence says when it will be made.
    void load(const Config& config, LoadMode mode) override {
        _rows.load(config, mode);
        const std::string code = _pairing_code ? _pairing_code() : std::string();
        _code->setText(code.empty() ? QStringLiteral("made when OSC first listens on every network")
                                    : QString::fromStdString(code));
    }
    // The pairing code is left out: the field is read-only and the code is kept by the secret
    // store, not the config.
    void store(Config& config, ApplyNeeds& needs) override { _rows.store(config, needs); }

  private:
    std::function<std::string()> _pairing_code;
    QWidget* _page = nullptr;  // owned by the tab widget once added
    QLineEdit* _code = nullptr;
    FormRows _rows;
};

}  // namespace

// The function must stay callable as long as the tab lives, as each load calls it.
std::unique_ptr<SettingsTab> make_remote_control_tab(std::function<std::string()> pairing_code) {
    namespace c = keys::control;
    static const std::vector<Row> rows = {
        check(c::media_keys, "Media keys and the desktop's player controls").written_when_changed(),
        heading("Other programs"),
        check(c::outside_all, "Let other programs change the show, not only play and stop sound")
            .written_when_changed(),
        heading("OSC"),
        check(c::osc, "Take commands over OSC").written_when_changed(),
        whole("OSC port:", c::osc_port, 1, 65535).named("OSC port").written_when_changed(),
        choice<std::string>("Take OSC from:", c::osc_address,
                            {{"This computer only", std::string(c::osc_address.fallback)},
                             {"Every network this computer is on", "0.0.0.0"}})
            .named("Take OSC from")
            .written_when_changed(),
        note("OSC takes /quorvel/command with a command's name, /quorvel/key with a slot key, "
             "and /quorvel/status, which is answered with the playing track, its time left and "
             "the sounding slots. Other programs start and stop sound; they never open a window "
             "or end Quorvel. From every network, a message from another computer must carry "
             "the pairing code as its last string, or it is refused."),
    };
    return std::make_unique<RemoteControlTab>(rows, std::move(pairing_code));
}

}  // namespace quorvel
