/*
 * Keeps the constant tables of menu items, key rows and command names, and answers questions about
 * them. A key press becomes a RoutedKey by walking one joined key table, where the first row that
 * matches wins, so the order of the rows is part of the behaviour. Text from outside becomes the
 * same RoutedKey through the name table and two prefixed forms, one for slots and one for banks,
 * and command_name() turns it back into text. The name table also carries two flags, from which
 * the last functions decide whether a command opens a window and whether an outside caller may run
 * it. Nothing here runs a command or changes at run time.
 */
#include "commands.h"

#include <algorithm>
#include <array>

#include "core/hotkeys.h"

namespace quorvel {

namespace {

using C = CommandId;

// The ampersand marks the letter that opens the menu with Alt, as Qt reads it. Each item repeats
// its menu's constant, so the text in a row is exactly one of the titles in MENU_TITLES.
constexpr std::string_view FILE_MENU = "&File";
constexpr std::string_view EDIT_MENU = "&Edit";
constexpr std::string_view VIEW_MENU = "&View";
constexpr std::string_view PLAYBACK_MENU = "P&layback";
constexpr std::string_view AUDIO_MENU = "&Audio";
constexpr std::string_view TOOLS_MENU = "&Tools";
constexpr std::string_view SETTINGS_MENU = "&Settings";
constexpr std::string_view HELP_MENU = "&Help";
// Set by routing() alone; the other items leave their submenu empty.
constexpr std::string_view ROUTING_SUBMENU = "Cue &Routing";

// The size is written out: a ninth title does not compile until it is raised, while a removed
// title would leave an empty entry at the end.
constexpr std::array<std::string_view, 8> MENU_TITLES = {FILE_MENU,     EDIT_MENU,  VIEW_MENU,
                                                         PLAYBACK_MENU, AUDIO_MENU, TOOLS_MENU,
                                                         SETTINGS_MENU, HELP_MENU};

// The optional fields are positional, so a checkable item has to pass its shortcut and tip first,
// as {} when it has none.
constexpr MenuItem item(std::string_view menu, C id, std::string_view text,
                        std::string_view shortcut = {}, std::string_view tip = {},
                        bool checkable = false) {
    return MenuItem{menu, {}, id, text, shortcut, tip, checkable};
}
// Separators share one id, which CommandRegistry::unbound() skips because no controller binds it.
constexpr MenuItem sep(std::string_view menu, std::string_view submenu = {}) {
    return MenuItem{menu, submenu, C::separator, {}, {}, {}, false};
}
// Checkable, since the three routings are choices whose current state the menu shows.
constexpr MenuItem routing(C id, std::string_view text) {
    return MenuItem{PLAYBACK_MENU, ROUTING_SUBMENU, id, text, {}, {}, true};
}

// A key in brackets is plain text typed by hand, while the key itself is routed by the key rows
// further down, so a changed key has to be changed in both places. The row may even run another
// command: Start and Stop Recording both show F9, which runs toggle_recording, and the two stream
// items show F11, which runs toggle_stream. An id does not pick out one item, since
// shortcuts_reference stands in both Tools and Settings.
constexpr MenuItem MENU_ITEMS[] = {
    item(FILE_MENU, C::add_media, "Add &Media...", "Alt+P",
         "Add background music or a sound effect"),
    sep(FILE_MENU),
    item(FILE_MENU, C::start_recording, "Start &Recording (F9)", {},
         "Record what the main output plays"),
    item(FILE_MENU, C::stop_recording, "Sto&p Recording (F9)"),
    item(FILE_MENU, C::recording_folder, "Recording &Folder...", {},
         "Choose the folder recordings are saved in"),
    item(FILE_MENU, C::recording_settings, "Recording &Settings..."),
    sep(FILE_MENU),
    item(FILE_MENU, C::go_live, "&Go Live (F11)", {},
         "Stream what the main output plays to the server set under Settings, Streaming"),
    item(FILE_MENU, C::end_stream, "&End Stream (F11)"),
    item(FILE_MENU, C::stream_password, "Stream Pass&word..."),
    sep(FILE_MENU),
    item(FILE_MENU, C::backup_session, "&Backup Session..."),
    sep(FILE_MENU),
    item(FILE_MENU, C::exit, "E&xit", "Alt+F4"),

    item(EDIT_MENU, C::add_music, "Add &Background Music / Music..."),
    item(EDIT_MENU, C::add_sound_effect, "Add &Sound Effect..."),
    item(EDIT_MENU, C::add_folder, "Add Music &Folder... (Ctrl+Shift+A)", {},
         "Add every audio file of a folder and its subfolders to the music list"),
    item(EDIT_MENU, C::rescan_library, "Res&can the Music List (Ctrl+Shift+R)", {},
         "Find the files of the music list that were removed or changed"),
    item(EDIT_MENU, C::import_playlist, "&Import Playlist... (Ctrl+Shift+I)", {},
         "Add the tracks of an M3U8, PLS or XSPF playlist to the list or a queue"),
    item(EDIT_MENU, C::export_playlist, "E&xport Playlist... (Ctrl+Shift+E)", {},
         "Save the play queue or the music list as an M3U8, PLS or XSPF playlist"),
    sep(EDIT_MENU),
    item(EDIT_MENU, C::delete_selected, "&Remove Selected Track from List"),
    item(EDIT_MENU, C::undo_remove, "&Undo Remove", "Ctrl+Z",
         "Put the last removed track back in the list"),
    item(EDIT_MENU, C::show_assignments, "Sound Effect &Assignments..."),
    item(EDIT_MENU, C::name_bank, "&Name This Bank...", {},
         "Give the bank of carts in use a name, said when it is chosen"),
    item(EDIT_MENU, C::recently_played, "&Recently Played..."),
    sep(EDIT_MENU),
    item(EDIT_MENU, C::track_settings, "Track &Settings..."),

    item(VIEW_MENU, C::view_sfx, "&Sound Effects Window"),
    item(VIEW_MENU, C::view_music, "&Music Window"),
    sep(VIEW_MENU),
    item(VIEW_MENU, C::performance_mode, "Performance &Mode", "F8", {}, true),
    item(VIEW_MENU, C::sort_by_artist, "Sort Music by &Artist (Shift+F6)", {},
         "Sort the music list by artist, album and title; F6 goes back to the default order"),
    sep(VIEW_MENU),
    item(VIEW_MENU, C::activity_log, "&Activity Log..."),
    sep(VIEW_MENU),
    item(VIEW_MENU, C::speak_status, "Spea&k Status (F2)", {},
         "Say what plays, what is next and what is on"),
    item(VIEW_MENU, C::time_to_post, "Time to Next &Post (Shift+F2)", {},
         "Say how long until the top of the hour or the next post"),
    item(VIEW_MENU, C::back_time, "&Back-Time the Queue (Ctrl+F2)", {},
         "Say when the queue ends and how far that is from the next post"),
    item(VIEW_MENU, C::output_level, "Output &Level (Shift+F8)", {},
         "Say the main output's loudness and peak"),
    item(VIEW_MENU, C::find_by_length, "&Find a Track by Length... (Shift+F4)", {},
         "Find the tracks whose length fills a gap"),

    item(PLAYBACK_MENU, C::play_selected, "&Play Selected Track"),
    item(PLAYBACK_MENU, C::stop_music, "&Stop Music"),
    item(PLAYBACK_MENU, C::fade_stop_music, "Fade &Out and Stop Music"),
    item(PLAYBACK_MENU, C::reverb_stop_music, "Stop Music with Reverb &Tail (Shift+S)"),
    item(PLAYBACK_MENU, C::queue_selected, "&Queue Selected Track"),
    item(PLAYBACK_MENU, C::play_next, "Play &Next Queued Track"),
    item(PLAYBACK_MENU, C::toggle_loop, "Toggle &Loop"),
    item(PLAYBACK_MENU, C::toggle_cue, "Toggle &Cue Preview"),
    item(PLAYBACK_MENU, C::announce_time, "Elapsed and Remaining T&ime (T)"),
    item(PLAYBACK_MENU, C::stop_after_track, "Stop A&fter This Track (F4)", {},
         "The queue does not go on when the playing track ends", true),
    item(PLAYBACK_MENU, C::play_queue, "Play Q&ueue... (F3)", {}, "See and change the play queue"),
    item(PLAYBACK_MENU, C::next_queue, "Ne&xt Queue... (Shift+F3)", {},
         "See and change the next queue"),
    item(PLAYBACK_MENU, C::audition_cue_points, "Au&dition Cue Points (A)", {},
         "Hear the selected track's cue-in, segue and cue-out in the headphones, one a press"),
    item(PLAYBACK_MENU, C::set_post_item, "Use Selected Track as the Hard Post &Item", {},
         "The selected track starts exactly at each post while the hard post is on"),
    sep(PLAYBACK_MENU),
    routing(C::routing_monitor_only, "Monitor only"),
    routing(C::routing_master_monitor, "Master and Monitor"),
    routing(C::routing_master_only, "Master only"),
    sep(PLAYBACK_MENU),
    item(PLAYBACK_MENU, C::stop_all_sfx, "Stop &All Sound Effects"),
    item(PLAYBACK_MENU, C::toggle_explore, "E&xplore Carts (Space)", {},
         "Cart keys say what they hold instead of playing; twice, in the headphones", true),
    item(PLAYBACK_MENU, C::stop_everything, "Stop E&verything"),
    sep(PLAYBACK_MENU),
    item(PLAYBACK_MENU, C::panic, "Fade Out Ever&ything (F12)", {},
         "Fade all music and effects out; press again to stop at once"),
    item(PLAYBACK_MENU, C::emergency_stop, "&Emergency Stop \u2014 Stop All Audio"),

    item(AUDIO_MENU, C::audio_settings, "&Audio Settings..."),
    item(AUDIO_MENU, C::audio_diagnostics, "&Audio Diagnostics..."),

    item(TOOLS_MENU, C::shortcuts_reference, "Keyboard &Shortcuts Reference"),
    sep(TOOLS_MENU),
    item(TOOLS_MENU, C::cycle_automation, "Automation &Mode (Ctrl+F3)", {},
         "Manual, live assist or automatic: whether the hour clocks keep the queue filled"),
    item(TOOLS_MENU, C::automation_setup, "&Automation... (Ctrl+Shift+F3)", {},
         "Build the categories, hour clocks and rules the automation plays by"),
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
    item(SETTINGS_MENU, C::settings_loudness, "&Loudness"),
    item(SETTINGS_MENU, C::settings_remote_control, "Remote Co&ntrol"),
    item(SETTINGS_MENU, C::midi_controllers, "MIDI Con&trollers...", {},
         "Map pads, keys and knobs of a MIDI controller to commands"),
    item(SETTINGS_MENU, C::settings_streaming, "Str&eaming"),
    item(SETTINGS_MENU, C::settings_time_calls, "Time C&alls"),
    item(SETTINGS_MENU, C::settings_clock, "Cloc&k"),
    item(SETTINGS_MENU, C::settings_automation, "A&utomation"),
    sep(SETTINGS_MENU),
    item(SETTINGS_MENU, C::shortcuts_reference, "Keyboard &Shortcuts Reference"),

    item(HELP_MENU, C::user_manual, "&User Manual (F1)", "F1"),
    item(HELP_MENU, C::show_log, "View Show &Log..."),
    sep(HELP_MENU),
    item(HELP_MENU, C::check_updates, "Check for &Updates..."),
    sep(HELP_MENU),
    item(HELP_MENU, C::about, "&About..."),
};

// An ANY row matches with and without Shift, so a row for the same key that asks for Shift has to
// stand before it. Tab shows this: the SHIFT row for previous_region comes first, and the ANY row
// for next_region gets what is left.
constexpr ShiftRule ANY = ShiftRule::any;
constexpr ShiftRule NO_SHIFT = ShiftRule::without;
constexpr ShiftRule SHIFT = ShiftRule::with;
// Control and Alt are not looked at, so a FREE row also takes chords such as Ctrl+Q. A row that
// wants such a chord for itself has to come earlier.
constexpr Held FREE = Held::anything;
// CTRL and ALT each ask for their own modifier and ignore the other one: a CTRL row still matches
// when Alt is held too. BARE alone rules both out.
constexpr Held CTRL = Held::control;
constexpr Held ALT = Held::alt;
constexpr Held BARE = Held::neither;

// A key the window takes before the focused widget sees it, with neither Control nor Alt held.
constexpr KeyBinding before_widgets(C id, int key, ShiftRule shift, std::string_view text) {
    // Auto-repeat is on, so holding Tab keeps moving through the regions. The slot is empty,
    // neither the right Control key nor an open search is asked for, and every_window keeps its
    // default, so route_key_elsewhere() does not offer these keys unless that default changes.
    return {id, key, shift, BARE, IN_ALL, true, false, text, {}, false, KeyStage::before_widgets};
}

// Keys of every region. Tab is taken before the focused widget could use it; the menu shortcuts
// come before the slot keys, so that Alt+P opens Add Media in the Sound Effects region as well.
constexpr KeyBinding WINDOW_KEYS[] = {
    before_widgets(C::previous_region, Qt::Key_Backtab, ANY, "Shift+Tab"),
    before_widgets(C::previous_region, Qt::Key_Tab, SHIFT, "Shift+Tab"),
    before_widgets(C::next_region, Qt::Key_Tab, ANY, "Tab"),
    {C::stop_all_sfx, Qt::Key_Control, ANY, FREE, IN_ALL, false, false, "Right Control", {}, true},
    // The left Control key is taken and does nothing, so that it reaches no other handler.
    {C::swallow, Qt::Key_Control, ANY, FREE, IN_ALL, false, false, "Left Control"},
    {C::song_actions, Qt::Key_Menu, ANY, FREE, IN_ALL, false, false, "Application Key"},
    {C::add_media, Qt::Key_P, NO_SHIFT, ALT, IN_ALL, false, false, "Alt+P"},
    {C::exit, Qt::Key_F4, NO_SHIFT, ALT, IN_ALL, false, false, "Alt+F4"},
    {C::user_manual, Qt::Key_F1, NO_SHIFT, BARE, IN_ALL, false, false, "F1"},
    {C::performance_mode, Qt::Key_F8, NO_SHIFT, BARE, IN_ALL, false, false, "F8"},
    {C::toggle_recording, Qt::Key_F9, NO_SHIFT, BARE, IN_ALL, false, false, "F9"},
    {C::toggle_stream, Qt::Key_F11, NO_SHIFT, BARE, IN_ALL, false, false, "F11"},
    {C::speak_time_left, Qt::Key_F7, NO_SHIFT, BARE, IN_ALL, false, false, "F7"},
    {C::toggle_time_calls, Qt::Key_F7, SHIFT, BARE, IN_ALL, false, false, "Shift+F7"},
    // F12 is used by no screen reader and sits at the end of the function row, where a hand
    // finds it blind; it acts in every window, dialogs and open menus included.
    {C::panic,
     Qt::Key_F12,
     ANY,
     FREE,
     IN_ALL,
     false,
     false,
     "F12",
     {},
     false,
     KeyStage::before_widgets,
     true},
    {C::speak_status, Qt::Key_F2, NO_SHIFT, BARE, IN_ALL, false, false, "F2"},
    {C::play_queue, Qt::Key_F3, NO_SHIFT, BARE, IN_ALL, false, false, "F3"},
    {C::next_queue, Qt::Key_F3, SHIFT, BARE, IN_ALL, false, false, "Shift+F3"},
    {C::stop_after_track, Qt::Key_F4, NO_SHIFT, BARE, IN_ALL, false, false, "F4"},
    {C::time_to_post, Qt::Key_F2, SHIFT, BARE, IN_ALL, false, false, "Shift+F2"},
    {C::back_time, Qt::Key_F2, NO_SHIFT, CTRL, IN_ALL, false, false, "Ctrl+F2"},
    {C::output_level, Qt::Key_F8, SHIFT, BARE, IN_ALL, false, false, "Shift+F8"},
    {C::find_by_length, Qt::Key_F4, SHIFT, BARE, IN_ALL, false, false, "Shift+F4"},
    {C::cycle_automation, Qt::Key_F3, NO_SHIFT, CTRL, IN_ALL, false, false, "Ctrl+F3"},
    {C::automation_setup, Qt::Key_F3, SHIFT, CTRL, IN_ALL, false, false, "Ctrl+Shift+F3"},
};

// The slot keys by the names the reference uses for them, in SLOT_KEYS order.
constexpr std::string_view SLOT_KEY_NAMES[] = {
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "Q", "W", "E", "R", "T", "Y", "U", "I",
    "O", "P", "A", "S", "D", "F", "G", "H", "J", "K", "L", "Z", "X", "C", "V", "B", "N", "M"};
// The loops below read both arrays with one index, so a missing name would be read past the end.
// Only the counts are compared here; that both lists run in the same order has to be kept by hand.
static_assert(std::size(SLOT_KEY_NAMES) == SLOT_KEYS.size());

// A slot key triggers its slot whatever modifiers are held: the key code alone decides.
constexpr auto SLOT_KEY_ROWS = [] {
    // Sized by SLOT_KEYS, so a new slot gets its row here without another edit once it has a key
    // name.
    std::array<KeyBinding, SLOT_KEYS.size()> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Qt's codes for digits and capital letters are their ASCII codes.
        const int key = SLOT_KEY_NAMES[i][0];
        // Auto-repeat is off, so a held cart key fires once and its repeats are swallowed by
        // route_key(). For i = 10 the name is "Q", the key code is 81, which is also Qt::Key_Q,
        // and the row carries SLOT_KEYS[10] as its slot.
        rows[i] = {C::trigger_slot,   key,         ANY, FREE, IN_SFX, false, false,
                   SLOT_KEY_NAMES[i], SLOT_KEYS[i]};
    }
    return rows;
}();

// Control and Shift held with a slot key stop that cart alone: a chord no one presses by chance.
constexpr auto STOP_CART_ROWS = [] {
    std::array<KeyBinding, SLOT_KEYS.size()> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The same conversion as in SLOT_KEY_ROWS: the first character of the name is the key
        // code.
        const int key = SLOT_KEY_NAMES[i][0];
        // The slot travels with the row, so one command id serves every cart and the handler
        // learns which one to stop. The shown text is the same in each row, unlike the slot rows,
        // which show their own key.
        rows[i] = {C::stop_cart,          key,         SHIFT, CTRL, IN_SFX, false, false,
                   "Ctrl+Shift+slot key", SLOT_KEYS[i]};
    }
    return rows;
}();

