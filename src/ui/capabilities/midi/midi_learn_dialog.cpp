/*
 * Shows and edits a working copy of the MIDI mappings; the caller stores it if changed is set.
 * learn() arms one capture, and the next trigger given to incoming() is assigned to the chosen
 * command, after a question if it already runs another. With nothing armed, incoming() only speaks
 * what was heard and what it runs. Each edit refills the list from the mappings, so a list row and
 * its mapping have the same index, which delete_selected() relies on.
 */
#include "midi_learn_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>

#include "core/hotkeys.h"
#include "ui/announcer.h"
#include "ui/commands/commands.h"
#include "ui/sentence.h"
#include "ui/ui_seams.h"

namespace quorvel {

// A name that no longer matches a command is returned as it stands, so its mapping can still be
// seen and deleted. A slot shows its key, another command its name from the command table.
QString command_display(const std::string& name) {
    const auto routed = command_from_name(name);
    if (!routed) return QString::fromStdString(name);
    if (routed->id == CommandId::trigger_slot) return qs(key_display(routed->slot));
    return QString::fromStdString(command_name(*routed));
}

namespace {

// The controller is named only when the mapping is tied to one; an empty port means any
// controller.
QString row_text(const MidiMapping& row) {
    const QString trigger =
        row.port.empty()
            ? qs(trigger_label(row.trigger))
            : fill("{0}, {1}", {qs(trigger_label(row.trigger)), QString::fromStdString(row.port)});
    return fill("{0}: {1}", {trigger, command_display(row.command)});
}

}  // namespace

MidiLearnDialog::MidiLearnDialog(MidiMappings initial, const std::vector<std::string>& ports,
                                 bool feedback, Announcer& announcer, DialogSeam& seam,
                                 QWidget* parent)
    : QDialog(parent), mappings(std::move(initial)), _announcer(announcer), _seam(seam) {
    // The mappings were moved into the member before this body runs, so the first fill of the list
    // already shows them.
    setWindowTitle(QStringLiteral("MIDI Controllers"));
    resize(560, 460);

    QStringList names;
    for (const std::string& port : ports) names << QString::fromStdString(port);
    auto* connected =
        new QLabel(names.isEmpty() ? QStringLiteral("No MIDI controller is connected.")
                                   : fill("Connected: {0}.", {names.join(QStringLiteral(", "))}),
                   this);
    connected->setObjectName(QStringLiteral("connected"));
    connected->setWordWrap(true);

    auto* list_label = new QLabel(QStringLiteral("&Mappings:"), this);
    _list = new QListWidget(this);
    _list->setObjectName(QStringLiteral("mapping_list"));
    _list->setAccessibleName(QStringLiteral("Mappings"));
    list_label->setBuddy(_list);
    _fill_list(0);

    auto* command_label = new QLabel(QStringLiteral("&Command:"), this);
    _commands = new QComboBox(this);
    _commands->setObjectName(QStringLiteral("command_list"));
    _commands->setAccessibleName(QStringLiteral("Command"));
    command_label->setBuddy(_commands);
    for (std::string_view slot : SLOT_KEYS) {
        // The visible text is the key, while the item's data holds the prefixed name that is
        // stored in a mapping. incoming() reads the data, never the text.
        const std::string name = std::string(SLOT_NAME_PREFIX) + std::string(slot);
        _commands->addItem(qs(key_display(slot)), QString::fromStdString(name));
    }
    for (const CommandName& row : command_names()) {
        _commands->addItem(qs(row.name), qs(row.name));
    }

    _learn = new QPushButton(QStringLiteral("&Learn"), this);
    _learn->setObjectName(QStringLiteral("learn_button"));
    connect(_learn, &QPushButton::clicked, this, &MidiLearnDialog::learn);
    auto* remove = new QPushButton(QStringLiteral("&Delete"), this);
    remove->setObjectName(QStringLiteral("delete_button"));
    connect(remove, &QPushButton::clicked, this, &MidiLearnDialog::delete_selected);
    _release = new QCheckBox(QStringLiteral("Pads learnt act when &released"), this);
    _release->setObjectName(QStringLiteral("on_release"));
    _only_port = new QCheckBox(QStringLiteral("Only from &this controller"), this);
    _only_port->setObjectName(QStringLiteral("only_this_controller"));
    _feedback = new QCheckBox(QStringLiteral("Light the &pads while their sounds play"), this);
    _feedback->setObjectName(QStringLiteral("feedback"));
    _feedback->setChecked(feedback);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("close_button"));
    // Edits apply to the working copy as they are made, so there is nothing to confirm or cancel
    // and closing just ends the dialog.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* command_row = new QHBoxLayout;
    command_row->addWidget(command_label);
    command_row->addWidget(_commands, 1);
    command_row->addWidget(_learn);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(connected);
    layout->addWidget(list_label);
    layout->addWidget(_list, 1);
    layout->addLayout(command_row);
    layout->addWidget(_release);
    layout->addWidget(_only_port);
    layout->addWidget(_feedback);
    layout->addLayout(buttons);

