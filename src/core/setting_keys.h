#pragma once
// Every setting of the program, declared once: its section, its key and the kind of value it holds.
// Code reads and writes settings through these names (Config::read, Config::set), so a misspelt
// key does not compile instead of silently reading the default. The default stays at the point of
// use: some readers deliberately pass another default than the file's.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

using Json = nlohmann::ordered_json;

// A setting whose value is read as T: int (whole number), double, bool, std::string,
// std::optional<std::string> (text or null) or Json (kept as stored: maps, lists, null).
template <typename T>
struct SettingKey {
    using value_type = T;
    std::string_view section;
    std::string_view key;
};

using OptionalText = std::optional<std::string>;

// The three device choices share one shape: the name, the host API it was chosen under, and an
// index that is written as null and read by nothing.
struct DeviceKeys {
    SettingKey<OptionalText> name;
    SettingKey<OptionalText> api;
    SettingKey<Json> index;
};

namespace keys {

namespace section {
inline constexpr std::string_view audio = "audio";
inline constexpr std::string_view sfx = "sfx";
inline constexpr std::string_view music = "music";
inline constexpr std::string_view cue = "cue";
inline constexpr std::string_view mic = "mic";
inline constexpr std::string_view cue_points = "cue_points";
inline constexpr std::string_view ui = "ui";
inline constexpr std::string_view profiles = "profiles";
// Our own settings beyond the original set: absent from a first start's file, read with their
// default, written only once changed.
inline constexpr std::string_view limits = "limits";
inline constexpr std::string_view loudness = "loudness";
inline constexpr std::string_view recording = "recording";
inline constexpr std::string_view midi = "midi";
inline constexpr std::string_view streaming = "streaming";
inline constexpr std::string_view time_calls = "time_calls";
}  // namespace section

namespace audio {
inline constexpr DeviceKeys output{
    {"audio", "output_device"}, {"audio", "output_device_api"}, {"audio", "output_device_index"}};
inline constexpr DeviceKeys monitor{{"audio", "monitor_device"},
                                    {"audio", "monitor_device_api"},
                                    {"audio", "monitor_device_index"}};
inline constexpr DeviceKeys input{
    {"audio", "input_device"}, {"audio", "input_device_api"}, {"audio", "input_device_index"}};
inline constexpr SettingKey<int> sample_rate{"audio", "sample_rate"};
inline constexpr SettingKey<int> buffer_size{"audio", "buffer_size"};
inline constexpr SettingKey<std::string> host_api{"audio", "host_api"};
}  // namespace audio

namespace sfx {
inline constexpr SettingKey<int> volume{"sfx", "volume"};
inline constexpr SettingKey<int> voice_limit{"sfx", "voice_limit"};
// Not named `slots`: Qt defines that word as a macro.
inline constexpr SettingKey<Json> slot_files{"sfx", "slots"};
}  // namespace sfx

namespace music {
inline constexpr SettingKey<int> volume{"music", "volume"};
inline constexpr SettingKey<double> pitch_step{"music", "pitch_step"};
inline constexpr SettingKey<double> max_pitch_up{"music", "max_pitch_up"};
inline constexpr SettingKey<double> max_pitch_down{"music", "max_pitch_down"};
inline constexpr SettingKey<double> pitch_fade_threshold{"music", "pitch_fade_threshold"};
inline constexpr SettingKey<double> pitch_fade_duration{"music", "pitch_fade_duration"};
inline constexpr SettingKey<bool> stop_on_pitch_fade{"music", "stop_on_pitch_fade"};
inline constexpr SettingKey<bool> recover_on_pitch_up{"music", "recover_on_pitch_up"};
inline constexpr SettingKey<bool> default_fade_in_enabled{"music", "default_fade_in_enabled"};
inline constexpr SettingKey<bool> default_fade_out_enabled{"music", "default_fade_out_enabled"};
inline constexpr SettingKey<double> default_fade_in{"music", "default_fade_in"};
inline constexpr SettingKey<double> default_fade_out{"music", "default_fade_out"};
inline constexpr SettingKey<double> crossfade_duration{"music", "crossfade_duration"};
inline constexpr SettingKey<bool> duck_enabled{"music", "duck_enabled"};
inline constexpr SettingKey<double> duck_amount{"music", "duck_amount"};
inline constexpr SettingKey<double> duck_release{"music", "duck_release"};
}  // namespace music

namespace cue {
inline constexpr SettingKey<std::string> routing{"cue", "routing"};
}  // namespace cue

namespace mic {
inline constexpr SettingKey<bool> enabled{"mic", "enabled"};
inline constexpr SettingKey<double> gain{"mic", "gain"};
inline constexpr SettingKey<bool> muted{"mic", "muted"};
inline constexpr SettingKey<bool> talkover_enabled{"mic", "talkover_enabled"};
inline constexpr SettingKey<double> duck_level{"mic", "duck_level"};
inline constexpr SettingKey<double> attack_time{"mic", "attack_time"};
inline constexpr SettingKey<double> release_time{"mic", "release_time"};
inline constexpr SettingKey<bool> push_to_talk{"mic", "push_to_talk"};
inline constexpr SettingKey<Json> push_to_talk_key{"mic", "push_to_talk_key"};
inline constexpr SettingKey<bool> monitor_mic{"mic", "monitor_mic"};
inline constexpr SettingKey<bool> route_to_main{"mic", "route_to_main"};
}  // namespace mic

namespace cue_points {
inline constexpr SettingKey<int> max_per_song{"cue_points", "max_per_song"};
inline constexpr SettingKey<bool> restart_on_cue{"cue_points", "restart_on_cue"};
}  // namespace cue_points

namespace ui {
inline constexpr SettingKey<bool> performance_mode{"ui", "performance_mode"};
inline constexpr SettingKey<int> font_size{"ui", "font_size"};
inline constexpr SettingKey<bool> check_updates{"ui", "check_updates"};
inline constexpr SettingKey<std::string> last_media_dir{"ui", "last_media_dir"};
}  // namespace ui

namespace control {
// The desktop's media keys and player widgets (MPRIS on the session bus).
inline constexpr SettingKey<bool> media_keys{"control", "media_keys"};
// Commands and state queries over OSC (UDP): off unless the user turns them on.
inline constexpr SettingKey<bool> osc{"control", "osc"};
inline constexpr SettingKey<int> osc_port{"control", "osc_port"};
// "127.0.0.1" (this computer only) unless the user chose a network.
inline constexpr SettingKey<std::string> osc_address{"control", "osc_address"};
// Other programs (OSC, a second start's --command) may run every command that opens no window,
// not only those that start and stop sound: off unless the performer widens it.
inline constexpr SettingKey<bool> outside_all{"control", "outside_all"};
}  // namespace control

namespace limits {
// Decoded memory one sound effect may take, in megabytes (MiB); a longer sound is refused and
// belongs in the music library.
inline constexpr SettingKey<int> effect_memory_mb{"limits", "effect_memory_mb"};
}  // namespace limits

namespace loudness {
// Playback at a measured loudness: off, the tracks' and the effects' targets in LUFS, and the
// true-peak ceiling in dBTP that no gain may push a file past.
inline constexpr SettingKey<bool> enabled{"loudness", "enabled"};
inline constexpr SettingKey<double> track_target{"loudness", "track_target"};
inline constexpr SettingKey<double> effect_target{"loudness", "effect_target"};
inline constexpr SettingKey<double> ceiling{"loudness", "ceiling"};
}  // namespace loudness

namespace recording {
// Recording of the main output: "flac" or "wav"; the folder (empty: Recordings in the Music
// folder); whether the first sound of the program starts a recording; whether carts are logged.
inline constexpr SettingKey<std::string> format{"recording", "format"};
inline constexpr SettingKey<std::string> folder{"recording", "folder"};
inline constexpr SettingKey<bool> start_with_program{"recording", "start_with_program"};
inline constexpr SettingKey<bool> log_carts{"recording", "log_carts"};
}  // namespace recording

namespace midi {
// MIDI controllers: the mappings (a list of {"kind", "channel", "number", "command"}), the input
// ports to open (an empty list: every port) and whether mapped pads light while their effect plays.
inline constexpr SettingKey<Json> mappings{"midi", "mappings"};
inline constexpr SettingKey<Json> inputs{"midi", "inputs"};
inline constexpr SettingKey<bool> feedback{"midi", "feedback"};
}  // namespace midi

namespace streaming {
// Going live: the server ("icecast" or "shoutcast" protocol), its port, mount point and source
// user; the encoder ("vorbis", "opus" or "mp3") and its bit rate in kbit/s; the station name,
// and the title listeners see while no track plays (empty: the station name); whether the
// connection is encrypted (TLS on the server's TLS port). The password is never here: it lives
// in the credential store.
inline constexpr SettingKey<std::string> server{"streaming", "server"};
inline constexpr SettingKey<int> port{"streaming", "port"};
inline constexpr SettingKey<std::string> mount{"streaming", "mount"};
inline constexpr SettingKey<std::string> user{"streaming", "user"};
inline constexpr SettingKey<std::string> protocol{"streaming", "protocol"};
inline constexpr SettingKey<std::string> encoder{"streaming", "encoder"};
inline constexpr SettingKey<int> bitrate{"streaming", "bitrate"};
inline constexpr SettingKey<std::string> station{"streaming", "station"};
inline constexpr SettingKey<std::string> idle_text{"streaming", "idle_text"};
inline constexpr SettingKey<bool> tls{"streaming", "tls"};
}  // namespace streaming

namespace time_calls {
// Spoken time calls in the headphones: on or off; which calls; the countdown marks as seconds
// separated by commas ("30,10,5"); the synthesizer's voice and words per minute; the calls' level
// (0.0 to 1.0); minutes between two microphone reminders.
inline constexpr SettingKey<bool> enabled{"time_calls", "enabled"};
inline constexpr SettingKey<bool> intro_countdown{"time_calls", "intro_countdown"};
inline constexpr SettingKey<bool> end_countdown{"time_calls", "end_countdown"};
inline constexpr SettingKey<bool> nothing_queued{"time_calls", "nothing_queued"};
inline constexpr SettingKey<bool> mic_reminder{"time_calls", "mic_reminder"};
inline constexpr SettingKey<std::string> intro_marks{"time_calls", "intro_marks"};
inline constexpr SettingKey<std::string> end_marks{"time_calls", "end_marks"};
inline constexpr SettingKey<std::string> voice{"time_calls", "voice"};
inline constexpr SettingKey<int> rate{"time_calls", "rate"};
inline constexpr SettingKey<double> level{"time_calls", "level"};
inline constexpr SettingKey<int> mic_interval{"time_calls", "mic_interval"};
}  // namespace time_calls

}  // namespace keys
}  // namespace quorvel
