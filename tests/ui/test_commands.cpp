// The command table and the key router, without any widget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/hotkeys.h"
#include "ui/commands/commands.h"

namespace quorvel {
namespace {

using C = CommandId;
// Short names for the modifiers, so that most rows of the tables below fit on one line. They
// combine with |, as in CTRL | SHIFT for the chord that stops one cart.
constexpr auto NONE = Qt::NoModifier;
constexpr auto SHIFT = Qt::ShiftModifier;
constexpr auto CTRL = Qt::ControlModifier;
constexpr auto ALT = Qt::AltModifier;

// One key press and what the router must make of it. Rows are filled by position, so the order of
// the members matters: a new flag belongs at the end, with a default, or the existing rows would
// shift their values into the wrong members.
struct Row {
    const char* name;
    Region region;
    int key;
    Qt::KeyboardModifiers mods;
    // Empty means that the press leads to no command. That is a different answer from C::swallow,
    // which is a routed result of its own, so a row for a held key that must do nothing still
    // names it.
    std::optional<RoutedKey> expected;
    // The three flags are off unless a row sets them, and a later one can only be given after
    // those before it: the row that closes the search with Escape writes false, false, true to
    // reach search_open.
    bool auto_repeat = false;
    bool right_control = false;
    bool search_open = false;
};

// Wraps the result in an optional, so that a row can hold either a command or std::nullopt. The
// slot stays empty for commands that do not concern one cart.
std::optional<RoutedKey> cmd(C id, std::string slot = {}) {
    return RoutedKey{id, std::move(slot)};
}

// Runs the router over a table, one row per press. Several keys appear under more than one region
// because their meaning depends on it: Q triggers cart "q" in the Sound Effects region but queues
// the selected track in the list, and Page Down is the next bank in one and lowers the pitch in
// the controls.
TEST(KeyRouter, KeysMeanWhatTheTableSays) {
    // Local names for the three regions, so that each row reads as region, key, modifiers and
    // result.
    const Region SFX = Region::sfx, LIST = Region::music_list, CTL = Region::music_controls;
    const Row rows[] = {
        // Control keys and the Application key, in every region.
        {"right control stops effects", LIST, Qt::Key_Control, CTRL, cmd(C::stop_all_sfx), false,
         true},
        {"left control is swallowed", SFX, Qt::Key_Control, CTRL, cmd(C::swallow)},
        {"held right control stops once", SFX, Qt::Key_Control, CTRL, cmd(C::swallow), true, true},
        {"application key in sfx", SFX, Qt::Key_Menu, NONE, cmd(C::song_actions)},
        {"application key in controls", CTL, Qt::Key_Menu, NONE, cmd(C::song_actions)},
        // Sound effects: the key code alone decides.
        {"slot key", SFX, Qt::Key_Q, NONE, cmd(C::trigger_slot, "q")},
        {"shift slot key", SFX, Qt::Key_Q, SHIFT, cmd(C::trigger_slot, "q")},
        {"ctrl slot key", SFX, Qt::Key_F, CTRL, cmd(C::trigger_slot, "f")},
        {"digit zero", SFX, Qt::Key_0, NONE, cmd(C::trigger_slot, "0")},
        {"held slot key does not machine-gun", SFX, Qt::Key_Q, NONE, cmd(C::swallow), true},
        {"effects volume down", SFX, Qt::Key_Comma, NONE, cmd(C::sfx_volume_down)},
        {"effects volume repeats", SFX, Qt::Key_Period, NONE, cmd(C::sfx_volume_up), true},
        {"F5 ignored in sfx", SFX, Qt::Key_F5, NONE, std::nullopt},
        {"F6 ignored in sfx", SFX, Qt::Key_F6, NONE, std::nullopt},
        {"enter ignored in sfx", SFX, Qt::Key_Return, NONE, std::nullopt},
        // Keys of the banks of carts, in the Sound Effects region only.
        {"space explores the carts in sfx", SFX, Qt::Key_Space, NONE, cmd(C::toggle_explore)},
        {"space is no key in the list", LIST, Qt::Key_Space, NONE, std::nullopt},
        {"page down is the next bank in sfx", SFX, Qt::Key_PageDown, NONE, cmd(C::next_bank)},
        {"page up is the bank before in sfx", SFX, Qt::Key_PageUp, NONE, cmd(C::previous_bank)},
        {"ctrl shift Q stops cart Q alone", SFX, Qt::Key_Q, CTRL | SHIFT, cmd(C::stop_cart, "q")},
        {"ctrl Q still plays it", SFX, Qt::Key_Q, CTRL, cmd(C::trigger_slot, "q")},
        // Music.
        {"music volume down", LIST, Qt::Key_Comma, NONE, cmd(C::music_volume_down)},
        {"music volume up repeats", CTL, Qt::Key_Period, NONE, cmd(C::music_volume_up), true},
        {"S stops", LIST, Qt::Key_S, NONE, cmd(C::stop_music)},
        {"ctrl S still stops", LIST, Qt::Key_S, CTRL, cmd(C::stop_music)},
        {"shift S reverb stop", CTL, Qt::Key_S, SHIFT, cmd(C::reverb_stop_music)},
        {"held S acts once", LIST, Qt::Key_S, NONE, cmd(C::swallow), true},
        {"Q queues, shift ignored", LIST, Qt::Key_Q, SHIFT, cmd(C::queue_selected)},
        {"L loop", CTL, Qt::Key_L, NONE, cmd(C::toggle_loop)},
        {"C cue", LIST, Qt::Key_C, NONE, cmd(C::toggle_cue)},
        {"shift C routing", LIST, Qt::Key_C, SHIFT, cmd(C::cycle_routing)},
        {"P pause", LIST, Qt::Key_P, NONE, cmd(C::toggle_pause)},
        {"F5 microphone", CTL, Qt::Key_F5, NONE, cmd(C::toggle_mic)},
        {"F6 sort", LIST, Qt::Key_F6, NONE, cmd(C::cycle_sort)},
        {"ctrl F search", CTL, Qt::Key_F, CTRL, cmd(C::toggle_search)},
        {"plain F nothing", LIST, Qt::Key_F, NONE, std::nullopt},
        {"escape without search", LIST, Qt::Key_Escape, NONE, std::nullopt},
        {"escape closes search", LIST, Qt::Key_Escape, NONE, cmd(C::close_search), false, false,
         true},
        {"enter plays in list", LIST, Qt::Key_Return, NONE, cmd(C::play_selected)},
        {"keypad enter plays", LIST, Qt::Key_Enter, NONE, cmd(C::play_selected)},
        {"enter not in controls", CTL, Qt::Key_Return, NONE, std::nullopt},
        {"delete in list", LIST, Qt::Key_Delete, NONE, cmd(C::delete_selected)},
        {"delete not in controls", CTL, Qt::Key_Delete, NONE, std::nullopt},
        {"page up pitch repeats", LIST, Qt::Key_PageUp, NONE, cmd(C::pitch_up), true},
        {"page down pitch", CTL, Qt::Key_PageDown, NONE, cmd(C::pitch_down)},
        {"H in controls", CTL, Qt::Key_H, NONE, cmd(C::set_hot_cue)},
        {"shift H in controls", CTL, Qt::Key_H, SHIFT, cmd(C::jump_hot_cue)},
        {"H not in list", LIST, Qt::Key_H, NONE, std::nullopt},
        {"I intro", CTL, Qt::Key_I, NONE, cmd(C::set_intro)},
        {"shift I clears intro", CTL, Qt::Key_I, SHIFT, cmd(C::clear_intro)},
        {"O outro", CTL, Qt::Key_O, NONE, cmd(C::set_outro)},
        {"shift O clears outro", CTL, Qt::Key_O, SHIFT, cmd(C::clear_outro)},
        {"O not in list", LIST, Qt::Key_O, SHIFT, std::nullopt},
        {"held enter plays once", LIST, Qt::Key_Return, NONE, cmd(C::swallow), true},
        {"T tells the time in the list", LIST, Qt::Key_T, NONE, cmd(C::announce_time)},
        {"T tells the time in the controls", CTL, Qt::Key_T, SHIFT, cmd(C::announce_time)},
        {"T is a slot in sfx", SFX, Qt::Key_T, NONE, cmd(C::trigger_slot, "t")},
        // The menu shortcuts, in every region and before the slot keys.
        {"alt P adds media in sfx", SFX, Qt::Key_P, ALT, cmd(C::add_media)},
        {"alt P adds media in the list", LIST, Qt::Key_P, ALT, cmd(C::add_media)},
        {"alt shift P is no shortcut", LIST, Qt::Key_P, ALT | SHIFT, cmd(C::toggle_pause)},
        {"F1 opens the manual", CTL, Qt::Key_F1, NONE, cmd(C::user_manual)},
        {"ctrl F1 is no shortcut", SFX, Qt::Key_F1, CTRL, std::nullopt},
        {"F8 performance mode", SFX, Qt::Key_F8, NONE, cmd(C::performance_mode)},
        {"held F8 flips once", LIST, Qt::Key_F8, NONE, cmd(C::swallow), true},
        {"alt F4 exits", LIST, Qt::Key_F4, ALT, cmd(C::exit)},
        {"F9 records in sfx", SFX, Qt::Key_F9, NONE, cmd(C::toggle_recording)},
        {"F9 records in the list", LIST, Qt::Key_F9, NONE, cmd(C::toggle_recording)},
        {"F9 records in the controls", CTL, Qt::Key_F9, NONE, cmd(C::toggle_recording)},
        {"held F9 toggles once", CTL, Qt::Key_F9, NONE, cmd(C::swallow), true},
        {"shift F9 is no shortcut", SFX, Qt::Key_F9, SHIFT, std::nullopt},
        {"F7 time left in sfx", SFX, Qt::Key_F7, NONE, cmd(C::speak_time_left)},
        {"F7 time left in the list", LIST, Qt::Key_F7, NONE, cmd(C::speak_time_left)},
        {"shift F7 time calls in the controls", CTL, Qt::Key_F7, SHIFT, cmd(C::toggle_time_calls)},
        {"shift F7 time calls in sfx", SFX, Qt::Key_F7, SHIFT, cmd(C::toggle_time_calls)},
        {"held shift F7 switches once", LIST, Qt::Key_F7, SHIFT, cmd(C::swallow), true},
        {"ctrl F7 is no shortcut", LIST, Qt::Key_F7, CTRL, std::nullopt},
        // Tab is for the focused widget's own use once it has passed it on.
        {"tab after the widgets", LIST, Qt::Key_Tab, NONE, std::nullopt},
    };
    // Each row is checked with EXPECT, so one wrong row does not hide the ones after it; the trace
    // names the row that failed.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A fresh input for each row, so no flag carries over from the row before. The stage is
        // left at its default, which has to be the one after the widgets: a slot key gives a
        // command here, but nothing in the before_widgets stage tested below.
        KeyInput in;
        in.region = r.region;
        in.key = r.key;
        in.modifiers = r.mods;
        in.auto_repeat = r.auto_repeat;
        in.right_control = r.right_control;
        in.search_open = r.search_open;
        EXPECT_EQ(route_key(in), r.expected);
    }
}

// In the early stage the router may claim only what moves between regions. A slot key must come
// back empty here, or a focused widget would never get the chance to use it first.
TEST(KeyRouter, TabMovesBetweenRegionsBeforeAnyWidgetSeesIt) {
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        std::optional<RoutedKey> expected;
    };
    // Shift+Tab can arrive as Key_Backtab or as Key_Tab with Shift, and both must go to the
    // previous region. With Ctrl or Alt held, Tab is not claimed at all.
    const Case cases[] = {
        {"tab", Qt::Key_Tab, NONE, cmd(C::next_region)},
        {"shift tab", Qt::Key_Backtab, SHIFT, cmd(C::previous_region)},
        {"tab reported with shift", Qt::Key_Tab, SHIFT, cmd(C::previous_region)},
        {"ctrl tab is left alone", Qt::Key_Tab, CTRL, std::nullopt},
        {"alt tab is left alone", Qt::Key_Tab, ALT, std::nullopt},
        {"a slot key waits for the widgets", Qt::Key_Q, NONE, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer must not depend on the region, so each case is repeated for every region in
        // the cycle.
        for (Region region : REGION_CYCLE) {
            KeyInput in;
            in.region = region;
            in.key = c.key;
            in.modifiers = c.mods;
            in.stage = KeyStage::before_widgets;
            EXPECT_EQ(route_key(in), c.expected);
        }
    }
}

// Ties the key table to SLOT_KEYS in both directions: a slot without a row, a row for an unknown
// slot, a slot listed twice or a different order all make the final comparison fail.
TEST(CommandTable, EverySlotHasItsKeyRow) {
    std::vector<std::string_view> labels;
    for (const KeyBinding& row : key_bindings()) {
        if (row.id != C::trigger_slot) continue;
        labels.push_back(row.slot);
        // Only the key is set. The expected trigger_slot depends on the default region being Sound
        // Effects, since in the list the same Q would queue a track instead.
        KeyInput in;
        in.key = row.key;
        EXPECT_EQ(route_key(in), cmd(C::trigger_slot, std::string(row.slot))) << row.keys_text;
    }
    // Compares the sequences element by element, so the rows must also stand in the order of
    // SLOT_KEYS.
    EXPECT_EQ(labels, std::vector<std::string_view>(SLOT_KEYS.begin(), SLOT_KEYS.end()));
}

TEST(CommandTable, MenusAreInOrderAndEveryItemIsWellFormed) {
    std::vector<std::string_view> seen;
    for (const MenuItem& item : menu_items()) {
        // A title is added only when it differs from the one just before it. Items in the order A,
        // A, B, A therefore give A, B, A, and a menu whose items are split up appears twice and
        // fails the comparison with menu_titles().
        if (seen.empty() || seen.back() != item.menu) seen.push_back(item.menu);
        if (item.id == C::separator || !item.submenu.empty())
            continue;  // routing modes: no mnemonic
        // The "&" marks the mnemonic, the letter that picks the item from the keyboard. Separators
        // and submenu items were skipped above and need none.
        EXPECT_NE(item.text.find('&'), std::string_view::npos) << item.text;
    }
    // Each menu's items are contiguous and the menus come in the bar's order.
    EXPECT_EQ(std::vector<std::string_view>(menu_titles().begin(), menu_titles().end()), seen);
}

// ---- commands by name ----

TEST(CommandNames, EveryNameLeadsBackToItself) {
    // Takes every name through command_from_name and back through command_name, which must return
    // the same spelling, capitals included.
    const std::vector<std::string> names = all_command_names();
    // The table's names, a slot key's for each slot, and one for each bank.
    ASSERT_EQ(names.size(), command_names().size() + SLOT_KEYS.size() + 10);
    // Collects the names in lower case, because lookup ignores case: two names that differ only in
    // capitals would answer to the same text.
    std::set<std::string> lowered;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const auto routed = command_from_name(name);
        // An ASSERT, because the next line dereferences the result. A failure here ends the whole
        // test, not just this name.
        ASSERT_TRUE(routed.has_value());
        EXPECT_EQ(command_name(*routed), name);
        std::string lower = name;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which a plain char can hold.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_TRUE(lowered.insert(lower).second) << "two commands answer to this name";
        // Names are typed in a shell and a desktop's shortcut settings: plain, one line, no "&".
        EXPECT_EQ(name.find_first_of("&\n\t\""), std::string::npos);
        // Menu texts may end in "...", but names may not: "Add Media..." is refused as a name
        // further down.
        EXPECT_EQ(name.find("..."), std::string::npos);
    }
}

