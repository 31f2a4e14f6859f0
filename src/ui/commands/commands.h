#pragma once
// The command table: every command of the main window once, with the menu item that carries it
// and every key that reaches it (the slot keys, both Control keys, the Application key, Tab and the
// menu shortcuts included). The menus are built from the menu rows, the window's key handling asks
// route_key, and the shortcut reference and the manual are checked against the same rows. Which
// controller carries out a command is decided where it binds it (`bind(CommandRegistry&)`).
// Plain data and one pure function: no widget, no state. UI thread or any thread.
#include <Qt>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/roles/routing.h"

namespace quorvel {

// The three focus regions of the main window, in Tab order.
enum class Region : std::uint8_t { sfx, music_list, music_controls };

inline constexpr Region REGION_CYCLE[] = {Region::sfx, Region::music_list, Region::music_controls};

// "sfx", "music_list", "music_controls": the names the regions go by outside the code.
std::string_view region_name(Region region);
std::optional<Region> region_from_name(std::string_view name);

enum class CommandId : std::uint8_t {
    // File
    add_media,
    start_recording,
    stop_recording,
    recording_folder,
    recording_settings,
    backup_session,
    exit,
    // Edit
    add_music,
    add_sound_effect,
    delete_selected,
    show_assignments,
    recently_played,
    track_settings,
    // View
    view_sfx,
    view_music,
    performance_mode,
    activity_log,
    // Playback
    play_selected,
    stop_music,
    fade_stop_music,
    reverb_stop_music,
    queue_selected,
    play_next,
    toggle_loop,
    toggle_cue,
    announce_time,
    routing_monitor_only,
    routing_master_monitor,
    routing_master_only,
    stop_all_sfx,
    stop_everything,
    emergency_stop,
    // Audio
    audio_settings,
    audio_diagnostics,
    // Tools
    shortcuts_reference,
    restore_backup,
    // Settings, one per tab
    settings_general,
    settings_audio,
    settings_sound_effects,
    settings_microphone,
    settings_playback,
    settings_fade,
    settings_crossfade,
    settings_ducking,
    settings_cue_monitor,
    settings_accessibility,
    settings_profiles,
    settings_loudness,
    settings_remote_control,
    midi_controllers,
    settings_time_calls,
    // Help
    user_manual,
    show_log,
    check_updates,
    about,
    // Reached by keys only
    toggle_recording,
    trigger_slot,
    sfx_volume_down,
    sfx_volume_up,
    music_volume_down,
    music_volume_up,
    cycle_routing,
    toggle_pause,
    toggle_mic,
    cycle_sort,
    toggle_search,
    close_search,
    pitch_up,
    pitch_down,
    set_hot_cue,
    jump_hot_cue,
    set_intro,
    clear_intro,
    set_outro,
    clear_outro,
    song_actions,
    next_region,
    previous_region,
    // Going live
    go_live,
    end_stream,
    toggle_stream,
    stream_password,
    settings_streaming,
    speak_time_left,
    toggle_time_calls,
    // On air
    panic,
    speak_status,
    play_queue,
    next_queue,
    stop_after_track,
    undo_remove,
    // Segues
    audition_cue_points,
    // The presenter's clock
    time_to_post,
    back_time,
    output_level,
    find_by_length,
    set_post_item,
    settings_clock,
    // Banks of carts
    next_bank,
    previous_bank,
    choose_bank,  // with the bank's number
    stop_cart,    // with the cart's slot
    toggle_explore,
    name_bank,
    // The library
    add_folder,
    rescan_library,
    import_playlist,
    export_playlist,
    sort_by_artist,
    // Automation
    cycle_automation,
    automation_setup,
    settings_automation,
    // A key the window takes without doing anything (the left Control key, an auto-repeated
    // one-shot key), so that it reaches no other handler.
    swallow,
    // Marks a separator in MENU_ITEMS.
    separator,
};

// The Cue Routing menu: the routing mode each of its items sets.
inline constexpr std::array<std::pair<CommandId, RoutingMode>, 3> ROUTING_ITEMS = {{
    {CommandId::routing_monitor_only, RoutingMode::monitor_only},
    {CommandId::routing_master_monitor, RoutingMode::master_monitor},
    {CommandId::routing_master_only, RoutingMode::master_only},
}};

// One row of the menu bar, in menu order. `submenu` names the submenu the item sits in.
struct MenuItem {
    std::string_view menu;
    std::string_view submenu;  // empty: directly in the menu
    CommandId id;
    std::string_view text;      // with "&" before the mnemonic
    std::string_view shortcut;  // a QKeySequence text, empty for none
    std::string_view status_tip;
    bool checkable = false;
};

std::span<const MenuItem> menu_items();
// The menus in order, with their "&" texts.
std::span<const std::string_view> menu_titles();

// How a key row treats the Shift key.
enum class ShiftRule : std::uint8_t { any, without, with };

// What a key row asks of the Control and Alt keys.
enum class Held : std::uint8_t {
    anything,  // not looked at
    control,   // Control must be held (Ctrl+F)
    alt,       // Alt must be held (Alt+P)
    neither,   // neither may be held (Tab)
};

// When the window looks at a key: most keys only once the focused widget has passed them on, but
// Tab before any widget can use it to move the focus within its own region.
enum class KeyStage : std::uint8_t { after_widgets, before_widgets };

enum RegionMask : std::uint8_t {
    IN_SFX = 1,
    IN_LIST = 2,
    IN_CONTROLS = 4,
    IN_MUSIC = IN_LIST | IN_CONTROLS,
    IN_ALL = IN_SFX | IN_MUSIC,
};

// One key row. Rows are tried in table order; the first match wins.
struct KeyBinding {
    CommandId id;
    int key;  // Qt::Key
    ShiftRule shift;
    Held held;
    std::uint8_t regions;        // RegionMask
    bool repeats;                // an auto-repeated press acts again (volume, pitch)
    bool search_open;            // acts only while the search box is open (Escape)
    std::string_view keys_text;  // how the reference and the manual name the key
    std::string_view slot = {};  // the slot a slot key triggers
    bool right_control = false;  // only the right Control key
    KeyStage stage = KeyStage::after_widgets;
    // Also acts in every other window of the program (dialogs, message boxes, open menus).
    bool every_window = false;
};

std::span<const KeyBinding> key_bindings();

struct KeyInput {
    Region region = Region::sfx;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
    bool right_control = false;  // for the Control key itself: it is the right one
    bool auto_repeat = false;
    bool search_open = false;
    KeyStage stage = KeyStage::after_widgets;
};

struct RoutedKey {
    CommandId id;
    std::string slot;  // the slot label of trigger_slot
    bool operator==(const RoutedKey&) const = default;
};

// What a key press that reached the main window at `stage` means, or nothing when the window does
// not use it then (the key then goes on as ignored): the first row of key_bindings() that matches.
// Right Control stops the effects, the left one is swallowed; the Application key opens the song
// actions everywhere; slot keys trigger in the Sound Effects region; the music rows act in their
// regions. An auto-repeated press of a key that does not repeat is swallowed, so a held key never
// fires a sound or a toggle twice.
std::optional<RoutedKey> route_key(const KeyInput& input);

// What a key press means in a window of the program other than the main one (a dialog, a
// question, an open menu): only the rows that act in every window, whatever the region.
std::optional<RoutedKey> route_key_elsewhere(int key, Qt::KeyboardModifiers modifiers,
                                             bool auto_repeat);

}  // namespace quorvel