// The bank keys and Space want neither Control nor Alt, so with one of them held these rows do not
// match. The two volume rows repeat while the key is held; the others act once for each press.
constexpr KeyBinding SFX_KEYS[] = {
    {C::next_bank, Qt::Key_PageDown, ANY, BARE, IN_SFX, false, false, "Page Down"},
    {C::previous_bank, Qt::Key_PageUp, ANY, BARE, IN_SFX, false, false, "Page Up"},
    {C::toggle_explore, Qt::Key_Space, ANY, BARE, IN_SFX, false, false, "Space"},
    {C::sfx_volume_down, Qt::Key_Comma, ANY, FREE, IN_SFX, true, false, "Comma"},
    {C::sfx_volume_up, Qt::Key_Period, ANY, FREE, IN_SFX, true, false, "Period"},
};

constexpr KeyBinding MUSIC_KEYS[] = {
    {C::music_volume_down, Qt::Key_Comma, ANY, FREE, IN_MUSIC, true, false, "Comma"},
    {C::music_volume_up, Qt::Key_Period, ANY, FREE, IN_MUSIC, true, false, "Period"},
    {C::stop_music, Qt::Key_S, NO_SHIFT, FREE, IN_MUSIC, false, false, "S"},
    {C::reverb_stop_music, Qt::Key_S, SHIFT, FREE, IN_MUSIC, false, false, "Shift+S"},
    {C::queue_selected, Qt::Key_Q, ANY, FREE, IN_MUSIC, false, false, "Q"},
    {C::toggle_loop, Qt::Key_L, ANY, FREE, IN_MUSIC, false, false, "L"},
    {C::toggle_cue, Qt::Key_C, NO_SHIFT, FREE, IN_MUSIC, false, false, "C"},
    {C::cycle_routing, Qt::Key_C, SHIFT, FREE, IN_MUSIC, false, false, "Shift+C"},
    {C::toggle_pause, Qt::Key_P, ANY, FREE, IN_MUSIC, false, false, "P"},
    {C::toggle_mic, Qt::Key_F5, ANY, FREE, IN_MUSIC, false, false, "F5"},
    {C::sort_by_artist, Qt::Key_F6, SHIFT, FREE, IN_MUSIC, false, false, "Shift+F6"},
    {C::cycle_sort, Qt::Key_F6, ANY, FREE, IN_MUSIC, false, false, "F6"},
    {C::add_folder, Qt::Key_A, SHIFT, CTRL, IN_MUSIC, false, false, "Ctrl+Shift+A"},
    {C::rescan_library, Qt::Key_R, SHIFT, CTRL, IN_MUSIC, false, false, "Ctrl+Shift+R"},
    {C::import_playlist, Qt::Key_I, SHIFT, CTRL, IN_MUSIC, false, false, "Ctrl+Shift+I"},
    {C::export_playlist, Qt::Key_E, SHIFT, CTRL, IN_MUSIC, false, false, "Ctrl+Shift+E"},
    {C::toggle_search, Qt::Key_F, ANY, CTRL, IN_MUSIC, false, false, "Ctrl+F"},
    {C::close_search, Qt::Key_Escape, ANY, FREE, IN_MUSIC, false, true, "Escape"},
    {C::play_selected, Qt::Key_Return, ANY, FREE, IN_LIST, false, false, "Enter"},
    {C::play_selected, Qt::Key_Enter, ANY, FREE, IN_LIST, false, false, "Enter"},
    {C::delete_selected, Qt::Key_Delete, ANY, FREE, IN_LIST, false, false, "Delete"},
    {C::undo_remove, Qt::Key_Z, ANY, CTRL, IN_MUSIC, false, false, "Ctrl+Z"},
    {C::pitch_up, Qt::Key_PageUp, ANY, FREE, IN_MUSIC, true, false, "Page Up"},
    {C::pitch_down, Qt::Key_PageDown, ANY, FREE, IN_MUSIC, true, false, "Page Down"},
    {C::announce_time, Qt::Key_T, ANY, FREE, IN_MUSIC, false, false, "T"},
    {C::audition_cue_points, Qt::Key_A, NO_SHIFT, FREE, IN_MUSIC, false, false, "A"},
    {C::set_hot_cue, Qt::Key_H, NO_SHIFT, FREE, IN_CONTROLS, false, false, "H"},
    {C::jump_hot_cue, Qt::Key_H, SHIFT, FREE, IN_CONTROLS, false, false, "Shift+H"},
    {C::set_intro, Qt::Key_I, NO_SHIFT, FREE, IN_CONTROLS, false, false, "I"},
    {C::clear_intro, Qt::Key_I, SHIFT, FREE, IN_CONTROLS, false, false, "Shift+I"},
    {C::set_outro, Qt::Key_O, NO_SHIFT, FREE, IN_CONTROLS, false, false, "O"},
    {C::clear_outro, Qt::Key_O, SHIFT, FREE, IN_CONTROLS, false, false, "Shift+O"},
};

