/*
 * Composes the keyboard reference as one plain text with aligned columns and shows it in a dialog.
 * Most sections are written by hand; one is generated from the command table, leaving out the
 * commands listed in DESCRIBED. The text is built once, when SHORTCUT_REFERENCE is initialised,
 * and each dialog then measures its longest line to choose a font size. The columns rest on
 * character counts, so they need a fixed-width font and unwrapped lines.
 */
#include "shortcuts_dialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "ui/commands/commands.h"
#include "ui/dialogs/text_view.h"

namespace quorvel {

namespace {

// The action starts in the 28th column; a continued action in the 27th.
constexpr int ACTION_COLUMN = 27;
// One less than ACTION_COLUMN, so a continued part sits one column left of the part above it.
constexpr int CONTINUATION_INDENT = 26;

// One entry of a section. The key is free text: the song actions and menus sections put item names
// there.
struct Shortcut {
    QString key;
    // The action, one part per line.
    QStringList action;
};

// A heading and its entries; build_reference() prints them as one block, in this order.
struct Section {
    QString heading;
    std::vector<Shortcut> rows;
};

// "  key ..... action": the dots fill the gap so every action starts in the same column.
QString shortcut_lines(const Shortcut& row) {
    // Takes off the two leading spaces, the space on each side of the dots and the key. "F1" gives
    // 27 - 4 - 2 = 21 dots, so 27 characters stand before the action. A key of 22 characters still
    // lines up with one dot; a longer one keeps that single dot and pushes its action to the
    // right.
    const int dots = ACTION_COLUMN - 2 - 1 - 1 - static_cast<int>(row.key.size());
    QStringList lines;
    bool first = true;
    for (const QString& part : row.action) {
        if (first) {
            lines << QStringLiteral("  ") + row.key + u' ' + QString(std::max(dots, 1), u'.') +
                         u' ' + part;
            first = false;
        } else {
            lines << QString(CONTINUATION_INDENT, u' ') + part;
        }
    }
    // An action without parts would give an empty string and so lose its key; each entry needs at
    // least one part.
    return lines.join(u'\n');
}

// The commands the fixed sections above describe in their own words.
constexpr CommandId DESCRIBED[] = {
    CommandId::previous_region,   CommandId::next_region,       CommandId::add_media,
    CommandId::stop_all_sfx,      CommandId::swallow,           CommandId::song_actions,
    CommandId::user_manual,       CommandId::performance_mode,  CommandId::exit,
    CommandId::trigger_slot,      CommandId::sfx_volume_down,   CommandId::sfx_volume_up,
    CommandId::music_volume_down, CommandId::music_volume_up,   CommandId::play_selected,
    CommandId::stop_music,        CommandId::reverb_stop_music, CommandId::queue_selected,
    CommandId::toggle_loop,       CommandId::toggle_cue,        CommandId::cycle_routing,
    CommandId::toggle_pause,      CommandId::delete_selected,   CommandId::toggle_search,
    CommandId::toggle_mic,        CommandId::cycle_sort,        CommandId::pitch_up,
    CommandId::pitch_down,        CommandId::set_hot_cue,       CommandId::jump_hot_cue,
    CommandId::set_intro,         CommandId::clear_intro,       CommandId::set_outro,
    CommandId::clear_outro,
};

// Where a key row acts, as the reference says it.
QString where(const KeyBinding& row) {
    // Tested before the regions, so such a row gets neither a place nor the searching suffix.
    if (row.every_window) return QStringLiteral("every window");
    QString place;
    // Compares the whole value rather than single bits: a combination without a case of its own
    // ends in the default and reads "Sound Effects". A new region, or a new combination of them,
    // needs a case here.
    switch (row.regions) {
        case IN_ALL:
            place = QStringLiteral("everywhere");
            break;
        case IN_MUSIC:
            place = QStringLiteral("Music");
            break;
        case IN_LIST:
            place = QStringLiteral("track list");
            break;
        case IN_CONTROLS:
            place = QStringLiteral("playback controls");
            break;
        default:
            place = QStringLiteral("Sound Effects");
            break;
    }
    // Added to whichever place was chosen, for example "track list, while searching".
    if (row.search_open) place += QStringLiteral(", while searching");
    return place;
}

// Every key of the command table the fixed sections do not describe, with its command's name and
// where it acts: generated, so that a key added to the table is listed here at once.
std::vector<Shortcut> extra_keys() {
    std::vector<Shortcut> rows;
    for (const KeyBinding& row : key_bindings()) {
        // The match is by command, not by key: listing a command in DESCRIBED hides all its keys
        // here, so a second key given to it has to be written into a fixed section by hand.
        if (std::find(std::begin(DESCRIBED), std::end(DESCRIBED), row.id) != std::end(DESCRIBED))
            continue;
        // The length is passed along, so the conversion does not depend on a terminating zero.
        const QString key =
            QString::fromUtf8(row.keys_text.data(), static_cast<qsizetype>(row.keys_text.size()));
        // Rows with the same key text are listed once, and the first in table order wins. If one
        // key serves two commands in different regions, only the earlier command and its place
        // appear.
        if (std::any_of(rows.begin(), rows.end(), [&](const Shortcut& r) { return r.key == key; }))
            continue;
        // A command that takes its slot from the key has no name of its own.
        const std::string name = row.id == CommandId::stop_cart
                                     ? std::string("Stop That Key's Cart")
                                     : command_name(RoutedKey{row.id, {}});
        // The name and place form a single part, as in "Name (Music)", so a long name is not
        // broken and can become the line that decides the font size.
        rows.push_back(
            {key, {QString::fromStdString(name) + QStringLiteral(" (") + where(row) + u')'}});
    }
    return rows;
}

// The order of this table is the order of the text. A long action is split into parts by hand,
// since nothing wraps it later. extra_keys() runs while the table is built, and its heading is
// printed even if it returns no rows.
QString build_reference() {
    const std::vector<Section> sections = {
        {"GLOBAL",
         {
             {"Alt", {"Activate the application menu bar"}},
             {"Tab / Shift+Tab", {"Switch workspace (Sound Effects / Music)"}},
             {"Alt+P", {"Add Media menu (Music or Sound Effect)"}},
             {"Right Control", {"Stop all sound effects"}},
             {"F1", {"User Manual (Help menu)"}},
             {"F5", {"Toggle Microphone ON / OFF"}},
             {"F8", {"Toggle performance mode"}},
             {"Alt+F4", {"Exit with safe shutdown"}},
         }},
        {"SOUND EFFECTS WORKSPACE",
         {
             {"1-9,0,Q-P,A-L,Z-M", {"Trigger the sound effect in that slot"}},
             {",", {"Decrease sound effects volume by 1 percent"}},
             {".", {"Increase sound effects volume by 1 percent"}},
         }},
        {"MUSIC WORKSPACE \u2014 TRACK LIST",
         {
             {"Up / Down", {"Navigate the track list"}},
             {"Enter", {"Play the selected track"}},
             {"S", {"Stop music (sound effects keep playing)"}},
             {"Shift+S", {"Stop music with reverb tail"}},
             {"Q", {"Queue the selected track as next"}},
             {"L", {"Toggle loop for the current track"}},
             {"C", {"Toggle cue preview for the selected track"}},
             {"Shift+C", {"Cycle cue routing (monitor/master)"}},
             {"P", {"Pause / resume the current track"}},
             {"Delete", {"Remove the selected track from the list"}},
             {"Application Key", {"Open Song Actions menu"}},
             {",", {"Decrease music volume by 1 percent"}},
             {".", {"Increase music volume by 1 percent"}},
             {"Ctrl+F", {"Search the track list"}},
             {"F5", {"Toggle Microphone ON / OFF"}},
             {"F6", {"Cycle sort order"}},
         }},
        {"MUSIC WORKSPACE \u2014 PLAYBACK CONTROLS",
         {
             {"Page Up / Page Down", {"Raise / lower the pitch of the playing track"}},
             {"H", {"Set a hot cue at the current position"}},
             {"Shift+H", {"Jump to the hot cue"}},
             {"I", {"Set the intro marker at the current position"}},
             {"Shift+I", {"Clear the intro marker"}},
             {"O", {"Set the outro marker at the current position"}},
             {"Shift+O", {"Clear the outro marker"}},
             {",", {"Decrease music volume by 1 percent"}},
             {".", {"Increase music volume by 1 percent"}},
         }},
        {"SONG ACTIONS (Application Key)",
         {
             {"Play on Main Output", {"Play the song on the main output"}},
             {"Play on Monitor", {"Play on monitor/headphones only"}},
             {"Add to Next Queue", {"Add to the separate next queue"}},
             {"Open Next Queue", {"View and manage the next queue"}},
             {"Cue Points", {"Set, preview, or play cue points"}},
             {"Loop", {"Toggle loop for this track"}},
             {"Delete", {"Remove from the music list"}},
             {"Song Information", {"View track details"}},
             {"Emergency Stop", {"Stop ALL audio immediately"}},
         }},
        {"EXTRA KEYS", extra_keys()},
        {"MENUS",
         {
             {"File", {"Add Media, Backup Session, Exit"}},
             {"Edit", {"Add media, remove track, assignments,", "recently played, track settings"}},
             {"View", {"Switch workspaces, performance mode,", "activity log"}},
             {"Playback",
              {"Play, stop, fade stop, reverb stop, queue,",
               "loop, cue, cue routing, stop all effects,", "stop everything, emergency stop"}},
             {"Audio", {"Audio Settings, Audio Diagnostics"}},
             {"Tools", {"Keyboard Shortcuts, Restore from Backup"}},
             {"Settings",
              {"General, Audio, Microphone, Sound Effects,",
               "Playback, Fade, Crossfade, Ducking, Cue and", "Monitor, Accessibility, Profiles"}},
             {"Help", {"User Manual, About"}},
         }},
    };

    // Each block is the title, a section or the closing paragraph; the final join puts one blank
    // line between them.
    QStringList blocks;
    blocks << QStringLiteral("Quorvel VERSION 2.000 keyboard shortcuts");
    for (const Section& section : sections) {
        QStringList lines;
        lines << section.heading;
        // A row with a continued action comes back as several lines already joined by the same
        // separator, so it fits into the block as it is.
        for (const Shortcut& row : section.rows) lines << shortcut_lines(row);
        blocks << lines.join(u'\n');
    }
    // Broken by hand for the unwrapped view. These lines count in widest_line() too, so
    // lengthening one can make the font smaller.
    blocks << QStringLiteral(
        "Press Alt, then Left/Right to move between menus, Down/Enter to open\n"
        "one, Up/Down to move through items, Enter to activate and Escape to\n"
        "close.  Alt plus an underlined letter opens that menu directly.");
    return blocks.join(QStringLiteral("\n\n"));
}

// The longest line of the reference.
QString widest_line() {
    // Counts characters instead of pixels, which is enough because every character of a fixed font
    // takes the same width. Among equally long lines the first is kept.
    QString widest;
    for (const QString& line : SHORTCUT_REFERENCE.split(u'\n')) {
        if (line.size() > widest.size()) widest = line;
    }
    return widest;
}

}  // namespace

// Initialised at program start, not on first use, so key_bindings() and command_name() must
// already work during static initialisation. It has to be complete before widest_line() is called.
const QString SHORTCUT_REFERENCE = build_reference();

// The columns only line up unwrapped, and a screen reader reads an unwrapped line whole; so
// rather than wrap, the fixed font may step down by up to two points to keep the whole width in
// view at the dialog's size. Larger interface fonts keep their size and scroll sideways.
void ShortcutsDialog::_fit_columns(QPlainTextEdit& view, const QLayout& layout) const {
    // Works from the dialog's width because the view has not been laid out yet and has no useful
    // width of its own.
    const QMargins margins = layout.contentsMargins();
    const int document_margin = static_cast<int>(std::ceil(view.document()->documentMargin()));
    // What remains for text after the layout margins, both frame edges, both document margins and
    // a vertical scroll bar. With margins of 11, a frame of 1, a document margin of 4 and a bar of
    // 16, a width of 620 leaves 620 - 22 - 2 - 8 - 16 = 572 pixels.
    const int room = width() - margins.left() - margins.right() - 2 * view.frameWidth() -
                     2 * document_margin - style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const QString widest = widest_line();
    QFont font = view.font();
    const qreal largest = font.pointSizeF();
    // Tries the largest size first, so the first fit is the largest one that fits. From 11 points
    // it tries 11, 10.5, 10, 9.5 and 9, stopping earlier at MIN_POINT_SIZE. Halves are exact in
    // floating point, so the last step is not lost to rounding.
    for (qreal size = largest; size >= std::max(MIN_POINT_SIZE, largest - 2.0); size -= 0.5) {
        font.setPointSizeF(size);
        // Set before measuring, so the view already has the right font when the function returns.
        view.setFont(font);
        if (QFontMetrics(font).horizontalAdvance(widest) <= room) return;
    }
    // Nothing fitted: without this the view would stay at the smallest size tried and still
    // scroll.
    font.setPointSizeF(largest);
    view.setFont(font);
}

ShortcutsDialog::ShortcutsDialog(Announcer& /*announcer*/, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Keyboard Shortcuts"));
    // Has to come before _fit_columns(), which reads this width.
    resize(620, 560);

    auto* layout = new QVBoxLayout(this);
    QPlainTextEdit* view = make_text_view(QStringLiteral("Keyboard shortcuts"), SHORTCUT_REFERENCE,
                                          TextFont::fixed, this);
    // Needs the layout for its margins and the view with its fixed font in place, hence after both
    // are created.
    _fit_columns(*view, *layout);
    layout->addWidget(view);
    auto* buttons = new QDialogButtonBox(this);
    // The reject role makes the box emit rejected(), so the button closes the dialog the same way
    // Escape does.
    buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The dialog itself takes the focus, so the reader starts with its title.
    setFocusPolicy(Qt::StrongFocus);
    setFocus(Qt::OtherFocusReason);
}

}  // namespace quorvel
