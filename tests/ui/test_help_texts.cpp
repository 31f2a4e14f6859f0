// The texts of the help dialogs against the program: the shortcut reference's layout, and every
// key the reference and the manual name checked against the command table and the key router,
// both ways, so neither text can drift from what the keys really do.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/hotkeys.h"
#include "ui/commands/commands.h"
#include "ui/dialogs/about_dialog.h"
#include "ui/dialogs/shortcuts_dialog.h"
#include "ui/dialogs/user_manual_text.h"

// GoogleTest finds PrintTo by the namespace of the value's type, and QString lives in the global
// one, so this overload stands outside quorvel. With it a failed comparison shows the text, and a
// failed QStringList comparison shows its strings one by one.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace quorvel {
namespace {

const QString DASH = QStringLiteral("\u2014");

// Views the command tables' text as a QString. The length is passed along because a string_view
// need not end in a null character.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// ---- keys by name ----

struct NamedKey {
    // A Qt::Key value. parse_key hands out a NamedKey only after setting it, so the 0 never
    // reaches a caller.
    int key = 0;
    Qt::KeyboardModifiers mods;
};

// "Shift+S", "Ctrl+F", "Page Up", "," ... as a key press; nothing for a name that is no key.
std::optional<NamedKey> parse_key(QString name) {
    // Modifiers are collected from the front of the name first. What is left is then tried as a
    // named key, as a function key and as a single character, in that order.
    NamedKey out;
    const std::pair<const char*, Qt::KeyboardModifier> prefixes[] = {
        {"Shift+", Qt::ShiftModifier}, {"Ctrl+", Qt::ControlModifier}, {"Alt+", Qt::AltModifier}};
    // The passes repeat until one removes nothing, so the modifiers may stand in any order.
    // "Ctrl+Shift+F3" loses "Ctrl+" in the first pass and "Shift+" in the second, and the third
    // ends the loop with "F3" left.
    for (bool found = true; found;) {
        found = false;
        for (const auto& [prefix, mod] : prefixes) {
            if (name.startsWith(QLatin1String(prefix))) {
                out.mods |= mod;
                name = name.mid(qsizetype(std::strlen(prefix)));
                found = true;
            }
        }
    }
    // The match is exact, capitals included, so both spellings of the application key are listed,
    // as are the word and the sign for comma and period. Enter stands for the main Return key, not
    // the keypad's Enter, which has another code in Qt.
    static const std::map<QString, int> named = {{"Page Up", Qt::Key_PageUp},
                                                 {"Page Down", Qt::Key_PageDown},
                                                 {"Enter", Qt::Key_Return},
                                                 {"Escape", Qt::Key_Escape},
                                                 {"Delete", Qt::Key_Delete},
                                                 {"Comma", Qt::Key_Comma},
                                                 {",", Qt::Key_Comma},
                                                 {"Period", Qt::Key_Period},
                                                 {".", Qt::Key_Period},
                                                 {"Tab", Qt::Key_Tab},
                                                 {"Space", Qt::Key_Space},
                                                 {"Application Key", Qt::Key_Menu},
                                                 {"Application key", Qt::Key_Menu}};
    if (auto it = named.find(name); it != named.end()) {
        out.key = it->second;
        return out;
    }
    // Qt numbers its function keys consecutively, so F12 becomes Key_F1 + 12 - 1, which is
    // Key_F12. A bare "F" has no digits, does not match, and is left to the letter case below.
    static const QRegularExpression function_key(QStringLiteral("^F([0-9]{1,2})$"));
    if (auto m = function_key.match(name); m.hasMatch()) {
        out.key = Qt::Key_F1 + m.captured(1).toInt() - 1;
        return out;
    }
    // Only capitals are accepted as letters, so callers holding a lower-case slot label turn it to
    // upper case first.
    if (name.size() == 1 && (name[0].isDigit() || (name[0] >= u'A' && name[0] <= u'Z'))) {
        out.key = name[0].unicode();  // Qt's codes for digits and letters are their characters
        return out;
    }
    // "Up", "Down", "Home", "End" and a bare "Alt" end here too. The tests that meet them ask
    // is_list_navigation or is_window_key instead of relying on a route.
    return std::nullopt;
}

// What the main window does with the named key in a region, as the key router decides it.
std::optional<CommandId> routed(const QString& name, Region region) {
    // Both Control keys have the same code in Qt, so a name alone cannot be turned into this press
    // by parse_key. The input is filled in by hand, with a further field set that the ordinary
    // path below leaves at its default.
    if (name == "Right Control") {
        KeyInput in{region, Qt::Key_Control, Qt::ControlModifier, true};
        auto r = route_key(in);
        return r ? std::optional(r->id) : std::nullopt;
    }
    // Must come before parse_key, which knows no key called "slot key" and would answer nothing.
    if (name.endsWith("+slot key")) {
        // "Ctrl+Shift+slot key": those modifiers with every slot key, all to the same command.
        const QString mods = name.chopped(QStringLiteral("slot key").size());
        // Holds the command the slots so far agree on. One slot that routes nowhere, or to another
        // command, makes the whole answer empty, so a value means that the text is true of every
        // slot key.
        std::optional<CommandId> all;
        for (std::string_view slot : SLOT_KEYS) {
            // Calls itself with a full name such as "Ctrl+Shift+Q", which no longer ends in "+slot
            // key" and so takes the ordinary path below.
            const auto one = routed(mods + q(slot).toUpper(), region);
            if (!one || (all && *all != *one)) return std::nullopt;
            all = one;
        }
        return all;
    }
    const auto key = parse_key(name);
    if (!key) return std::nullopt;
    // The key is first tried at KeyInput's default stage, and only if that gives nothing at the
    // stage before the widgets. A key answered at either stage therefore counts as working.
    KeyInput in;
    in.region = region;
    in.key = key->key;
    in.modifiers = key->mods;
    in.search_open = key->key == Qt::Key_Escape;  // Escape acts only on an open search
    auto r = route_key(in);
    if (!r) {
        in.stage = KeyStage::before_widgets;  // the panic key is taken before any widget
        r = route_key(in);
    }
    // A swallowed key runs no command for the user, so it counts as unanswered, just as
    // program_keys leaves such rows out.
    if (!r || r->id == CommandId::swallow) return std::nullopt;
    return r->id;
}

// Compares the spelling, not the parsed key, so a text has to write a shortcut exactly as the menu
// table does. Items without a shortcut are passed over, so an empty name never matches.
bool is_menu_shortcut(const QString& name) {
    for (const MenuItem& item : menu_items()) {
        if (!item.shortcut.empty() && q(item.shortcut) == name) return true;
    }
    return false;
}

// Keys the window leaves to Qt or to its Tab filter: the menu bar and the three regions.
bool is_window_key(const QString& name) {
    return name == "Alt" || name == "Tab" || name == "Shift+Tab";
}

// These four names have no entry in parse_key, so routed gives nothing for them. The tests accept
// them for the track list alone, where moving through the list needs no command.
bool is_list_navigation(const QString& name) {
    return name == "Up" || name == "Down" || name == "Home" || name == "End";
}

// Every key the program answers, as the reference and the manual name it: the key rows and the
// menu shortcuts. The slot keys are checked slot by slot where the texts name their rows, and the
// left Control key answers nothing.
std::vector<QString> program_keys() {
    // A key that has both a row and a menu shortcut can appear twice. That does no harm, as the
    // callers only test each name for membership or gather the names in a set.
    std::vector<QString> keys;
    for (const KeyBinding& row : key_bindings()) {
        if (row.id == CommandId::trigger_slot || row.id == CommandId::swallow) continue;
        keys.push_back(q(row.keys_text));
    }
    for (const MenuItem& item : menu_items()) {
        if (!item.shortcut.empty()) keys.push_back(q(item.shortcut));
    }
    return keys;
}

// "Q-P" in the reference, "Q to P" in the manual: the labels of that stretch of one slot row,
// or nothing when the two ends are not the ends of one row.
std::optional<std::vector<std::string>> slot_row(QChar first, QChar last) {
    // Only the two ends are compared, in upper case, so Q and P find the row from Q to P while Q
    // and L find none. The labels are returned as the table spells them, which is the form the
    // expected RoutedKey needs.
    for (auto row : SLOT_ROWS) {
        if (q(row.front()).toUpper() == first && q(row.back()).toUpper() == last) {
            return std::vector<std::string>(row.begin(), row.end());
        }
    }
    return std::nullopt;
}

// ---- the shortcut reference ----

struct ReferenceLine {
    QString section;
    // The text before the dots as it stands. It can hold several keys parted by " / ", the slot
    // ranges, or the name of a menu or menu item.
    QString key;
    QString action;  // continuation lines joined with a space
};

// Turns the reference text into entries, in order, by remembering the latest unindented line as
// the section. The title and the closing paragraph also pass through as sections, but no entries
// follow them directly, so they leave nothing in the result.
std::vector<ReferenceLine> reference_lines() {
    std::vector<ReferenceLine> out;
    QString section;
    // The key part is matched lazily, so it stops at the first run of dots with a space on both
    // sides. That still works when the key is itself a dot: in "  . ...... Increase" the key is
    // "." and the action starts at "Increase". Exactly two leading spaces are required, which
    // keeps continuation lines from matching.
    static const QRegularExpression line_form(QStringLiteral("^  (\\S.*?) \\.+ (\\S.*)$"));
    for (const QString& line : SHORTCUT_REFERENCE.split(u'\n')) {
        if (line.isEmpty()) continue;
        if (!line.startsWith(u' ')) {
            section = line;
            continue;
        }
        if (auto m = line_form.match(line); m.hasMatch()) {
            out.push_back({section, m.captured(1), m.captured(2)});
        } else if (!out.empty()) {
            // An indented line that is no entry of its own continues the one before it. The Edit
            // menu's action thus becomes "Add media, remove track, assignments, recently played,
            // track settings".
            out.back().action += u' ' + line.trimmed();
        }
    }
    return out;
}

TEST(ShortcutReference, HasItsHeadingSectionsAndClosingParagraph) {
    const QStringList lines = SHORTCUT_REFERENCE.split(u'\n');
    // Guards the two fixed indexes below and lets the heading loop start at 2, past the title,
    // with a line before it to look at.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], "Quorvel VERSION 2.000 keyboard shortcuts");
    EXPECT_EQ(lines[1], "");

    // The sections: a heading after an empty line, shortcut lines up to the next empty line.
    QStringList headings;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        if (lines[i - 1].isEmpty() && !lines[i].isEmpty() && !lines[i].startsWith(u' ')) {
            headings << lines[i];
        }
    }
    // The last item is no section: the closing paragraph also follows an empty line and is not
    // indented, so its first line is collected as well.
    EXPECT_EQ(
        headings,
        QStringList({"GLOBAL", "SOUND EFFECTS WORKSPACE", "MUSIC WORKSPACE " + DASH + " TRACK LIST",
                     "MUSIC WORKSPACE " + DASH + " PLAYBACK CONTROLS",
                     "SONG ACTIONS (Application Key)", "EXTRA KEYS", "MENUS",
                     "Press Alt, then Left/Right to move between menus, Down/Enter to open"}));