namespace quorvel {

// ---- commands by name, for controls outside the window (the command line) ----

// The name a user types for a command: its menu text without "&", "..." and a named key, or a
// short name for a command only a key reaches. `sounding` commands start, pause or stop sound (or
// say what sounds) and never open anything, so they may run while a dialog is open and are what
// other programs may run. `opens_window` commands open a dialog, a menu or a question (Exit
// asks while on air): nothing from outside the window runs them.
struct CommandName {
    CommandId id;
    std::string_view name;
    bool sounding = false;
    bool opens_window = false;
};

// One row per command of the table but the slot keys, in menu order, then the key-only commands.
std::span<const CommandName> command_names();

// "key:" and a slot label names the slot key: "key:q" (of the bank in use); with a bank, a cart of
// that bank: "key:3:q". "bank:" and a number chooses a bank: "bank:3".
inline constexpr std::string_view SLOT_NAME_PREFIX = "key:";
inline constexpr std::string_view BANK_NAME_PREFIX = "bank:";

// Every name a user can type, in the order --list-commands prints them: the table's, then the
// slot keys in keyboard order.
std::vector<std::string> all_command_names();

// The command a name stands for (letter case does not matter), or nothing for an unknown name.
std::optional<RoutedKey> command_from_name(std::string_view name);

// The name of a routed command as all_command_names() spells it; empty for a command without one.
std::string command_name(const RoutedKey& routed);

// Whether a routed command starts, pauses or stops sound (a slot key does).
bool is_sounding(const RoutedKey& routed);
// Whether a routed command opens a dialog, a menu or a question.
bool opens_window(const RoutedKey& routed);
// Whether another program (OSC, a second start) may run it: a sound command, or with
// `all_allowed` any that opens no window.
bool outside_may_run(const RoutedKey& routed, bool all_allowed);

}  // namespace quorvel
