/*
 * Holds the fixed tables of menu items and key bindings and turns a key press into the command it
 * stands for. Nothing is run here: route_key returns an id, and the caller acts on it. It deals
 * with Control, the Menu key and the effects slots itself, then walks the key rows of the focused
 * region, where the first match wins. The tables are compile-time constants, so the spans handed
 * out stay valid for the whole run.
 */
#include "commands.h"

#include <array>

#include "core/hotkeys.h"

namespace quorvel {

namespace {

using C = CommandId;

// These titles also serve as the menu field of each item, so an item finds its menu by the same
// text. The ampersand marks the letter that opens the menu with Alt.
constexpr std::string_view FILE_MENU = "&File";
constexpr std::string_view EDIT_MENU = "&Edit";
constexpr std::string_view VIEW_MENU = "&View";
constexpr std::string_view PLAYBACK_MENU = "P&layback";
constexpr std::string_view AUDIO_MENU = "&Audio";
constexpr std::string_view TOOLS_MENU = "&Tools";
constexpr std::string_view SETTINGS_MENU = "&Settings";
constexpr std::string_view HELP_MENU = "&Help";
constexpr std::string_view ROUTING_SUBMENU = "Cue &Routing";

// The size is written out and has to grow with the list: one title too many does not compile, but
// one too few leaves an empty title at the end.
constexpr std::array<std::string_view, 8> MENU_TITLES = {FILE_MENU,     EDIT_MENU,  VIEW_MENU,
                                                         PLAYBACK_MENU, AUDIO_MENU, TOOLS_MENU,
                                                         SETTINGS_MENU, HELP_MENU};

// Items made here sit directly in their menu; the submenu field stays empty.
constexpr MenuItem item(std::string_view menu, C id, std::string_view text,
                        std::string_view shortcut = {}, std::string_view tip = {},
                        bool checkable = false) {
    return MenuItem{menu, {}, id, text, shortcut, tip, checkable};
}
// A separator carries C::separator in place of a command, so code walking the table must test for
// it before using the id or the text.
constexpr MenuItem sep(std::string_view menu, std::string_view submenu = {}) {
    return MenuItem{menu, submenu, C::separator, {}, {}, {}, false};
}
// The routing choices are checkable, so the menu can show which one is in force.
constexpr MenuItem routing(C id, std::string_view text) {
    return MenuItem{PLAYBACK_MENU, ROUTING_SUBMENU, id, text, {}, {}, true};
}

// An id is not unique in this table: shortcuts_reference stands under both Tools and Settings, so
// a lookup by id must expect more than one item. Where a key is named in the text but the shortcut
// field is empty, as with "(Shift+S)", the text is only a hint and the key itself comes from
// MUSIC_KEYS.
constexpr MenuItem MENU_ITEMS[] = {
    item(FILE_MENU, C::add_media, "Add &Media...", "Alt+P",
         "Add background music or a sound effect"),
    sep(FILE_MENU),
    item(FILE_MENU, C::backup_session, "&Backup Session..."),
    sep(FILE_MENU),
    item(FILE_MENU, C::exit, "E&xit", "Alt+F4"),

    item(EDIT_MENU, C::add_music, "Add &Background Music / Music..."),
    item(EDIT_MENU, C::add_sound_effect, "Add &Sound Effect..."),
    sep(EDIT_MENU),
    item(EDIT_MENU, C::delete_selected, "&Remove Selected Track from List"),
    item(EDIT_MENU, C::show_assignments, "Sound Effect &Assignments..."),
    item(EDIT_MENU, C::recently_played, "&Recently Played..."),
    sep(EDIT_MENU),
    item(EDIT_MENU, C::track_settings, "Track &Settings..."),

    item(VIEW_MENU, C::view_sfx, "&Sound Effects Window"),
    item(VIEW_MENU, C::view_music, "&Music Window"),
    sep(VIEW_MENU),
    item(VIEW_MENU, C::performance_mode, "Performance &Mode", "F8", {}, true),
    sep(VIEW_MENU),
    item(VIEW_MENU, C::activity_log, "&Activity Log..."),

    item(PLAYBACK_MENU, C::play_selected, "&Play Selected Track"),
    item(PLAYBACK_MENU, C::stop_music, "&Stop Music"),
    item(PLAYBACK_MENU, C::fade_stop_music, "Fade &Out and Stop Music"),
    item(PLAYBACK_MENU, C::reverb_stop_music, "Stop Music with Reverb &Tail (Shift+S)"),
    item(PLAYBACK_MENU, C::queue_selected, "&Queue Selected Track"),
    item(PLAYBACK_MENU, C::toggle_loop, "Toggle &Loop"),
    item(PLAYBACK_MENU, C::toggle_cue, "Toggle &Cue Preview"),
    sep(PLAYBACK_MENU),
    routing(C::routing_monitor_only, "Monitor only"),
    routing(C::routing_master_monitor, "Master and Monitor"),
    routing(C::routing_master_only, "Master only"),
    sep(PLAYBACK_MENU),
    item(PLAYBACK_MENU, C::stop_all_sfx, "Stop &All Sound Effects"),
    item(PLAYBACK_MENU, C::stop_everything, "Stop E&verything"),
    sep(PLAYBACK_MENU),
    item(PLAYBACK_MENU, C::emergency_stop, "&Emergency Stop \u2014 Stop All Audio"),

    item(AUDIO_MENU, C::audio_settings, "&Audio Settings..."),
    item(AUDIO_MENU, C::audio_diagnostics, "&Audio Diagnostics..."),

    item(TOOLS_MENU, C::shortcuts_reference, "Keyboard &Shortcuts Reference"),
    sep(TOOLS_MENU),
    item(TOOLS_MENU, C::restore_backup, "&Restore Session from Backup..."),

    item(SETTINGS_MENU, C::settings_general, "&General"),
    item(SETTINGS_MENU, C::settings_audio, "Aud&io"),
    item(SETTINGS_MENU, C::settings_sound_effects, "&Sound Effects"),
    item(SETTINGS_MENU, C::settings_microphone, "&Microphone"),
    item(SETTINGS_MENU, C::settings_playback, "&Playback"),
    item(SETTINGS_MENU, C::settings_fade, "&Fade"),
    item(SETTINGS_MENU, C::settings_crossfade, "C&rossfade"),
    item(SETTINGS_MENU, C::settings_ducking, "&Ducking"),
    item(SETTINGS_MENU, C::settings_cue_monitor, "&Cue and Monitor"),
    item(SETTINGS_MENU, C::settings_accessibility, "Ac&cessibility"),
    item(SETTINGS_MENU, C::settings_profiles, "Pr&ofiles"),
    sep(SETTINGS_MENU),
    item(SETTINGS_MENU, C::shortcuts_reference, "Keyboard &Shortcuts Reference"),

    item(HELP_MENU, C::user_manual, "&User Manual (F1)", "F1"),
    sep(HELP_MENU),
    item(HELP_MENU, C::check_updates, "Check for &Updates..."),
    sep(HELP_MENU),
    item(HELP_MENU, C::about, "&About..."),
};

constexpr ShiftRule ANY = ShiftRule::any;
constexpr ShiftRule NO_SHIFT = ShiftRule::without;
constexpr ShiftRule SHIFT = ShiftRule::with;

// The music keys in the order the handler tests them.
constexpr KeyBinding MUSIC_KEYS[] = {
    {C::music_volume_down, Qt::Key_Comma, ANY, false, IN_MUSIC, true, false, "Comma"},
    {C::music_volume_up, Qt::Key_Period, ANY, false, IN_MUSIC, true, false, "Period"},
    {C::stop_music, Qt::Key_S, NO_SHIFT, false, IN_MUSIC, false, false, "S"},
    {C::reverb_stop_music, Qt::Key_S, SHIFT, false, IN_MUSIC, false, false, "Shift+S"},
    {C::queue_selected, Qt::Key_Q, ANY, false, IN_MUSIC, false, false, "Q"},
    {C::toggle_loop, Qt::Key_L, ANY, false, IN_MUSIC, false, false, "L"},
    {C::toggle_cue, Qt::Key_C, NO_SHIFT, false, IN_MUSIC, false, false, "C"},
    {C::cycle_routing, Qt::Key_C, SHIFT, false, IN_MUSIC, false, false, "Shift+C"},
    {C::toggle_pause, Qt::Key_P, ANY, false, IN_MUSIC, false, false, "P"},
    {C::toggle_mic, Qt::Key_F5, ANY, false, IN_MUSIC, false, false, "F5"},
    {C::cycle_sort, Qt::Key_F6, ANY, false, IN_MUSIC, false, false, "F6"},
    {C::toggle_search, Qt::Key_F, ANY, true, IN_MUSIC, false, false, "Ctrl+F"},
    {C::close_search, Qt::Key_Escape, ANY, false, IN_MUSIC, false, true, "Escape"},
    {C::play_selected, Qt::Key_Return, ANY, false, IN_LIST, false, false, "Enter"},
    {C::play_selected, Qt::Key_Enter, ANY, false, IN_LIST, false, false, "Enter"},
    {C::delete_selected, Qt::Key_Delete, ANY, false, IN_LIST, false, false, "Delete"},
    {C::pitch_up, Qt::Key_PageUp, ANY, false, IN_MUSIC, true, false, "Page Up"},
    {C::pitch_down, Qt::Key_PageDown, ANY, false, IN_MUSIC, true, false, "Page Down"},
    {C::set_hot_cue, Qt::Key_H, NO_SHIFT, false, IN_CONTROLS, false, false, "H"},
    {C::jump_hot_cue, Qt::Key_H, SHIFT, false, IN_CONTROLS, false, false, "Shift+H"},
    {C::set_intro, Qt::Key_I, NO_SHIFT, false, IN_CONTROLS, false, false, "I"},
    {C::clear_intro, Qt::Key_I, SHIFT, false, IN_CONTROLS, false, false, "Shift+I"},
    {C::set_outro, Qt::Key_O, NO_SHIFT, false, IN_CONTROLS, false, false, "O"},
    {C::clear_outro, Qt::Key_O, SHIFT, false, IN_CONTROLS, false, false, "Shift+O"},
};

// The effects keys after the slot keys: the key code alone decides.
constexpr KeyBinding SFX_KEYS[] = {
    {C::sfx_volume_down, Qt::Key_Comma, ANY, false, IN_SFX, true, false, "Comma"},
    {C::sfx_volume_up, Qt::Key_Period, ANY, false, IN_SFX, true, false, "Period"},
};

// Every key row, for the reference and the manual; route_key walks the two lists above.
constexpr auto ALL_KEYS = [] {
    // The size is taken from both lists, so a new row needs no change here. The keys route_key
    // handles itself, Control, Menu and the slot keys, have no row and so do not appear in this
    // list.
    std::array<KeyBinding, std::size(SFX_KEYS) + std::size(MUSIC_KEYS)> all{};
    std::size_t n = 0;
    for (const KeyBinding& k : SFX_KEYS) all[n++] = k;
    for (const KeyBinding& k : MUSIC_KEYS) all[n++] = k;
    return all;
}();

// Gives the bit that is tested against a row's regions. A value outside the enum gives 0, which
// matches no row.
std::uint8_t mask_of(Region region) {
    switch (region) {
        case Region::sfx:
            return IN_SFX;
        case Region::music_list:
            return IN_LIST;
        case Region::music_controls:
            return IN_CONTROLS;
    }
    return 0;
}

// A row checks only what it asks for. With control or search_open false that state is ignored, so
// Q matches with Ctrl held too, while the Ctrl+F row needs Ctrl and the Escape row needs the
// search open. ShiftRule::any ignores Shift in the same way.
bool matches(const KeyBinding& row, const KeyInput& in) {
    if (row.key != in.key || !(row.regions & mask_of(in.region))) return false;
    const bool shift = in.modifiers.testFlag(Qt::ShiftModifier);
    if (row.shift == ShiftRule::with && !shift) return false;
    if (row.shift == ShiftRule::without && shift) return false;
    if (row.control && !in.modifiers.testFlag(Qt::ControlModifier)) return false;
    if (row.search_open && !in.search_open) return false;
    return true;
}

// The first matching row decides, so of two rows that can match the same press the earlier one
// wins. No match gives nullopt, which tells the caller the key has no command here.
std::optional<RoutedKey> from_rows(std::span<const KeyBinding> rows, const KeyInput& in) {
    for (const KeyBinding& row : rows) {
        if (!matches(row, in)) continue;
        // A held key runs its command again only where the row allows it: holding Comma keeps
        // lowering the volume, holding S stops the music once. The repeats come back as swallow,
        // not as nullopt, so they differ from an unbound key.
        if (in.auto_repeat && !row.repeats) return RoutedKey{C::swallow, {}};
        return RoutedKey{row.id, {}};
    }
    return std::nullopt;
}

}  // namespace

std::string_view region_name(Region region) {
    switch (region) {
        case Region::sfx:
            return "sfx";
        case Region::music_list:
            return "music_list";
        case Region::music_controls:
            return "music_controls";
    }
    // Reached only by a value outside the enum.
    return "sfx";
}

// The inverse of region_name, found by comparing names, so the two cannot drift apart. The match
// is exact, case included, and a region has to be in REGION_CYCLE to be found.
std::optional<Region> region_from_name(std::string_view name) {
    for (Region region : REGION_CYCLE) {
        if (region_name(region) == name) return region;
    }
    return std::nullopt;
}

std::span<const MenuItem> menu_items() {
    return MENU_ITEMS;
}

std::span<const std::string_view> menu_titles() {
    return MENU_TITLES;
}

// Lists the effects rows before the music rows. Enter has two rows, one for each of its key codes,
// so a reader of the list meets play_selected twice.
std::span<const KeyBinding> key_bindings() {
    return ALL_KEYS;
}

std::optional<RoutedKey> route_key(const KeyInput& in) {
    // Control arrives as a key of its own, also on the way to Ctrl+F. Only the first press of the
    // right one acts; the left one and all repeats are swallowed. This stands before the region
    // test, so it works in each region.
    if (in.key == Qt::Key_Control) {
        if (in.right_control && !in.auto_repeat) return RoutedKey{C::stop_all_sfx, {}};
        return RoutedKey{C::swallow, {}};
    }
    if (in.key == Qt::Key_Menu) {
        return RoutedKey{in.auto_repeat ? C::swallow : C::song_actions, {}};
    }
    // Slot keys are looked up before the volume keys, so a key that has a slot triggers it and
    // never reaches SFX_KEYS. Shift and Ctrl play no part in the lookup. Repeats are swallowed, so
    // a held key triggers its effect once.
    if (in.region == Region::sfx) {
        if (auto slot = slot_label_for_qt_key(in.key)) {
            if (in.auto_repeat) return RoutedKey{C::swallow, {}};
            return RoutedKey{C::trigger_slot, std::move(*slot)};
        }
        return from_rows(SFX_KEYS, in);
    }
    // Both music regions share this list, and the mask in each row tells them apart: Enter plays
    // only from the list, H sets a hot cue only in the controls.
    return from_rows(MUSIC_KEYS, in);
}

}  // namespace quorvel