    // It ends with an empty line and the paragraph on the menus, word for word.
    EXPECT_TRUE(SHORTCUT_REFERENCE.endsWith(
        QStringLiteral("\n\nPress Alt, then Left/Right to move between menus, Down/Enter to open\n"
                       "one, Up/Down to move through items, Enter to activate and Escape to\n"
                       "close.  Alt plus an underlined letter opens that menu directly.")));
}

TEST(ShortcutReference, EveryActionStartsInTheTwentyEighthColumn) {
    const QStringList lines = SHORTCUT_REFERENCE.split(u'\n');
    int shortcut_lines = 0;
    int continuations = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (!line.startsWith(u' ')) continue;
        SCOPED_TRACE(line.toStdString());
        if (line.startsWith(QString(26, u' '))) {
            // A continued action: 26 spaces, then the text, right below a line of the same entry.
            ++continuations;
            // Continued text starts at index 26, one place to the left of the action's first
            // letter at index 27.
            EXPECT_NE(line[26], u' ');
            // Stops the test before the line above is looked up, as the first line has none.
            ASSERT_GT(i, 0);
            EXPECT_TRUE(lines[i - 1].startsWith(u' '));
            continue;
        }
        ++shortcut_lines;
        // Two spaces, the key, a space, dots, a space, the action at index 27.
        ASSERT_GT(line.size(), 28);
        EXPECT_NE(line[2], u' ');
        EXPECT_EQ(line[26], u' ');
        EXPECT_NE(line[27], u' ');
        // Index 25 is the last dot, right before the space at 26. The walk goes back from there to
        // the first dot. For "Page Up / Page Down" the key ends at index 20, the space is at 21
        // and the dots fill 22 to 25, so four are counted.
        const qsizetype dots_end = 25;
        qsizetype dots_start = dots_end;
        while (dots_start > 2 && line[dots_start - 1] == u'.') --dots_start;
        EXPECT_GE(dots_end - dots_start + 1, 1) << "no dots";
        // The walk stops at the first character that is no dot, and this has to be the space after
        // the key. For the key "." that is index 3, so the key at index 2 is not taken for part of
        // the dots.
        EXPECT_EQ(line[dots_start - 1], u' ');
        for (qsizetype c = dots_start; c <= dots_end; ++c) EXPECT_EQ(line[c], u'.');
    }
    // The first five terms follow the first five sections. The last two make 36 together, which
    // covers the 28 extra keys and the 8 menus, for 81 lines in all. A key added to the command
    // table that reaches the reference changes this sum.
    EXPECT_EQ(shortcut_lines, 8 + 3 + 16 + 9 + 9 + 16 + 20);
    // One continued line each for Edit and View, two each for Playback and Settings.
    EXPECT_EQ(continuations, 1 + 1 + 2 + 2);

    // Two lines as the user reads them.
    EXPECT_TRUE(
        lines.contains("  Page Up / Page Down .... Raise / lower the pitch of the playing track"));
    const qsizetype edit =
        lines.indexOf("  Edit ................... Add media, remove track, assignments,");
    // indexOf gives -1 for a line that is not found, and the next check would then compare the
    // wrong line.
    ASSERT_GE(edit, 0);
    EXPECT_EQ(lines[edit + 1], "                          recently played, track settings");
}