TEST(CommandNames, EveryCommandOfTheMenusAndKeysHasOneName) {
    // A set, so that a command found both in a menu and on a key, or on several keys, counts once.
    std::set<CommandId> ids;
    for (const MenuItem& item : menu_items()) ids.insert(item.id);
    for (const KeyBinding& row : key_bindings()) ids.insert(row.id);
    ids.erase(C::separator);
    ids.erase(C::swallow);
    ids.erase(C::trigger_slot);  // one name per slot, checked below
    ids.erase(C::stop_cart);     // a chord of each slot key, which outside controls leave alone
    for (CommandId id : ids) {
        // Exactly one is required: zero would leave the command out of reach by name, and two
        // would leave it unclear which name command_name should return.
        const auto rows = std::count_if(command_names().begin(), command_names().end(),
                                        [&](const CommandName& row) { return row.id == id; });
        EXPECT_EQ(rows, 1) << "command " << int(id);
    }
    // Each id was found to have one row, so equal sizes also prove that no row names a command
    // absent from the menus and keys.
    EXPECT_EQ(command_names().size(), ids.size());
    for (std::string_view slot : SLOT_KEYS) {
        EXPECT_EQ(command_from_name("key:" + std::string(slot)),
                  cmd(C::trigger_slot, std::string(slot)));
    }
    // What cannot be named gives an empty string rather than an error: the internal swallow, and a
    // trigger_slot whose slot is not a slot key, such as "+".
    EXPECT_EQ(command_name(RoutedKey{C::swallow, {}}), "");
    EXPECT_EQ(command_name(RoutedKey{C::trigger_slot, "+"}), "");
    // A cart of another bank, and a bank, by name.
    EXPECT_EQ(command_from_name("key:3:q"), cmd(C::trigger_slot, "3:q"));
    // The bank number is part of the slot text, so "3:q" passes through both directions unchanged,
    // while a plain "q" carries no bank.
    EXPECT_EQ(command_name(RoutedKey{C::trigger_slot, "3:q"}), "key:3:q");
    EXPECT_EQ(command_from_name("Bank:10"), cmd(C::choose_bank, "10"));
    // Banks run from 1 to 10, so 0 and 11 are refused on either side, as are a bank that is not a
    // number and a bank with no slot after it.
    for (const char* wrong : {"key:11:q", "key:0:q", "key:3:", "key:x:q", "bank:0", "bank:11"})
        EXPECT_EQ(command_from_name(wrong), std::nullopt) << wrong;
}