    // Delete removes a mapping from the list; elsewhere (the command list) it does nothing.
    auto* del = new QShortcut(QKeySequence(Qt::Key_Delete), _list);
    del->setContext(Qt::WidgetShortcut);
    connect(del, &QShortcut::activated, this, &MidiLearnDialog::delete_selected);

    _list->setFocus();
}

bool MidiLearnDialog::feedback() const {
    return _feedback->isChecked();
}

// Rebuilds every row and selects the one asked for, or the nearest that exists. After the last of
// three rows is deleted, 2 is clamped to 1.
void MidiLearnDialog::_fill_list(int current) {
    _list->clear();
    for (const MidiMapping& row : mappings.rows()) _list->addItem(row_text(row));
    if (_list->count() == 0) {
        _list->addItem(QStringLiteral("No mappings"));
        // Enabled but not selectable, so the line can be read without passing for a mapping. The
        // return also keeps it from being made the current row.
        _list->item(0)->setFlags(Qt::ItemIsEnabled);
        return;
    }
    _list->setCurrentRow(std::clamp(current, 0, _list->count() - 1));
}

// Only sets the flag and says what to do; the assignment happens in incoming(). The command is
// read there, so choosing another one before hitting the pad changes what is assigned.
void MidiLearnDialog::learn() {
    _learning = true;
    _announcer.announce(fill("Hit a pad or move a control for {0}.", {_commands->currentText()}));
}

// Speaks a trigger, or while learning assigns it to the chosen command. Nothing is run from here.
void MidiLearnDialog::incoming(const MidiTrigger& heard_trigger, const std::string& port) {
    MidiTrigger trigger = heard_trigger;
    // Only a learnt note turns into its release; knobs and buttons that send control changes keep
    // their kind whatever the box says.
    if (_learning && trigger.kind == MidiTrigger::Kind::note && _release->isChecked())
        trigger.kind = MidiTrigger::Kind::release;
    // Left empty unless the box is checked, which makes the mapping hold for any controller.
    const std::string for_port = _learning && _only_port->isChecked() ? port : std::string();
    const QString heard = qs(trigger_sentence(trigger));
    const std::string* mapped = mappings.find(trigger, for_port.empty() ? port : for_port);
    if (!_learning) {
        _announcer.announce(mapped ? fill("{0}: {1}.", {heard, command_display(*mapped)})
                                   : fill("{0}.", {heard}));
        return;
    }
    // Cleared before the question, so one Learn takes one trigger: a message that comes while the
    // question is open is only spoken, and after a No, Learn must be pressed again.
    _learning = false;
    const std::string command = _commands->currentData().toString().toStdString();
    const QString shown = command_display(command);
    const MidiMapping* same = mappings.row(trigger, for_port);
    // Learning the same command again is not a replacement, so it goes through without a question.
    if (same && same->command != command) {
        const auto answer = _seam.ask_yes_no(this, QStringLiteral("Replace Mapping"),
                                             fill("{0} runs {1}. Assign it to {2} instead?",
                                                  {heard, command_display(same->command), shown}));
        if (answer != QMessageBox::Yes) {
            _announcer.announce(
                fill("{0} still runs {1}.", {heard, command_display(same->command)}));
            return;
        }
    }
    mappings.set(trigger, command, for_port);
    changed = true;
    // Looks for the row just set, as it need not be the last one, so that the list selects it.
    // Trigger and port are both compared, because one pad can have a row for a single controller
    // and another for any.
    int row = 0;
    for (const MidiMapping& m : mappings.rows()) {
        if (m.trigger == trigger && m.port == for_port) break;
        ++row;
    }
    _fill_list(row);
    _announcer.announce(fill("{0} assigned to {1}.", {heard, shown}));
}

void MidiLearnDialog::delete_selected() {
    const int row = _list->currentRow();
    // Also covers the "No mappings" line: even if it were current, row 0 is not below a size of 0.
    if (row < 0 || row >= static_cast<int>(mappings.rows().size())) {
        _announcer.announce(QStringLiteral("No mapping selected."));
        return;
    }
    // A copy, not a reference: the row is removed next, and its text is still needed for the
    // announcement.
    const MidiMapping gone = mappings.rows()[static_cast<std::size_t>(row)];
    mappings.remove(gone.trigger, gone.port);
    changed = true;
    // The same index now holds the mapping that followed, so pressing Delete repeatedly works down
    // the list.
    _fill_list(row);
    _announcer.announce(fill("{0} removed.", {row_text(gone)}));
}

}  // namespace quorvel
