// Writes the seed corpus of every fuzz target into <folder>/<target>/ and empties the folders the
// fuzzers add their own finds to (<folder>/<target>.work/), so each run starts alike.
// Usage: quorvel_fuzz_seeds <folder>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/osc_request.h"

namespace fs = std::filesystem;

namespace {

// The seed writers in main spell these folder names out again, so a renamed target has to change
// in both places: main creates folders only for the names listed here, and opening a file does not
// create its folder.
const char* const TARGETS[] = {"fuzz_settings",       "fuzz_library",   "fuzz_manifest",
                               "fuzz_update_archive", "fuzz_decode",    "fuzz_osc",
                               "fuzz_playlist",       "fuzz_automation"};

// The length comes from the string's size and binary mode changes no line ends, so a leading NUL
// byte and the "\r\n" pairs in the playlist seeds reach the file exactly.
void write_text(const fs::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

void write_bytes(const fs::path& file, const std::vector<std::byte>& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// A short stereo tone; `damaged` puts NaN and infinities into it (float formats keep them).
bool write_sound(const fs::path& file, int format, int rate, int channels, bool damaged) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    // A format, rate and channel count that libsndfile cannot write together ends here, before any
    // file is made; main ignores the result and carries on without that seed.
    if (!sf_format_check(&info)) return false;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    if (out == nullptr) return false;
    const int frames = 96;
    // Samples are interleaved, so the buffer holds frames times channels: 96 for mono, 192 for
    // stereo, 288 for three channels. The tone advances per sample, not per frame, so the channels
    // of one frame differ.
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * std::sin(static_cast<float>(i) * 0.3f);
    if (damaged) {
        // In stereo, index 3 is the right side of frame 1, and 10 and 11 are both sides of frame
        // 5, so mixing that frame down would add opposite infinities and give NaN. The smallest
        // buffer, 96 samples, still covers these positions.
        samples[3] = std::numeric_limits<float>::quiet_NaN();
        samples[10] = std::numeric_limits<float>::infinity();
        samples[11] = -std::numeric_limits<float>::infinity();
    }
    // This call counts frames and multiplies by the channels itself; passing samples.size() would
    // read past the buffer for anything but mono.
    sf_writef_float(out, samples.data(), frames);
    sf_close(out);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const fs::path root = argv[1];
    for (const char* target : TARGETS) {
        fs::create_directories(root / target);
        // Only the .work folder is emptied. Files already in the seed folder stay unless a seed of
        // the same name overwrites them. Removing a folder that does not exist is no error, so a
        // first run works too.
        fs::remove_all(root / (std::string(target) + ".work"));
        fs::create_directories(root / (std::string(target) + ".work"));
    }

    const fs::path settings = root / "fuzz_settings";
    write_text(settings / "defaults.json", quorvel::DEFAULTS().dump(2));
    write_text(settings / "partial.json", R"({"sfx": {"volume": 55}, "extra": {"k": [1, 2]}})");
    // Wrong types and out-of-range values in otherwise valid JSON: 1e300 fits a double but not a
    // float, and output_device is a number here.
    write_text(settings / "odd_numbers.json",
               R"({"audio": {"sample_rate": 1, "buffer_size": 100000000, "output_device": 7},
 "sfx": {"volume": 1e300, "voice_limit": -5}, "music": {"volume": -3, "duck_amount": 9,
 "duck_release": 0, "pitch_fade_duration": -1}, "mic": {"enabled": true, "gain": 1e9,
 "duck_level": -2, "attack_time": 0, "release_time": -1}})");
    // Only "live" is an object; the other entries put a string, a number, a boolean and arrays
    // where a profile would be.
    write_text(settings / "profiles.json",
               R"({"profiles": {"live": {"audio": {"buffer_size": 512}, "cue": null,
 "mic": {"gain": 0.9}}, "text": "", "zero": 0, "no": false, "list": [1], "deep": [[[[{}]]]]}})");

    const fs::path library = root / "fuzz_library";
    // The queue names the second track with other slashes and letter case, so whether they match
    // depends on the path rule. The target picks that rule from the last byte: '}' is 125, which
    // is odd, so this seed runs under the Windows rule.
    write_text(library / "full.json", R"({
  "tracks": [
    {"path": "/m/a.mp3", "name": "A", "fade_in": 1.5, "fade_out": "2", "hot_cue": 3.25,
     "intro": null, "outro": "", "hot_cues": {"1": 0.5, "2": [1, {"x": null}]}},
    {"path": "C:\\Music\\B.flac", "name": "", "fade_in": true},
    {"path": "relative/c.ogg"}
  ],
  "queue": ["/m/a.mp3", 3, "C:/music/b.FLAC"],
  "next_queue": ["relative/c.ogg"],
  "recently_played": [{"path": "/m/a.mp3", "played_at": "2026-01-01T10:00:00"}, "x"]
})");
    write_text(library / "minimal.json", R"({"tracks": []})");
    write_text(library / "damaged.json", R"({"tracks": null, "queue": ["/m/a.mp3"]})");

    const fs::path manifest = root / "fuzz_manifest";
    // The target compares against version 2.0.1, so these seeds cover a higher version, the same
    // one, a numeric version with a plain http address, and an empty version with a null address.
    write_text(manifest / "newer.json",
               R"({"version": "2.1.0", "url": "https://h/q.zip", "sha256": "ab", "size": 10})");
    write_text(manifest / "current.json", R"({"version": "2.0.1", "url": "https://h/q.zip"})");
    write_text(manifest / "plain_http.json", R"({"version": 3, "url": "http://h/q.zip"})");
    write_text(manifest / "incomplete.json", R"({"version": "", "url": null, "x": [[1]]})");

    const fs::path archive = root / "fuzz_update_archive";
    // The first letter of each line is the member's kind. Here "current" links to "data", so
    // notes.txt is named through a link that stays within the folder.
    write_text(archive / "program.txt",
               "DQuorvel/\nFQuorvel/Quorvel.exe\nFQuorvel/data/readme.txt\n"
               "LQuorvel/current\tdata\nFQuorvel/current/notes.txt\n");
    // Three ".." steps in total, below the target's limit of 24, so the input is not skipped.
    write_text(archive / "parent_steps.txt", "F../escape\nFa/../../b\nF./c/./d\n");
    // A link leading upwards with a file named beneath it, a link to itself, and an absolute
    // target, which the fuzz target moves under its scratch folder before building the zip.
    write_text(archive / "links_out.txt", "Lout\t../../x\nFout/y\nLloop\tloop\nLabs\t/elsewhere\n");
    write_text(archive / "backslashes.txt", "Fa\\b\\c.txt\nD\\root\\\nLl\ta\\..\\..\\z\n");

    const fs::path decode = root / "fuzz_decode";
    // The decode target asks for 44100 Hz, so the seeds at 48000, 22050 and 8000 Hz bring in rate
    // conversion, and those with one or three channels bring in conversion to stereo.
    write_sound(decode / "float_damaged.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, true);
    write_sound(decode / "float_damaged.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 44100, 1, true);
    write_sound(decode / "pcm16_mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 1, false);
    write_sound(decode / "three_channels.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 3, false);
    write_sound(decode / "double.au", SF_FORMAT_AU | SF_FORMAT_DOUBLE, 8000, 2, true);
    write_sound(decode / "short.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, false);
    write_sound(decode / "short.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, false);
    write_text(decode / "not_audio.txt", "RIFF0000WAVEfmt not really");

    using quorvel::osc_message;
    const fs::path osc = root / "fuzz_osc";
    write_bytes(osc / "command.osc",
                osc_message(quorvel::OSC_COMMAND_PATH, {std::string("Play/Pause")}));
    write_bytes(osc / "key.osc", osc_message(quorvel::OSC_KEY_PATH, {std::string("q")}));
    write_bytes(osc / "status.osc", osc_message(quorvel::OSC_STATUS_PATH, {}));
    write_bytes(osc / "status_port.osc",
                osc_message(quorvel::OSC_STATUS_PATH, {std::int32_t{9001}}));
    // The float and integer after the name make a shape that the OSC target's resend never builds:
    // for a key it writes the name and at most one more string.
    write_bytes(osc / "mixed.osc",
                osc_message(quorvel::OSC_KEY_PATH, {std::string("q"), 1.5f, std::int32_t{-1}}));

    // Playlists: the first byte picks the format (0 M3U8, 1 PLS, 2 XSPF).
    const fs::path playlist = root / "fuzz_playlist";
    // The selector byte is added as a one-character string because a literal beginning with NUL
    // would convert to an empty string. The target strips it and saves the rest as in.m3u8, so the
    // last entry names the playlist itself.
    write_text(playlist / "m3u8.txt",
               std::string(1, '\0') +
                   "#EXTM3U\r\n#EXTINF:215,Artist - Title\r\n/music/a b.mp3\r\n../up/c.flac\r\n"
                   "file:///music/%C3%A9t%C3%A9.ogg\r\nhttp://stream.example/live\r\nin.m3u8\r\n");
    // File2 comes before File1, so entry numbers and line order disagree.
    write_text(playlist / "pls.txt",
               std::string(1, '\1') +
                   "[playlist]\nFile2=/music/two.wav\nTitle2=Two\nLength2=-1\nFile1=rel/one.mp3\n"
                   "NumberOfEntries=2\nVersion=2\n");
    // The location needs percent-decoding ("a%20b.flac" is "a b.flac") and the title needs its XML
    // entity resolved; the second location is relative.
    write_text(playlist / "xspf.txt",
               std::string(1, '\2') +
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playlist version=\"1\" "
                   "xmlns=\"http://xspf.org/ns/0/\"><trackList><track><location>file:///m/a%20b."
                   "flac</location><title>A &amp; B</title><duration>61000</duration></track>"
                   "<track><location>rel/c.mp3</location></track></trackList></playlist>\n");

    // An automation setup with every kind of category and step.
    write_text(root / "fuzz_automation" / "setup.json",
               R"({"categories": [{"name": "Rock", "kind": "genre", "value": "rock"},
 {"name": "Pop", "kind": "genre", "value": "POP"}, {"name": "All", "kind": "folder", "value": "/m"},
 {"name": "A1", "kind": "artist", "value": "A1"}, {"name": "List", "kind": "playlist", "value": "/x.m3u8"}],
 "clocks": [{"name": "Hour", "steps": [{"kind": "post", "minute": 0}, {"kind": "song", "category": "Rock"},
 {"kind": "jingle", "category": "Pop"}, {"kind": "cart", "carts": ["q", "w"]}, {"kind": "stop"},
 {"kind": "song", "category": "All"}, {"kind": "post", "minute": 30}, {"kind": "song", "category": "A1"}]}],
 "hours": [{"days": [0, 1, 2, 3, 4], "from": 6, "to": 10, "clock": "Hour"}],
 "rules": {"jingle_every": 2, "jingle_category": "Pop", "artist_separation_minutes": 30,
 "title_repeat_hours": 2, "cart_repeat_minutes": 10}})");
    return 0;
}
