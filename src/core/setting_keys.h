#pragma once
// Every setting of the program, declared once: its section, its key, the kind of value it holds
// and the value it reads as while the file does not have it. Code reads and writes settings
// through these names (Config::read, Config::set), so a misspelt key does not compile instead of
// silently reading the default, and a default is written here and nowhere else. Where one use
// needs another default than the rest, it gets a key of its own over the same section and key
// (music::fade_stop_duration).
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

using Json = nlohmann::ordered_json;

using OptionalText = std::optional<std::string>;

// The shape of a kept-as-stored value while the file does not have it.
enum class JsonShape { null, object, array };

// How a key's default is written in a constant: text as a view, a stored value by its shape,
// text-or-null as always null.
template <typename T>
struct SettingDefault {
    using type = T;
    static constexpr type none{};
    static T value(T fallback) { return fallback; }
};
template <>
struct SettingDefault<std::string> {
    using type = std::string_view;
    static constexpr type none{};
    static std::string value(std::string_view fallback) { return std::string(fallback); }
};
template <>
struct SettingDefault<OptionalText> {
    using type = std::nullopt_t;
    static constexpr type none = std::nullopt;
    static OptionalText value(std::nullopt_t) { return std::nullopt; }
};
template <>
struct SettingDefault<Json> {
    using type = JsonShape;
    static constexpr type none = JsonShape::null;
    static Json value(JsonShape shape) {
        switch (shape) {
            case JsonShape::object:
                return Json::object();
            case JsonShape::array:
                return Json::array();
            case JsonShape::null:
                break;
        }
        return Json();
    }
};

// A setting whose value is read as T: int (whole number), double, bool, std::string,
// std::optional<std::string> (text or null) or Json (kept as stored: maps, lists, null).
template <typename T>
struct SettingKey {
    using value_type = T;
    std::string_view section;
    std::string_view key;
    typename SettingDefault<T>::type fallback{SettingDefault<T>::none};
    // What the setting reads as while the file does not have it.
    T default_value() const { return SettingDefault<T>::value(fallback); }
};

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
inline constexpr std::string_view segues = "segues";
inline constexpr std::string_view clock = "clock";
inline constexpr std::string_view banks = "banks";
inline constexpr std::string_view automation = "automation";
}  // namespace section

namespace audio {
inline constexpr DeviceKeys output{
    {"audio", "output_device"}, {"audio", "output_device_api"}, {"audio", "output_device_index"}};
inline constexpr DeviceKeys monitor{{"audio", "monitor_device"},
                                    {"audio", "monitor_device_api"},
                                    {"audio", "monitor_device_index"}};
inline constexpr DeviceKeys input{
    {"audio", "input_device"}, {"audio", "input_device_api"}, {"audio", "input_device_index"}};
inline constexpr SettingKey<int> sample_rate{"audio", "sample_rate", 44100};
inline constexpr SettingKey<int> buffer_size{"audio", "buffer_size", 256};
inline constexpr SettingKey<std::string> host_api{"audio", "host_api", ""};
}  // namespace audio

namespace sfx {
inline constexpr SettingKey<int> volume{"sfx", "volume", 80};
inline constexpr SettingKey<int> voice_limit{"sfx", "voice_limit", 16};
// Not named `slots`: Qt defines that word as a macro.
inline constexpr SettingKey<Json> slot_files{"sfx", "slots", JsonShape::object};
}  // namespace sfx

namespace music {
inline constexpr SettingKey<int> volume{"music", "volume", 80};
inline constexpr SettingKey<double> pitch_step{"music", "pitch_step", 1.0};
inline constexpr SettingKey<double> max_pitch_up{"music", "max_pitch_up", 12.0};
inline constexpr SettingKey<double> max_pitch_down{"music", "max_pitch_down", -12.0};
inline constexpr SettingKey<double> pitch_fade_threshold{"music", "pitch_fade_threshold", -4.0};
inline constexpr SettingKey<double> pitch_fade_duration{"music", "pitch_fade_duration", 1.0};
inline constexpr SettingKey<bool> stop_on_pitch_fade{"music", "stop_on_pitch_fade", true};
inline constexpr SettingKey<bool> recover_on_pitch_up{"music", "recover_on_pitch_up", true};
inline constexpr SettingKey<bool> default_fade_in_enabled{"music", "default_fade_in_enabled",
                                                          false};
inline constexpr SettingKey<bool> default_fade_out_enabled{"music", "default_fade_out_enabled",
                                                           false};
inline constexpr SettingKey<double> default_fade_in{"music", "default_fade_in", 3.0};
inline constexpr SettingKey<double> default_fade_out{"music", "default_fade_out", 3.0};
// The same setting as Fade and Stop reads it: a file without it fades over one second.
inline constexpr SettingKey<double> fade_stop_duration{"music", "default_fade_out", 1.0};
inline constexpr SettingKey<double> crossfade_duration{"music", "crossfade_duration", 0.0};
inline constexpr SettingKey<bool> duck_enabled{"music", "duck_enabled", true};
inline constexpr SettingKey<double> duck_amount{"music", "duck_amount", 0.4};
inline constexpr SettingKey<double> duck_release{"music", "duck_release", 0.6};
}  // namespace music