TEST(ShortcutReference, EveryKeyItListsDoesThatInItsWorkspace) {
    // Sections whose keys are checked in one region only. GLOBAL and EXTRA KEYS are absent because
    // their keys act in more than one region or name their place in the action text.
    const std::map<QString, Region> regions = {
        {"SOUND EFFECTS WORKSPACE", Region::sfx},
        {"MUSIC WORKSPACE " + DASH + " TRACK LIST", Region::music_list},
        {"MUSIC WORKSPACE " + DASH + " PLAYBACK CONTROLS", Region::music_controls},
    };
    // Gathers the distinct slots over all the ranges, so that a range left out of the line shows
    // in the count at the end.
    std::set<std::string> slots_seen;
    int checked = 0;
    for (const ReferenceLine& line : reference_lines()) {
        SCOPED_TRACE((line.section + ": " + line.key).toStdString());
        // The dash picks out the line of slot ranges. The section's other two lines, for the comma
        // and period keys, have none and go on to the ordinary check.
        if (line.section == "SOUND EFFECTS WORKSPACE" && line.key.contains(u'-')) {
            // "1-9,0,Q-P,A-L,Z-M": every slot key triggers its own slot.
            for (const QString& part : line.key.split(u',')) {
                std::vector<std::string> labels;
                if (part.size() == 3 && part[1] == u'-') {
                    // Not a whole row, as the first row goes on after the 9, so slot_row would
                    // find nothing. The first nine labels are taken here and the "0" comes as a
                    // part of its own.
                    if (part == "1-9") {
                        labels.assign(SLOT_ROWS[0].begin(), SLOT_ROWS[0].begin() + 9);
                    } else if (auto row = slot_row(part[0], part[2])) {
                        labels = *row;
                    }
                } else if (part.size() == 1) {
                    labels.push_back(part.toLower().toStdString());
                }
                ASSERT_FALSE(labels.empty()) << part.toStdString();
                for (const std::string& label : labels) {
                    KeyInput in;
                    in.key = parse_key(q(label).toUpper())->key;
                    // The label is compared along with the command, so a key that triggers its
                    // neighbour's slot fails as well.
                    EXPECT_EQ(route_key(in), (RoutedKey{CommandId::trigger_slot, label}));
                    slots_seen.insert(label);
                }
            }
            continue;
        }
        // The left column of these two sections holds menu items and menu titles, not keys, so
        // there is nothing to route. The menu titles are compared in the next test.
        if (line.section == "SONG ACTIONS (Application Key)" || line.section == "MENUS") continue;
        // A line such as "Tab / Shift+Tab" is two keys, each checked and counted by itself.
        for (const QString& key : line.key.split(QStringLiteral(" / "))) {
            ++checked;
            if (auto it = regions.find(line.section); it != regions.end()) {
                if (it->second == Region::music_list && is_list_navigation(key)) continue;
                EXPECT_TRUE(routed(key, it->second).has_value()) << key.toStdString();
            } else if (line.section == "EXTRA KEYS") {
                // Keys added beside the reference's own sections say where they act.
                const auto in_list = routed(key, Region::music_list);
                // True when both Music regions give the key the same command. The next line adds
                // the Sound Effects region, so "everywhere" means one command in all three.
                const bool music = in_list && routed(key, Region::music_controls) == in_list;
                const bool everywhere = music && routed(key, Region::sfx) == in_list;
                // Takes the text after the last opening bracket and drops the closing one.
                // Escape's line gives "Music, while searching", which is why the Music case looks
                // only at how the text starts.
                const QString where = line.action.section(u'(', -1).chopped(1);
                if (where.startsWith("Music")) {
                    EXPECT_TRUE(music && !everywhere) << key.toStdString();
                } else if (where == "Sound Effects") {
                    // In Music the same key may do something else (Page Up raises the pitch).
                    const auto in_sfx = routed(key, Region::sfx);
                    // The two are optionals, so a key that does nothing in the track list also
                    // counts as different. Only a key with the same command in both places fails
                    // here.
                    EXPECT_TRUE(in_sfx && in_sfx != in_list) << key.toStdString();
                } else {
                    EXPECT_TRUE(everywhere) << key.toStdString();
                    EXPECT_TRUE(where == "everywhere" || where == "every window");
                }
            } else {
                // A section that none of the cases above knows ends the test here, instead of
                // passing with its keys unchecked.
                ASSERT_EQ(line.section, "GLOBAL");
                // One region is enough for a key listed as global. The manual's "Both workspaces"
                // list is held to a stricter rule further down, where all three must answer.
                const bool some_region = routed(key, Region::sfx) ||
                                         routed(key, Region::music_list) ||
                                         routed(key, Region::music_controls);
                EXPECT_TRUE(is_menu_shortcut(key) || is_window_key(key) || some_region)
                    << key.toStdString();
            }
        }
    }
    EXPECT_EQ(slots_seen.size(), SLOT_KEYS.size());
    // Guards against a parse that finds hardly any entries, with which the loop would pass after
    // checking next to nothing.
    EXPECT_GT(checked, 30);
}