// Every key row in the order route_key tries them.
constexpr auto ALL_KEYS = [] {
    // The size is the sum of the tables copied below, so a new table needs a term here and a loop.
    // With the loop alone the index would run past the end, which a constant expression does not
    // allow; with the term alone, blank rows would be left at the end.
    std::array<KeyBinding, std::size(WINDOW_KEYS) + STOP_CART_ROWS.size() + SLOT_KEY_ROWS.size() +
                               std::size(SFX_KEYS) + std::size(MUSIC_KEYS)>
        all{};
    std::size_t n = 0;
    for (const KeyBinding& k : WINDOW_KEYS) all[n++] = k;
    // Stop rows go before the slot rows, because a slot row accepts every modifier: in the other
    // order Ctrl+Shift+Q in the Sound Effects region would play the cart instead of stopping it.
    for (const KeyBinding& k : STOP_CART_ROWS) all[n++] = k;
    for (const KeyBinding& k : SLOT_KEY_ROWS) all[n++] = k;
    // These rows and the music rows share Comma, Period and the Page keys and are told apart by
    // region, not by order.
    for (const KeyBinding& k : SFX_KEYS) all[n++] = k;
    for (const KeyBinding& k : MUSIC_KEYS) all[n++] = k;
    return all;
}();

// Turns the one region that has the focus into the bit that the rows combine in their region
// masks.
std::uint8_t mask_of(Region region) {
    switch (region) {
        case Region::sfx:
            return IN_SFX;
        case Region::music_list:
            return IN_LIST;
        case Region::music_controls:
            return IN_CONTROLS;
    }
    // No bit is set for a value outside the enum, so not even a row for all regions matches it.
    return 0;
}

