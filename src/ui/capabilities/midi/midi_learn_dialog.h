#pragma once
// Settings, MIDI Controllers: the mappings in their spoken form ("Note 36, channel 10: Key Q"), a
// list of the commands a control can run, Learn, and Delete. Learn waits for the next message
// from a controller and maps it to the chosen command, asking first when it already runs another
// one. While the dialog is open every incoming message is spoken, so the performer can find out
// what a pad or a knob sends. The dialog works on its own copy of the mappings; the caller reads
// `mappings` back after it closed and stores them when `changed`. UI thread only.
#include <QDialog>
#include <string>
#include <vector>

#include "midi/midi_mappings.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

namespace quorvel {

class Announcer;
struct DialogSeam;

class MidiLearnDialog : public QDialog {
    Q_OBJECT
  public:
    // `ports`: the controllers open now, for the line that says what is connected.
    MidiLearnDialog(MidiMappings mappings, const std::vector<std::string>& ports, bool feedback,
                    Announcer& announcer, DialogSeam& seam, QWidget* parent = nullptr);

    MidiMappings mappings;
    bool changed = false;
    // Whether pads light while their effect plays, as the check box was left.
    bool feedback() const;

    // A message from a controller (from port `port`, its spoken name) arrived: learnt while
    // Learn waits, else spoken.
    void incoming(const MidiTrigger& trigger, const std::string& port = {});
    // Waits for the next message to map it to the command chosen in the list.
    void learn();
    // Removes the mapping of the current row.
    void delete_selected();
    bool learning() const { return _learning; }

    QListWidget* mapping_list() const { return _list; }
    QComboBox* command_list() const { return _commands; }

  private:
    void _fill_list(int current);

    Announcer& _announcer;
    DialogSeam& _seam;
    bool _learning = false;
    QListWidget* _list = nullptr;     // owned by the dialog
    QComboBox* _commands = nullptr;   // owned by the dialog
    QPushButton* _learn = nullptr;    // owned by the dialog
    QCheckBox* _feedback = nullptr;   // owned by the dialog
    QCheckBox* _release = nullptr;    // owned by the dialog: a pad learnt acts when let go
    QCheckBox* _only_port = nullptr;  // owned by the dialog: the mapping is for that controller
};

// "Key Q" for "key:q", else the command's name as the command table spells it.
QString command_display(const std::string& name);

}  // namespace quorvel