TEST(ShortcutReference, ListsEveryKeyOfTheProgramAndEveryMenu) {
    std::set<QString> listed;
    QStringList menus;
    for (const ReferenceLine& line : reference_lines()) {
        if (line.section == "MENUS") menus << line.key;
        for (const QString& key : line.key.split(QStringLiteral(" / "))) listed.insert(key);
    }
    // The extra keys are generated from the command table, so none is ever missing.
    const std::set<QString> not_in_reference;
    // Collected first and compared once, so a failure lists every missing key together.
    std::set<QString> missing;
    for (QString key : program_keys()) {
        // The command table spells these two as words, while the reference shows the signs
        // themselves.
        if (key == "Comma") key = ",";
        if (key == "Period") key = ".";
        if (!listed.count(key)) missing.insert(key);
    }
    EXPECT_EQ(missing, not_in_reference);
    QStringList titles;
    // The menu titles carry an ampersand before the underlined letter, which the reference does
    // not show. Both lists are in order, so menus that changed places fail too.
    for (std::string_view title : menu_titles()) titles << q(title).remove(u'&');
    EXPECT_EQ(menus, titles);
}

// The whole text as the user reads it, character for character.
TEST(ShortcutReference, IsTheTextWordForWord) {
    // The raw string starts right after the bracket and closes right after the last full stop, so
    // the expected text has no line break at either end. It is read as UTF-8 because of the dash
    // in two of the headings.
    const QString expected = QString::fromUtf8(R"REF(Quorvel VERSION 2.000 keyboard shortcuts

GLOBAL
  Alt .................... Activate the application menu bar
  Tab / Shift+Tab ........ Switch workspace (Sound Effects / Music)
  Alt+P .................. Add Media menu (Music or Sound Effect)
  Right Control .......... Stop all sound effects
  F1 ..................... User Manual (Help menu)
  F5 ..................... Toggle Microphone ON / OFF
  F8 ..................... Toggle performance mode
  Alt+F4 ................. Exit with safe shutdown

SOUND EFFECTS WORKSPACE
  1-9,0,Q-P,A-L,Z-M ...... Trigger the sound effect in that slot
  , ...................... Decrease sound effects volume by 1 percent
  . ...................... Increase sound effects volume by 1 percent

MUSIC WORKSPACE — TRACK LIST
  Up / Down .............. Navigate the track list
  Enter .................. Play the selected track
  S ...................... Stop music (sound effects keep playing)
  Shift+S ................ Stop music with reverb tail
  Q ...................... Queue the selected track as next
  L ...................... Toggle loop for the current track
  C ...................... Toggle cue preview for the selected track
  Shift+C ................ Cycle cue routing (monitor/master)
  P ...................... Pause / resume the current track
  Delete ................. Remove the selected track from the list
  Application Key ........ Open Song Actions menu
  , ...................... Decrease music volume by 1 percent
  . ...................... Increase music volume by 1 percent
  Ctrl+F ................. Search the track list
  F5 ..................... Toggle Microphone ON / OFF
  F6 ..................... Cycle sort order

MUSIC WORKSPACE — PLAYBACK CONTROLS
  Page Up / Page Down .... Raise / lower the pitch of the playing track
  H ...................... Set a hot cue at the current position
  Shift+H ................ Jump to the hot cue
  I ...................... Set the intro marker at the current position
  Shift+I ................ Clear the intro marker
  O ...................... Set the outro marker at the current position
  Shift+O ................ Clear the outro marker
  , ...................... Decrease music volume by 1 percent
  . ...................... Increase music volume by 1 percent

SONG ACTIONS (Application Key)
  Play on Main Output .... Play the song on the main output
  Play on Monitor ........ Play on monitor/headphones only
  Add to Next Queue ...... Add to the separate next queue
  Open Next Queue ........ View and manage the next queue
  Cue Points ............. Set, preview, or play cue points
  Loop ................... Toggle loop for this track
  Delete ................. Remove from the music list
  Song Information ....... View track details
  Emergency Stop ......... Stop ALL audio immediately

EXTRA KEYS
  F9 ..................... Start or Stop Recording (everywhere)
  F11 .................... Go Live or End Stream (everywhere)
  F7 ..................... Time Left in Headphones (everywhere)
  Shift+F7 ............... Time Calls On/Off (everywhere)
  F12 .................... Panic (every window)
  F2 ..................... Status (everywhere)
  F3 ..................... Play Queue (everywhere)
  Shift+F3 ............... Next Queue (everywhere)
  F4 ..................... Stop After This Track (everywhere)
  Shift+F2 ............... Time to Next Post (everywhere)
  Ctrl+F2 ................ Back-Time the Queue (everywhere)
  Shift+F8 ............... Output Level (everywhere)
  Shift+F4 ............... Find a Track by Length (everywhere)
  Ctrl+F3 ................ Automation Mode (everywhere)
  Ctrl+Shift+F3 .......... Automation (everywhere)
  Ctrl+Shift+slot key .... Stop That Key's Cart (Sound Effects)
  Page Down .............. Next Bank (Sound Effects)
  Page Up ................ Previous Bank (Sound Effects)
  Space .................. Explore Carts (Sound Effects)
  Shift+F6 ............... Sort Music by Artist (Music)
  Ctrl+Shift+A ........... Add Music Folder (Music)
  Ctrl+Shift+R ........... Rescan the Music List (Music)
  Ctrl+Shift+I ........... Import Playlist (Music)
  Ctrl+Shift+E ........... Export Playlist (Music)
  Escape ................. Close Search (Music, while searching)
  Ctrl+Z ................. Undo Remove (Music)
  T ...................... Elapsed and Remaining Time (Music)
  A ...................... Audition Cue Points (Music)

MENUS
  File ................... Add Media, Backup Session, Exit
  Edit ................... Add media, remove track, assignments,
                          recently played, track settings
  View ................... Switch workspaces, performance mode,
                          activity log
  Playback ............... Play, stop, fade stop, reverb stop, queue,
                          loop, cue, cue routing, stop all effects,
                          stop everything, emergency stop
  Audio .................. Audio Settings, Audio Diagnostics
  Tools .................. Keyboard Shortcuts, Restore from Backup
  Settings ............... General, Audio, Microphone, Sound Effects,
                          Playback, Fade, Crossfade, Ducking, Cue and
                          Monitor, Accessibility, Profiles
  Help ................... User Manual, About

Press Alt, then Left/Right to move between menus, Down/Enter to open
one, Up/Down to move through items, Enter to activate and Escape to
close.  Alt plus an underlined letter opens that menu directly.)REF");
    const QStringList want = expected.split(u'\n');
    const QStringList got = SHORTCUT_REFERENCE.split(u'\n');
    // Runs to the end of the longer text. value gives an empty string past the end of a list, so
    // surplus or missing lines are reported by number without an index out of range.
    for (qsizetype i = 0; i < std::max(want.size(), got.size()); ++i) {
        EXPECT_EQ(got.value(i), want.value(i)) << "line " << i + 1;
    }
    // Needed beside the loop: an extra line break at the very end adds one empty line, which
    // equals the empty string value gives for the shorter list, so only this comparison notices
    // it.
    EXPECT_EQ(SHORTCUT_REFERENCE, expected);
}