// Every condition a row states must hold; a condition it leaves open is not looked at. This is why
// two rows can match one key press and why the callers take the first.
bool matches(const KeyBinding& row, const KeyInput& in) {
    // The cheap tests come first and rule out most rows before the modifiers are read.
    if (row.key != in.key || !(row.regions & mask_of(in.region))) return false;
    const bool shift = in.modifiers.testFlag(Qt::ShiftModifier);
    // Only `with` and `without` can reject a row here; `any` passes both tests.
    if (row.shift == ShiftRule::with && !shift) return false;
    if (row.shift == ShiftRule::without && shift) return false;
    const bool control = in.modifiers.testFlag(Qt::ControlModifier);
    const bool alt = in.modifiers.testFlag(Qt::AltModifier);
    switch (row.held) {
        case Held::anything:
            // Nothing to check: the row matches whatever Control and Alt do.
            break;
        case Held::control:
            // Alt is left unchecked, so Ctrl+Alt+F2 matches the Ctrl+F2 row too.
            if (!control) return false;
            break;
        case Held::alt:
            if (!alt) return false;
            break;
        case Held::neither:
            // Either modifier is enough to reject the row, which keeps plain F2 apart from
            // Ctrl+F2.
            if (control || alt) return false;
            break;
    }
    // The test works one way: a row that asks for the right Control key refuses the left one, but
    // a row that does not ask accepts both. The right Control row therefore has to stand before
    // the row that swallows the key, or it would never be reached.
    if (row.right_control && !in.right_control) return false;
    // One way again: a row that does not ask for an open search matches whether the search is open
    // or not.
    if (row.search_open && !in.search_open) return false;
    // The stages must be equal, so a key offered before the widgets see it is not matched against
    // the ordinary rows, and a key offered later does not reach Tab or F12.
    return row.stage == in.stage;
}

}  // namespace