namespace cue {
inline constexpr SettingKey<std::string> routing{"cue", "routing", "monitor_only"};
}  // namespace cue

namespace mic {
inline constexpr SettingKey<bool> enabled{"mic", "enabled", false};
inline constexpr SettingKey<double> gain{"mic", "gain", 0.5};
inline constexpr SettingKey<bool> muted{"mic", "muted", false};
inline constexpr SettingKey<bool> talkover_enabled{"mic", "talkover_enabled", false};
inline constexpr SettingKey<double> duck_level{"mic", "duck_level", 0.3};
inline constexpr SettingKey<double> attack_time{"mic", "attack_time", 0.1};
inline constexpr SettingKey<double> release_time{"mic", "release_time", 0.5};
inline constexpr SettingKey<bool> push_to_talk{"mic", "push_to_talk", false};
inline constexpr SettingKey<Json> push_to_talk_key{"mic", "push_to_talk_key", JsonShape::null};
inline constexpr SettingKey<bool> monitor_mic{"mic", "monitor_mic", false};
inline constexpr SettingKey<bool> route_to_main{"mic", "route_to_main", true};
}  // namespace mic

namespace cue_points {
inline constexpr SettingKey<int> max_per_song{"cue_points", "max_per_song", 4};
inline constexpr SettingKey<bool> restart_on_cue{"cue_points", "restart_on_cue", false};
}  // namespace cue_points

namespace ui {
inline constexpr SettingKey<bool> performance_mode{"ui", "performance_mode", false};
inline constexpr SettingKey<int> font_size{"ui", "font_size", 12};
inline constexpr SettingKey<bool> check_updates{"ui", "check_updates", true};
inline constexpr SettingKey<std::string> last_media_dir{"ui", "last_media_dir", ""};
}  // namespace ui

namespace control {
// The desktop's media keys and player widgets (MPRIS on the session bus).
inline constexpr SettingKey<bool> media_keys{"control", "media_keys", false};
// Commands and state queries over OSC (UDP): off unless the user turns them on.
inline constexpr SettingKey<bool> osc{"control", "osc", false};
// A port OSC programs commonly send to.
inline constexpr SettingKey<int> osc_port{"control", "osc_port", 9000};
// "127.0.0.1" (this computer only) unless the user chose a network.
inline constexpr SettingKey<std::string> osc_address{"control", "osc_address", "127.0.0.1"};
// Other programs (OSC, a second start's --command) may run every command that opens no window,
// not only those that start and stop sound: off unless the performer widens it.
inline constexpr SettingKey<bool> outside_all{"control", "outside_all", false};
}  // namespace control

namespace limits {
// Decoded memory one sound effect may take, in megabytes (MiB); a longer sound is refused and
// belongs in the music library.
inline constexpr SettingKey<int> effect_memory_mb{"limits", "effect_memory_mb", 256};
// Decoded memory all effects of every bank may take together, in megabytes (MiB).
inline constexpr SettingKey<int> effects_memory_mb{"limits", "effects_memory_mb", 1024};
}  // namespace limits

namespace loudness {
// Playback at a measured loudness: off, the tracks' and the effects' targets in LUFS, and the
// true-peak ceiling in dBTP that no gain may push a file past.
inline constexpr SettingKey<bool> enabled{"loudness", "enabled", false};
inline constexpr SettingKey<double> track_target{"loudness", "track_target", -18.0};
inline constexpr SettingKey<double> effect_target{"loudness", "effect_target", -18.0};
inline constexpr SettingKey<double> ceiling{"loudness", "ceiling", -1.0};
}  // namespace loudness

namespace recording {
// Recording of the main output: "flac" or "wav"; the folder (empty: Recordings in the Music
// folder); whether the first sound of the program starts a recording; whether carts are logged.
inline constexpr SettingKey<std::string> format{"recording", "format", "flac"};
inline constexpr SettingKey<std::string> folder{"recording", "folder", ""};
inline constexpr SettingKey<bool> start_with_program{"recording", "start_with_program", false};
inline constexpr SettingKey<bool> log_carts{"recording", "log_carts", true};
}  // namespace recording

namespace midi {
// MIDI controllers: the mappings (a list of {"kind", "channel", "number", "command"}), the input
// ports to open (an empty list: every port) and whether mapped pads light while their effect plays.
inline constexpr SettingKey<Json> mappings{"midi", "mappings", JsonShape::array};
inline constexpr SettingKey<Json> inputs{"midi", "inputs", JsonShape::array};
inline constexpr SettingKey<bool> feedback{"midi", "feedback", true};
}  // namespace midi