// ---- the user manual ----

QStringList manual_sections() {
    // Cuts the manual at each pair of empty lines. A single empty line stays inside its section.
    // Without the exact title the result is an empty list, which the callers assert against before
    // they use an index.
    const QString text = user_manual_text();
    const QString title = QStringLiteral("\nQUORVEL VERSION 2.000 USER MANUAL\n\n\n");
    if (!text.startsWith(title)) return {};
    return text.mid(title.size()).split(QStringLiteral("\n\n\n"));
}

TEST(UserManual, HasItsTitleAndEverySectionInOrder) {
    const QStringList sections = manual_sections();
    ASSERT_FALSE(sections.isEmpty()) << "no title line";
    QStringList headings;
    for (const QString& section : sections) headings << section.section(u'\n', 0, 0);
    EXPECT_EQ(headings, QStringList({"What is Quorvel?",
                                     "GETTING STARTED",
                                     "SOUND EFFECTS WINDOW",
                                     "ADDING MEDIA",
                                     "MUSIC AND BACKGROUND MUSIC WINDOW",
                                     "VOLUME CONTROL",
                                     "PITCH CONTROL",
                                     "FADE-IN AND FADE-OUT",
                                     "STOPS",
                                     "CUE / PREVIEW",
                                     "LOOP",
                                     "QUEUE",
                                     "HOT CUE AND MARKERS",
                                     "SETTINGS",
                                     "KEYBOARD SHORTCUTS REFERENCE",
                                     "VERSION 2.000 NEW FEATURES",
                                     "AUDIO TROUBLESHOOTING",
                                     "SCREEN READER OPERATION",
                                     "BACKUP AND RECOVERY",
                                     "CONTROL FROM OUTSIDE THE WINDOW",
                                     "OSC FROM OTHER PROGRAMS"}));
    for (const QString& section : sections) {
        EXPECT_FALSE(section.contains(QStringLiteral("\n\n\n"))) << section.toStdString();
        // More than one line break means at least two lines below the heading, so a heading left
        // without its text fails.
        EXPECT_GT(section.count(u'\n'), 1) << section.toStdString();
    }

    // The newer features under their sub-headings, in order.
    const QStringList features = sections.value(15).split(u'\n');
    // The place of the last sub-heading found. Each search starts there and has to end further on,
    // so a sub-heading that is missing (-1) or out of order fails.
    qsizetype at = 0;
    for (const char* sub :
         {"SONG ACTIONS (Application Key)", "SEPARATE NEXT QUEUE", "HOT CUE POINTS", "MICROPHONE",
          "TALKOVER / DUCKING", "AUDIO SYSTEM / BACKEND", "EMERGENCY STOP"}) {
        const qsizetype found = features.indexOf(QString::fromUtf8(sub), at);
        EXPECT_GT(found, at) << sub;
        EXPECT_EQ(features.value(found - 1), "") << sub;
        // Keeps the old place when a search fails with -1, so the remaining sub-headings are still
        // looked for from a valid index.
        at = std::max(at, found);
    }

    // Getting started is five numbered steps.
    for (int step = 1; step <= 5; ++step) {
        // The line break in front ties the number to the start of a line, so a figure inside a
        // sentence does not count as a step.
        EXPECT_TRUE(sections.value(1).contains(QStringLiteral("\n%1. ").arg(step))) << step;
    }
    EXPECT_FALSE(sections.value(1).contains(QStringLiteral("\n6. ")));
}