// region_from_name() compares with these same strings, so a changed name is no longer recognised
// where the old one was kept.
std::string_view region_name(Region region) {
    switch (region) {
        case Region::sfx:
            return "sfx";
        case Region::music_list:
            return "music_list";
        case Region::music_controls:
            return "music_controls";
    }
    // Reached only by a value outside the enum; it is then named like the Sound Effects region.
    return "sfx";
}

// Searches the regions of REGION_CYCLE, so a region missing from that list has a name but cannot
// be found by it. The comparison is exact, upper and lower case included, and an unknown name
// gives nothing.
std::optional<Region> region_from_name(std::string_view name) {
    for (Region region : REGION_CYCLE) {
        if (region_name(region) == name) return region;
    }
    return std::nullopt;
}

// The span points into a constant table that lives as long as the program, so callers may keep it.
std::span<const MenuItem> menu_items() {
    return MENU_ITEMS;
}

std::span<const std::string_view> menu_titles() {
    return MENU_TITLES;
}

// Holds the joined table in routing order, with one row for each slot and the rows of C::swallow.
// CommandRegistry::unbound() walks it, so swallow counts as unbound there until it has a handler.
std::span<const KeyBinding> key_bindings() {
    return ALL_KEYS;
}

// Returns the command of the first matching row, or nothing when the key belongs to no row in this
// region, stage and modifier state. The caller can then leave the key to others.
std::optional<RoutedKey> route_key(const KeyInput& in) {
    for (const KeyBinding& row : ALL_KEYS) {
        if (!matches(row, in)) continue;
        // A repeat of a key that acts once is answered with swallow instead of nothing, so the
        // search ends here and the key still counts as taken. Holding P in the music region gives
        // toggle_pause for the press and swallow for each repeat, so playback does not flicker
        // between playing and paused.
        if (in.auto_repeat && !row.repeats) return RoutedKey{C::swallow, {}};
        // The slot is empty except for rows that trigger or stop a cart. It carries no bank
        // number, unlike a slot that command_from_name() reads with one.
        return RoutedKey{row.id, std::string(row.slot)};
    }
    return std::nullopt;
}