namespace streaming {
// Going live: the server ("icecast" or "shoutcast" protocol), its port, mount point and source
// user; the encoder ("vorbis", "opus" or "mp3") and its bit rate in kbit/s; the station name,
// and the title listeners see while no track plays (empty: the station name); whether the
// connection is encrypted (TLS on the server's TLS port). The password is never here: it lives
// in the credential store.
inline constexpr SettingKey<std::string> server{"streaming", "server", "localhost"};
inline constexpr SettingKey<int> port{"streaming", "port", 8000};
inline constexpr SettingKey<std::string> mount{"streaming", "mount", "/live"};
inline constexpr SettingKey<std::string> user{"streaming", "user", "source"};
inline constexpr SettingKey<std::string> protocol{"streaming", "protocol", "icecast"};
inline constexpr SettingKey<std::string> encoder{"streaming", "encoder", "vorbis"};
inline constexpr SettingKey<int> bitrate{"streaming", "bitrate", 128};
inline constexpr SettingKey<std::string> station{"streaming", "station", ""};
inline constexpr SettingKey<std::string> idle_text{"streaming", "idle_text", ""};
inline constexpr SettingKey<bool> tls{"streaming", "tls", false};
}  // namespace streaming

namespace time_calls {
// Spoken time calls in the headphones: on or off; which calls; the countdown marks as seconds
// separated by commas ("30,10,5"); the synthesizer's voice and words per minute; the calls' level
// (0.0 to 1.0); minutes between two microphone reminders.
inline constexpr SettingKey<bool> enabled{"time_calls", "enabled", false};
inline constexpr SettingKey<bool> intro_countdown{"time_calls", "intro_countdown", true};
inline constexpr SettingKey<bool> end_countdown{"time_calls", "end_countdown", true};
inline constexpr SettingKey<bool> nothing_queued{"time_calls", "nothing_queued", true};
inline constexpr SettingKey<bool> mic_reminder{"time_calls", "mic_reminder", true};
inline constexpr SettingKey<std::string> intro_marks{"time_calls", "intro_marks", "10,5"};
inline constexpr SettingKey<std::string> end_marks{"time_calls", "end_marks", "30,10,5"};
inline constexpr SettingKey<std::string> voice{"time_calls", "voice", "en-us"};
inline constexpr SettingKey<int> rate{"time_calls", "rate", 175};
inline constexpr SettingKey<double> level{"time_calls", "level", 0.8};
inline constexpr SettingKey<int> mic_interval{"time_calls", "mic_interval", 5};
}  // namespace time_calls

namespace clock {
// The presenter's clock: the posts (minutes past the hour, as "0,30"), the headphone calls before
// each (seconds, as "120,30"); the hard post (on or off, what starts at it: a library track's
// file or "key:" and a cart's key, and the fade that ends at it); the dead-air alarm (seconds of
// quiet output, 0 for off, and the level below which the output is quiet, in dBFS); the intro
// and outro alarms (seconds before, 0 for off); the clip warning.
inline constexpr SettingKey<std::string> posts{"clock", "posts", "0"};
inline constexpr SettingKey<std::string> post_calls{"clock", "post_calls", "120,30"};
inline constexpr SettingKey<bool> hard_post{"clock", "hard_post", false};
inline constexpr SettingKey<std::string> post_item{"clock", "post_item", ""};
inline constexpr SettingKey<double> post_fade{"clock", "post_fade", 3.0};
inline constexpr SettingKey<int> dead_air_seconds{"clock", "dead_air_seconds", 10};
inline constexpr SettingKey<double> dead_air_level{"clock", "dead_air_level", -50.0};
inline constexpr SettingKey<int> intro_alarm{"clock", "intro_alarm", 0};
inline constexpr SettingKey<int> outro_alarm{"clock", "outro_alarm", 0};
inline constexpr SettingKey<bool> clip_warning{"clock", "clip_warning", true};
}  // namespace clock

namespace banks {
// Banks of carts: the bank in use (1 to 10), and for every bank its name, the carts of banks 2 to
// 10 (bank 1's are sfx/slots) and each cart's play mode, level and loop, as a list of up to ten
// {"name", "slots", "carts"}.
inline constexpr SettingKey<int> current{"banks", "current", 1};
inline constexpr SettingKey<Json> list{"banks", "list", JsonShape::array};
}  // namespace banks

namespace segues {
// Tracks start at their cue-in, end at their cue-out and give way to the next queued track at
// their segue point, once their file is analysed.
inline constexpr SettingKey<bool> enabled{"segues", "enabled", true};
}  // namespace segues

namespace automation {
// The mode the program starts in ("manual", "live assist" or "automatic"), and how far ahead the
// queue is filled: minutes from now, and at least to the end of the hour.
inline constexpr SettingKey<std::string> start_mode{"automation", "start_mode", "manual"};
inline constexpr SettingKey<int> fill_minutes{"automation", "fill_minutes", 60};
}  // namespace automation

}  // namespace keys
}  // namespace quorvel