TEST(UserManual, DescribesThePlatformItWasBuiltFor) {
    // Line breaks and repeated spaces become single spaces, so a phrase is found even where the
    // manual wraps it over two lines.
    const QString text = user_manual_text().simplified();
#ifdef _WIN32
    for (const char* word : {"NVDA", "JAWS", "Windows Narrator", "Windows WASAPI", "Quorvel.exe"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word;
    }
    EXPECT_FALSE(text.contains(QStringLiteral("Orca")));
#else
    for (const char* word : {"Orca", "ALSA", "JACK Audio Connection Kit", "type quorvel",
                             ".quorvel in", "download it from the website"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(word))) << word;
    }
    // The Windows names must be absent here, so text meant for the other platform cannot slip into
    // this one.
    for (const char* word : {"NVDA", "JAWS", "Narrator", "WASAPI", "DirectSound", "Quorvel.exe"}) {
        EXPECT_FALSE(text.contains(QString::fromUtf8(word))) << word;
    }
#endif
}

struct ManualKeys {
    std::vector<QString> keys;  // every key named, in order
    // One entry for each stretch named, repeats included, with the labels as the slot table spells
    // them.
    std::vector<std::vector<std::string>> slot_rows;
};

// The keys the manual names: slot rows ("Q to P"), combinations, function keys, named keys and
// single capital letters, which the manual uses for nothing but keys.
ManualKeys manual_keys(QString text) {
    // The text is taken by value because it is used up: each pattern's matches are replaced by an
    // underscore, so no later pattern sees them again. The patterns therefore run from the longest
    // forms to the shortest. Were single letters first, "Shift+S" would also be reported as a
    // plain S.
    ManualKeys out;
    const auto take = [&](const QString& pattern,
                          const std::function<void(const QRegularExpressionMatch&)>& each) {
        const QRegularExpression re(pattern);
        auto it = re.globalMatch(text);
        while (it.hasNext()) each(it.next());
        text.replace(re, QStringLiteral("_"));
    };
    // Goes first, so that the two ends of "Q to P" are not counted as two separate keys.
    take(QStringLiteral("\\b([A-Z0-9]) to ([A-Z0-9])\\b"), [&](const QRegularExpressionMatch& m) {
        auto row = slot_row(m.captured(1)[0], m.captured(2)[0]);
        if (row) {
            out.slot_rows.push_back(*row);
        } else {
            out.keys.push_back(m.captured(0));  // not a row: reported as an unknown key
        }
    });
    // Has to precede the general combinations, whose last alternative would take "Ctrl+Shift+slot"
    // and leave "key" behind.
    take(QStringLiteral("\\b(?:(?:Ctrl|Shift|Alt)\\+)+slot key"),
         [&](const QRegularExpressionMatch& m) { out.keys.push_back(m.captured(0)); });
    take(QStringLiteral("\\b(?:(?:Ctrl|Shift|Alt)\\+)+(?:F[0-9]{1,2}|Tab|[A-Za-z0-9]+)"),
         [&](const QRegularExpressionMatch& m) { out.keys.push_back(m.captured(0)); });
    // Matched as whole capitalised words wherever they stand, so a sentence that merely begins
    // with "Enter" or "Delete" counts as naming that key.
    take(QStringLiteral("\\b(?:Page Up|Page Down|Right Control|Left Control|Application "
                        "[Kk]ey|Enter|Escape|Delete|Comma|Period|Tab|Alt|Space)\\b"),
         [&](const QRegularExpressionMatch& m) { out.keys.push_back(m.captured(0)); });
    take(QStringLiteral("\\bF[0-9]{1,2}\\b"),
         [&](const QRegularExpressionMatch& m) { out.keys.push_back(m.captured(0)); });
    // A capital counts only when it stands alone. One that touches a letter, digit, underscore,
    // apostrophe, plus or hyphen on either side, or follows a full stop or slash, is passed over.
    take(QStringLiteral("(?<![\\w'+./-])[A-Z](?![\\w'+-])"),
         [&](const QRegularExpressionMatch& m) { out.keys.push_back(m.captured(0)); });
    return out;
}