// Routes a key pressed outside the main window's regions, such as in a dialog. It considers only
// rows marked for every window, which in these tables is F12 for panic.
std::optional<RoutedKey> route_key_elsewhere(int key, Qt::KeyboardModifiers modifiers,
                                             bool auto_repeat) {
    for (const KeyBinding& row : ALL_KEYS) {
        if (!row.every_window) continue;
        KeyInput in;
        in.key = key;
        in.modifiers = modifiers;
        // The row's own stage is copied in, so the stage test passes: the caller has no stage to
        // tell.
        in.stage = row.stage;
        // There is no region here, so one is filled in to satisfy matches(). A row marked for
        // every window has to include the Sound Effects region, or it would not match.
        in.region = Region::sfx;
        if (!matches(row, in)) continue;
        // Repeats of a held F12 are swallowed, so holding the key is one press and does not count
        // as the second one that stops everything at once.
        if (auto_repeat && !row.repeats) return RoutedKey{C::swallow, {}};
        return RoutedKey{row.id, {}};
    }
    return std::nullopt;
}

// ---- commands by name ----

namespace {

// Letters as a user may type them: "stop music" is "Stop Music".
bool same_name(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters from b as a has; a
    // shorter b would be read past its end.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   // Folds the letters A to Z and leaves every other byte alone, so the result
                   // does not depend on the locale. Spaces and punctuation have to match exactly:
                   // "stopmusic" is not "Stop Music".
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// The third field: is_sounding() reports it, and outside_may_run() lets such a command through
// without all_allowed. Setting it on a row therefore widens what an outside caller may do.
constexpr bool SOUNDING = true;
// The fourth field: the command opens a dialog, a menu or a question.
constexpr bool WINDOW = true;

// Where a menu text alone would not say what the item does ("General", "Master only"), the name
// starts with its menu.
constexpr CommandName COMMAND_NAMES[] = {
    {C::add_media, "Add Media", false, WINDOW},
    {C::backup_session, "Backup Session", false, WINDOW},
    {C::exit, "Exit", false, WINDOW},
    {C::start_recording, "Start Recording"},
    {C::stop_recording, "Stop Recording"},
    {C::recording_folder, "Recording Folder", false, WINDOW},
    {C::recording_settings, "Recording Settings", false, WINDOW},
    {C::add_music, "Add Background Music / Music", false, WINDOW},
    {C::add_sound_effect, "Add Sound Effect", false, WINDOW},
    {C::delete_selected, "Remove Selected Track from List"},
    {C::show_assignments, "Sound Effect Assignments", false, WINDOW},
    {C::recently_played, "Recently Played", false, WINDOW},
    {C::track_settings, "Track Settings", false, WINDOW},
    {C::view_sfx, "Sound Effects Window"},
    {C::view_music, "Music Window"},
    {C::performance_mode, "Performance Mode"},
    {C::activity_log, "Activity Log", false, WINDOW},
    {C::play_selected, "Play Selected Track"},
    {C::stop_music, "Stop Music", SOUNDING},
    {C::fade_stop_music, "Fade Out and Stop Music", SOUNDING},
    {C::reverb_stop_music, "Stop Music with Reverb Tail", SOUNDING},
    {C::queue_selected, "Queue Selected Track"},
    {C::play_next, "Play Next Queued Track", SOUNDING},
    {C::toggle_loop, "Toggle Loop"},
    {C::toggle_cue, "Toggle Cue Preview"},
    {C::announce_time, "Elapsed and Remaining Time"},
    {C::routing_monitor_only, "Cue Routing: Monitor only"},
    {C::routing_master_monitor, "Cue Routing: Master and Monitor"},
    {C::routing_master_only, "Cue Routing: Master only"},
    {C::stop_all_sfx, "Stop All Sound Effects", SOUNDING},
    {C::stop_everything, "Stop Everything", SOUNDING},
    {C::emergency_stop, "Emergency Stop", SOUNDING},
    {C::audio_settings, "Audio Settings", false, WINDOW},
    {C::audio_diagnostics, "Audio Diagnostics", false, WINDOW},
    {C::shortcuts_reference, "Keyboard Shortcuts Reference", false, WINDOW},
    {C::restore_backup, "Restore Session from Backup", false, WINDOW},
    {C::settings_general, "Settings: General", false, WINDOW},
    {C::settings_audio, "Settings: Audio", false, WINDOW},
    {C::settings_sound_effects, "Settings: Sound Effects", false, WINDOW},
    {C::settings_microphone, "Settings: Microphone", false, WINDOW},
    {C::settings_playback, "Settings: Playback", false, WINDOW},
    {C::settings_fade, "Settings: Fade", false, WINDOW},
    {C::settings_crossfade, "Settings: Crossfade", false, WINDOW},
    {C::settings_ducking, "Settings: Ducking", false, WINDOW},
    {C::settings_cue_monitor, "Settings: Cue and Monitor", false, WINDOW},
    {C::settings_accessibility, "Settings: Accessibility", false, WINDOW},
    {C::settings_profiles, "Settings: Profiles", false, WINDOW},
    {C::settings_loudness, "Settings: Loudness", false, WINDOW},
    {C::settings_remote_control, "Settings: Remote Control", false, WINDOW},
    {C::midi_controllers, "MIDI Controllers", false, WINDOW},
    {C::settings_time_calls, "Settings: Time Calls", false, WINDOW},
    {C::user_manual, "User Manual", false, WINDOW},
    {C::check_updates, "Check for Updates", false, WINDOW},
    {C::about, "About", false, WINDOW},
    {C::show_log, "View Show Log", false, WINDOW},
    // Reached by keys only.
    {C::sfx_volume_down, "Sound Effects Volume Down", SOUNDING},
    {C::sfx_volume_up, "Sound Effects Volume Up", SOUNDING},
    {C::music_volume_down, "Music Volume Down", SOUNDING},
    {C::music_volume_up, "Music Volume Up", SOUNDING},
    {C::cycle_routing, "Next Cue Routing"},
    {C::toggle_pause, "Play/Pause", SOUNDING},
    {C::toggle_mic, "Microphone On/Off", SOUNDING},
    {C::cycle_sort, "Next Sort Order"},
    {C::toggle_search, "Search"},
    {C::close_search, "Close Search"},
    {C::pitch_up, "Pitch Up"},
    {C::pitch_down, "Pitch Down"},
    {C::set_hot_cue, "Set Hot Cue"},
    {C::jump_hot_cue, "Jump to Hot Cue"},
    {C::set_intro, "Set Intro"},
    {C::clear_intro, "Clear Intro"},
    {C::set_outro, "Set Outro"},
    {C::clear_outro, "Clear Outro"},
    {C::song_actions, "Song Actions", false, WINDOW},
    {C::next_region, "Next Region"},
    {C::previous_region, "Previous Region"},
    {C::toggle_recording, "Start or Stop Recording"},
    {C::go_live, "Go Live", false, WINDOW},  // asks for the password when none is kept
    {C::end_stream, "End Stream"},
    {C::toggle_stream, "Go Live or End Stream", false, WINDOW},
    {C::stream_password, "Stream Password", false, WINDOW},
    {C::settings_streaming, "Settings: Streaming", false, WINDOW},
    {C::speak_time_left, "Time Left in Headphones"},
    {C::toggle_time_calls, "Time Calls On/Off"},
    {C::panic, "Panic", SOUNDING},
    {C::speak_status, "Status", SOUNDING},
    {C::play_queue, "Play Queue", false, WINDOW},
    {C::next_queue, "Next Queue", false, WINDOW},
    {C::stop_after_track, "Stop After This Track", SOUNDING},
    {C::undo_remove, "Undo Remove"},
    {C::audition_cue_points, "Audition Cue Points"},
    {C::time_to_post, "Time to Next Post", SOUNDING},
    {C::back_time, "Back-Time the Queue", SOUNDING},
    {C::output_level, "Output Level", SOUNDING},
    {C::find_by_length, "Find a Track by Length", false, WINDOW},
    {C::set_post_item, "Use Selected Track as the Hard Post Item"},
    {C::settings_clock, "Settings: Clock", false, WINDOW},
    {C::next_bank, "Next Bank", SOUNDING},
    {C::previous_bank, "Previous Bank", SOUNDING},
    {C::toggle_explore, "Explore Carts"},
    {C::name_bank, "Name This Bank", false, WINDOW},
    {C::add_folder, "Add Music Folder", false, WINDOW},
    {C::rescan_library, "Rescan the Music List"},
    {C::import_playlist, "Import Playlist", false, WINDOW},
    {C::export_playlist, "Export Playlist", false, WINDOW},
    {C::sort_by_artist, "Sort Music by Artist"},
    {C::cycle_automation, "Automation Mode"},
    {C::automation_setup, "Automation", false, WINDOW},
    {C::settings_automation, "Settings: Automation", false, WINDOW},
};

// Gives nullptr for a command without a row, such as stop_cart or swallow. The callers read that
// as no name, no window and not sounding, so a new command left out of the table gets those
// answers without any error.
const CommandName* name_row(CommandId id) {
    for (const CommandName& row : COMMAND_NAMES) {
        if (row.id == id) return &row;
    }
    return nullptr;
}

}  // namespace

// Slots and banks are not in this table; all_command_names() adds them.
std::span<const CommandName> command_names() {
    return COMMAND_NAMES;
}

// Lists the fixed names first, then one name for each slot, then the ten banks. Each of them is
// read back by command_from_name(). The slot form with a bank number is accepted there but not
// listed here.
std::vector<std::string> all_command_names() {
    std::vector<std::string> names;
    for (const CommandName& row : COMMAND_NAMES) names.emplace_back(row.name);
    for (std::string_view label : SLOT_KEYS) {
        names.push_back(std::string(SLOT_NAME_PREFIX) + std::string(label));
    }
    // The range 1 to 10 also stands in both number checks of command_from_name(), so the three
    // have to change together.
    for (int bank = 1; bank <= 10; ++bank)
        names.push_back(std::string(BANK_NAME_PREFIX) + std::to_string(bank));
    return names;
}

// Tries the slot form, then the bank form, then the table. A name that starts with one of the
// prefixes is settled in that branch and does not go on to the table, so no table name may begin
// with a prefix. Letter case is ignored, and an unknown name gives nothing.
std::optional<RoutedKey> command_from_name(std::string_view name) {
    // The name must be longer than the prefix, so a bare prefix is not taken for a slot with an
    // empty label.
    if (name.size() > SLOT_NAME_PREFIX.size() &&
        same_name(name.substr(0, SLOT_NAME_PREFIX.size()), SLOT_NAME_PREFIX)) {
        std::string_view label = name.substr(SLOT_NAME_PREFIX.size());
        // "key:3:q": a cart of bank 3, whichever bank is in use.
        std::string bank;
        // Without a colon the bank stays empty, and the slot comes out as a key press would give
        // it.
        if (const auto colon = label.find(':'); colon != std::string_view::npos) {
            const std::string_view number = label.substr(0, colon);
            // One or two digits only, so std::stoi gets neither text it cannot read nor a number
            // that overflows, either of which would throw.
            const bool whole = !number.empty() && number.size() <= 2 &&
                               std::all_of(number.begin(), number.end(),
                                           [](char c) { return c >= '0' && c <= '9'; });
            // Anything that is not such a number becomes 0 and fails the range check below, as "0"
            // itself does.
            const int n = whole ? std::stoi(std::string(number)) : 0;
            if (n < 1 || n > 10) return std::nullopt;
            // Written again from the number, so a leading zero is lost: "key:03:q" has the number
            // "03", n is 3, and the slot starts with "3:" just as for "key:3:q".
            bank = std::to_string(n) + ":";
            label = label.substr(colon + 1);
        }
        for (std::string_view slot : SLOT_KEYS) {
            // The slot is returned in the spelling of SLOT_KEYS, not as typed, because
            // command_name() compares it exactly.
            if (same_name(label, slot)) return RoutedKey{C::trigger_slot, bank + std::string(slot)};
        }
        return std::nullopt;
    }
    if (name.size() > BANK_NAME_PREFIX.size() &&
        same_name(name.substr(0, BANK_NAME_PREFIX.size()), BANK_NAME_PREFIX)) {
        const std::string_view number = name.substr(BANK_NAME_PREFIX.size());
        for (int bank = 1; bank <= 10; ++bank) {
            // Compared as text with the plain numbers, so "01" and "11" find no bank, while the
            // slot form above accepts a leading zero.
            if (number == std::to_string(bank))
                return RoutedKey{C::choose_bank, std::string(number)};
        }
        return std::nullopt;
    }
    for (const CommandName& row : COMMAND_NAMES) {
        // The slot stays empty, since these commands need no argument.
        if (same_name(name, row.name)) return RoutedKey{row.id, {}};
    }
    return std::nullopt;
}

// The reverse of command_from_name(): for a command with a name, the text returned here leads back
// to the same command. An empty string means that it has none.
std::string command_name(const RoutedKey& routed) {
    if (routed.id == C::trigger_slot) {
        // A slot may carry a bank before the colon. Only the part after it is looked up, but the
        // whole slot goes into the name, so "3:q" becomes "key:3:q" and the bank is kept.
        const auto colon = routed.slot.find(':');
        const std::string slot =
            colon == std::string::npos ? routed.slot : routed.slot.substr(colon + 1);
        for (std::string_view known : SLOT_KEYS) {
            if (known == slot) return std::string(SLOT_NAME_PREFIX) + routed.slot;
        }
        // A label that is not among the slot keys gets no name, so a stale slot does not turn into
        // text that cannot be read back.
        return {};
    }
    // The bank number is passed on as it stands in the slot; its range is checked when the name is
    // read.
    if (routed.id == C::choose_bank) return std::string(BANK_NAME_PREFIX) + routed.slot;
    const CommandName* row = name_row(routed.id);
    return row ? std::string(row->name) : std::string();
}

// False for a command without a row, which includes choose_bank, so a new command that opens a
// dialog needs its WINDOW flag set in the table.
bool opens_window(const RoutedKey& routed) {
    if (routed.id == C::trigger_slot) return false;
    const CommandName* row = name_row(routed.id);
    return row && row->opens_window;
}

// A command that opens a window is refused even with all_allowed, since nobody may be at the
// screen to answer it. Stop Music is sounding and passes either way, Toggle Loop passes only with
// all_allowed, and Play Queue does not pass at all.
bool outside_may_run(const RoutedKey& routed, bool all_allowed) {
    return !opens_window(routed) && (is_sounding(routed) || all_allowed);
}

bool is_sounding(const RoutedKey& routed) {
    // Slots and banks have no row in the name table, so they are answered before the lookup;
    // otherwise they would count as not sounding and need all_allowed.
    if (routed.id == C::trigger_slot || routed.id == C::choose_bank) return true;
    const CommandName* row = name_row(routed.id);
    return row && row->sounding;
}

}  // namespace quorvel