TEST(CommandNames, WhatAUserTypesAndWhatIsNoCommand) {
    // Only case is forgiven. A space before, after or doubled inside, a leading "&", the dots of a
    // menu text or a mere beginning such as "Stop" finds nothing. "key:," fails too, since the
    // comma is a volume key and not a slot.
    const std::pair<const char*, std::optional<RoutedKey>> cases[] = {
        {"Play/Pause", cmd(C::toggle_pause)},
        {"play/pause", cmd(C::toggle_pause)},
        {"EMERGENCY STOP", cmd(C::emergency_stop)},
        {"Stop Music", cmd(C::stop_music)},
        {"Settings: Audio", cmd(C::settings_audio)},
        {"Audio Settings", cmd(C::audio_settings)},
        {"key:q", cmd(C::trigger_slot, "q")},
        {"KEY:Q", cmd(C::trigger_slot, "q")},
        {"key:0", cmd(C::trigger_slot, "0")},
        {"", std::nullopt},
        {"key:", std::nullopt},
        {"key:qq", std::nullopt},
        {"key:,", std::nullopt},
        {"Stop", std::nullopt},
        {" Stop Music", std::nullopt},
        {"Stop Music ", std::nullopt},
        {"Stop  Music", std::nullopt},
        {"&Stop Music", std::nullopt},
        {"Add Media...", std::nullopt},
        {"swallow", std::nullopt},
        {"separator", std::nullopt},
        {"Stop Music\nExit", std::nullopt},
        {"General", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(command_from_name(name), expected);
    }
    // The name is matched whole: text after a NUL is part of it.
    EXPECT_EQ(command_from_name(std::string_view("Exit\0x", 6)), std::nullopt);
}

// Checks is_sounding alone, with no dialog involved. Pausing and stopping count as sounding just
// as triggering a cart does; exit, settings, deleting and swallow do not.
TEST(CommandNames, OnlyCommandsThatStartOrStopSoundRunWhileADialogIsOpen) {
    const std::pair<RoutedKey, bool> cases[] = {
        {RoutedKey{C::trigger_slot, "q"}, true},
        {RoutedKey{C::emergency_stop, {}}, true},
        {RoutedKey{C::toggle_pause, {}}, true},
        {RoutedKey{C::stop_all_sfx, {}}, true},
        {RoutedKey{C::exit, {}}, false},
        {RoutedKey{C::settings_audio, {}}, false},
        {RoutedKey{C::delete_selected, {}}, false},
        {RoutedKey{C::swallow, {}}, false},
    };
    for (const auto& [routed, sounding] : cases) {
        // The command is traced as a number, which has to be looked up in CommandId when a case
        // fails.
        SCOPED_TRACE(int(routed.id));
        EXPECT_EQ(is_sounding(routed), sounding);
    }
}

}  // namespace
}  // namespace quorvel