TEST(UserManual, NamesOnlyKeysTheProgramHasAndEveryOneOfThem) {
    const ManualKeys named = manual_keys(user_manual_text());

    std::set<QString> known;
    for (const QString& key : program_keys()) known.insert(key);
    // Keys the window leaves to Qt and its Tab filter, and the left Control key, which the
    // manual names as the one that does nothing.
    for (const char* key : {"Alt", "Tab", "Shift+Tab", "Left Control", "Application key"}) {
        known.insert(QString::fromUtf8(key));
    }
    // The first direction: whatever the manual names must exist. A stretch such as "A to B" that
    // is no slot row arrives here as a key and fails.
    for (const QString& key : named.keys) {
        EXPECT_TRUE(known.count(key))
            << "the manual names a key the program does not have: " << key.toStdString();
    }

    const std::set<QString> mentioned(named.keys.begin(), named.keys.end());
    for (const QString& key : program_keys()) {
        // The command table writes "Application Key" with a capital K, and the manual may use
        // either spelling.
        const bool found = mentioned.count(key) ||
                           (key == "Application Key" && mentioned.count("Application key"));
        EXPECT_TRUE(found) << "the manual never names " << key.toStdString();
    }
    // The four rows of the cart wall.
    std::set<std::vector<std::string>> rows(named.slot_rows.begin(), named.slot_rows.end());
    // The set drops rows named more than once, so this says that each row is named somewhere.
    EXPECT_EQ(rows.size(), SLOT_ROWS.size());
}

TEST(UserManual, ItsShortKeyListSaysWhatEachKeyDoesWhere) {
    const QStringList sections = manual_sections();
    // Index 14 below relies on this count, and a section added before the key list would move it.
    ASSERT_EQ(sections.size(), 21);
    const QStringList lines = sections[14].split(u'\n');
    ASSERT_EQ(lines.value(0), "KEYBOARD SHORTCUTS REFERENCE");

    // Blocks of "  keys: action" lines under "Both workspaces:", "Sound Effects window:", ...
    Region region = Region::sfx;
    // Set again at every heading and left alone by empty lines, so it always speaks of the latest
    // heading. While both flags are false the lines are skipped.
    bool in_region = false;
    bool everywhere = false;
    QString block;
    // Counts the keys checked under each heading. The totals at the end show when a line was
    // skipped or read differently, which the checks inside the loop could not.
    std::map<QString, int> per_block;
    for (const QString& line : lines) {
        if (line.isEmpty()) {
            block.clear();
            continue;
        }
        if (!line.startsWith(u' ')) {
            block = line;
            everywhere = line == "Both workspaces:";
            const std::pair<const char*, Region> blocks[] = {
                {"Sound Effects window:", Region::sfx},
                {"Track list:", Region::music_list},
                {"Playback controls:", Region::music_controls}};
            in_region = false;
            for (const auto& [name, r] : blocks) {
                if (line == name) {
                    region = r;
                    in_region = true;
                }
            }
            continue;
        }
        if (!everywhere && !in_region) continue;  // the menus
        for (const QString& entry : line.trimmed().split(QStringLiteral("; "))) {
            const QString keys = entry.section(QStringLiteral(": "), 0, 0);
            // section returns the whole entry when it holds no ": ", so equality means that the
            // entry has no key part.
            ASSERT_NE(keys, entry) << "no key part in " << entry.toStdString();
            // Used here for the slot rows only. The other keys come from splitting at the commas
            // below, so that each name is checked exactly as it is written.
            const ManualKeys named = manual_keys(keys);
            for (const auto& row : named.slot_rows) {
                for (const std::string& label : row) {
                    KeyInput in;
                    in.region = region;
                    in.key = parse_key(q(label).toUpper())->key;
                    EXPECT_EQ(route_key(in), (RoutedKey{CommandId::trigger_slot, label}))
                        << block.toStdString();
                    ++per_block[block];
                }
            }
            for (const QString& key : keys.split(QStringLiteral(", "))) {
                if (key.contains(QStringLiteral(" to "))) continue;  // a slot row, above
                SCOPED_TRACE((block + " " + key).toStdString());
                // Counted before the checks, so the list navigation keys, which go on to the next
                // key without a route, are in the totals too.
                ++per_block[block];
                if (everywhere) {
                    // A key listed for both workspaces has to answer in every region, unless it is
                    // a menu shortcut or a key the window itself handles.
                    const bool all_regions = routed(key, Region::sfx) &&
                                             routed(key, Region::music_list) &&
                                             routed(key, Region::music_controls);
                    EXPECT_TRUE(is_menu_shortcut(key) || is_window_key(key) || all_regions);
                } else if (region == Region::music_list && is_list_navigation(key)) {
                    continue;
                } else {
                    EXPECT_TRUE(routed(key, region).has_value());
                }
            }
        }
    }
    EXPECT_EQ(per_block["Both workspaces:"], 18);
    // The 36 are the slot keys, counted label by label from the rows. The other six are single
    // keys from the same block.
    EXPECT_EQ(per_block["Sound Effects window:"], 36 + 2 + 4);
    EXPECT_EQ(per_block["Track list:"], 28);
    EXPECT_EQ(per_block["Playback controls:"], 23);
}

// ---- About ----

TEST(AboutText, NamesTheProgramItsVersionAndItsMakers) {
    const QStringList lines = about_text().split(u'\n');
    // Every index below, up to 13, relies on this count, so a different one ends the test here.
    ASSERT_EQ(lines.size(), 14);
    EXPECT_EQ(lines[0], "Quorvel 2.0.1");
    EXPECT_EQ(lines[4], "Accessible Live DJ and Audio Performance Software");
    const std::pair<int, const char*> labelled[] = {
        {6, "Original Creator: "},
        {7, "Original Technology: "},
        {9, "Continuation, modernization and improvements: "},
        {11, "Current implementation: "},
    };
    for (const auto& [index, label] : labelled) {
        EXPECT_TRUE(lines[index].startsWith(QString::fromUtf8(label)))
            << lines[index].toStdString();
        // Something has to follow the label, so a line with its name left out fails. The labels
        // are plain ASCII, so their length in bytes equals their length in characters.
        EXPECT_GT(lines[index].size(), qsizetype(std::strlen(label)));
    }
    EXPECT_TRUE(lines[2].contains(QStringLiteral("Quorvel")));
    for (int empty : {1, 3, 5, 8, 10, 12, 13}) EXPECT_EQ(lines[empty], "") << empty;
    for (const char* part : {"Qt", "PortAudio", "libsndfile"}) {
        EXPECT_TRUE(lines[11].contains(QString::fromUtf8(part))) << part;
    }
}

}  // namespace
}  // namespace quorvel
