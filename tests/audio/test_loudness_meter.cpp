// The loudness meter against FFmpeg's ebur128 filter on tones and noise written at known levels,
// and the command-line measurement with its exit codes.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>

#include "audio/media/loudness_meter.h"
#include "audio/media/measure_command.h"
#include "temp_dir.h"
#include "text_file.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

// What FFmpeg's meter says of a file: the last values its ebur128 filter reports per frame,
// which carry three decimals where its summary has one.
struct PeerReading {
    bool ok = false;
    double integrated = 0.0;
    double range = 0.0;
    double true_peak_db = 0.0;
    std::string log;
};

// FFmpeg measures the file in a child process and its ametadata filter prints the readings of each
// frame to a text file beside the input, which is parsed once the process has ended. A failed
// start, a non-zero exit or a file without readings leaves ok false, with FFmpeg's messages in
// log.
PeerReading ffmpeg_reading(const std::filesystem::path& file, const std::string& before = "",
                           const std::string& options = "") {
    PeerReading r;
    const auto meta = file.parent_path() / (file.filename().string() + ".meta");
    // The extra filter goes ahead of ebur128, so the meter sees the channels it leaves. The
    // options are glued straight onto metadata=1 and therefore have to begin with a colon, as
    // ":dualmono=true" does.
    const std::string filter = (before.empty() ? "" : before + ",") +
                               "ebur128=peak=true:metadata=1" + options +
                               ",ametadata=mode=print:file=" + meta.string();
    // FFmpeg writes its messages to stderr; 2>&1 sends them down the pipe so that they end up in
    // log.
    const std::string command = "ffmpeg -nostdin -nostats -hide_banner -threads 1 -i '" +
                                file.string() + "' -filter_complex '" + filter + "' -f null - 2>&1";
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // A line longer than the buffer arrives in pieces that are joined again in log. Reading to
        // the end before pclose also keeps FFmpeg from blocking on a full pipe.
        char buffer[4096];
        while (std::fgets(buffer, sizeof buffer, pipe)) r.log += buffer;
        r.ok = pclose(pipe) == 0;
    }
    // Read after pclose, when FFmpeg has exited and the readings are all written.
    std::istringstream lines(read_text(meta));
    bool seen = false;
    // Later frames overwrite earlier ones, so what remains after the loop is the reading over the
    // whole file.
    for (std::string line; std::getline(lines, line);) {
        auto value = [&](const char* key, double& out) {
            // The equals sign makes the key match whole: "lavfi.r128.LRA=" does not pick up
            // "lavfi.r128.LRA.low=".
            const std::string prefix = std::string(key) + "=";
            if (line.starts_with(prefix)) {
                out = std::stod(line.substr(prefix.size()));
                seen = true;
            }
        };
        value("lavfi.r128.I", r.integrated);
        value("lavfi.r128.LRA", r.range);
        double linear = 0.0;
        // The peak comes as a linear amplitude, so 0.1 becomes -20 dB. Without this outer check, a
        // line with another key would leave linear at 0 and overwrite the peak with minus
        // infinity.
        if (line.starts_with("lavfi.r128.true_peak=")) {
            value("lavfi.r128.true_peak", linear);
            r.true_peak_db = 20.0 * std::log10(linear);
        }
    }
    // A zero exit is not enough: with no reading found, the 0.0 defaults would be compared as if
    // FFmpeg had reported them.
    r.ok = r.ok && seen;
    return r;
}

// The phase comes from the frame index alone, so a signal can change level midway without a jump
// in phase. A peak of -20 dBFS gives an amplitude of 0.1.
float sine(double frequency, double peak_dbfs, std::size_t frame, int rate) {
    return static_cast<float>(std::pow(10.0, peak_dbfs / 20.0) *
                              std::sin(2.0 * std::numbers::pi * frequency * frame / rate));
}

struct Signal {
    const char* name;
    int rate;
    int channels;
    double seconds;
    int format;
    // Called with the frame and the channel. The noise signals capture their buffer by reference,
    // so it has to outlive the table.
    std::function<float(std::size_t, int)> sample;
    // A level that follows from how the signal was made, where one does.
    std::optional<double> known_lufs;
    // What FFmpeg must be told to measure the file as the program plays it.
    std::string peer_before;
    std::string peer_options;
    // Encoded to AAC in an M4A by FFmpeg, which the program decodes through FFmpeg's libraries.
    bool aac = false;
};

TEST(LoudnessMeter, AgreesWithFfmpegWithinATenthOfAnLu) {
    std::mt19937 generator(7);
    std::normal_distribution<float> gauss(0.0f, 1.0f);
    // Noise drawn once per test, so both meters read the same samples.
    std::vector<float> noise(48000 * 10 * 2);
    // Full scale lies 20 standard deviations out at this level, so clipping plays no part. The
    // buffer holds ten seconds of 48 kHz stereo, indexed 2 * frame + channel; a longer noise
    // signal would read past its end.
    for (float& s : noise) s = 0.05f * gauss(generator);
    const int pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const int flac24 = SF_FORMAT_FLAC | SF_FORMAT_PCM_24;
    // The stepped tone changes level at frame 441000, ten seconds in. A mono tone at -12 dBFS
    // would read about -15 LUFS as a single channel; dualmono counts it twice, which gives the -12
    // expected. For four channels, pan hands FFmpeg the first two.
    const Signal signals[] = {
        // A 1 kHz sine at 0 dBFS on one channel reads -3.01 LUFS; on both, 0 LUFS.
        {"997 Hz at -20 dBFS, stereo", 44100, 2, 10.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         [](std::size_t f, int) { return sine(997, -20.0, f, 44100); }, -20.0, "", ""},
        {"997 Hz at -30 then -15 dBFS: a range of 15 LU", 44100, 2, 20.0, pcm16,
         [](std::size_t f, int) { return sine(997, f < 441000 ? -30.0 : -15.0, f, 44100); },
         std::nullopt, "", ""},
        {"noise, 48 kHz FLAC", 48000, 2, 10.0, flac24,
         [&](std::size_t f, int c) { return noise[2 * f + static_cast<std::size_t>(c)]; },
         std::nullopt, "", ""},
        {"mono tone, heard on both sides", 44100, 1, 8.0, pcm16,
         [](std::size_t f, int) { return sine(997, -12.0, f, 44100); }, -12.0, "",
         ":dualmono=true"},
        {"four channels: the first two are heard", 44100, 4, 8.0, pcm16,
         [](std::size_t f, int c) { return sine(440.0 * (c + 1), -10.0 - 4 * c, f, 44100); },
         std::nullopt, "pan=stereo|c0=c0|c1=c1", ""},
        {"noise in AAC (M4A)", 48000, 2, 10.0, pcm16,
         [&](std::size_t f, int c) { return noise[2 * f + static_cast<std::size_t>(c)]; },
         std::nullopt, "", "", true},
    };
    for (const Signal& s : signals) {
        SCOPED_TRACE(s.name);
        TempDir dir;
        auto file = dir / (s.format == flac24 ? "signal.flac" : "signal.wav");
        write_wav(file, s.rate, s.channels, static_cast<std::size_t>(s.seconds * s.rate), s.sample,
                  s.format);
        // Both meters then read the M4A, not the WAV, because lossy coding changes the samples and
        // with them the peaks.
        if (s.aac) {
            const auto m4a = dir / "signal.m4a";
            const std::string encode = "ffmpeg -nostdin -v error -i '" + file.string() +
                                       "' -c:a aac -b:a 192k '" + m4a.string() + "'";
            ASSERT_EQ(std::system(encode.c_str()), 0);
            file = m4a;
        }
        const LoudnessMeasurement ours = measure_loudness(file);
        // Guards the dereference of loudness below; a failure here ends the test, leaving the
        // remaining signals unmeasured.
        ASSERT_TRUE(ours.ok()) << ours.error;
        const PeerReading peer = ffmpeg_reading(file, s.peer_before, s.peer_options);
        ASSERT_TRUE(peer.ok) << peer.log;
        const Loudness& l = *ours.loudness;
        std::printf("  %-46s ours I %.3f LRA %.3f TP %.3f | ffmpeg I %.3f LRA %.3f TP %.3f\n",
                    s.name, l.integrated_lufs, l.range_lu, l.true_peak_dbtp, peer.integrated,
                    peer.range, peer.true_peak_db);
        EXPECT_NEAR(l.integrated_lufs, peer.integrated, 0.1);
        EXPECT_NEAR(l.range_lu, peer.range, 0.1);
        EXPECT_NEAR(l.true_peak_dbtp, peer.true_peak_db, 0.1);
        // A check that does not depend on FFmpeg, so an error shared by both meters would still
        // show.
        if (s.known_lufs) {
            EXPECT_NEAR(l.integrated_lufs, *s.known_lufs, 0.1);
        }
    }
}

TEST(LoudnessMeter, SilenceAndUnreadableFiles) {
    TempDir dir;
    const auto silence = write_level_wav(dir / "silence.wav", 3.0, 0.0f, 0.0f);
    const LoudnessMeasurement quiet = measure_loudness(silence);
    ASSERT_TRUE(quiet.ok());
    // isinf accepts either sign; the text compared below settles that it is minus infinity.
    EXPECT_TRUE(std::isinf(quiet.loudness->integrated_lufs));
    EXPECT_TRUE(std::isinf(quiet.loudness->true_peak_dbtp));
    EXPECT_EQ(loudness_text(*quiet.loudness), "-inf LUFS, range 0.0 LU, true peak -inf dBTP");

    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is measured.
    std::ofstream(dir / "text.wav") << "not audio";
    for (const auto& bad : {dir / "missing.wav", dir / "text.wav"}) {
        SCOPED_TRACE(bad.filename().string());
        const LoudnessMeasurement m = measure_loudness(bad);
        EXPECT_FALSE(m.ok());
        EXPECT_FALSE(m.error.empty());
        EXPECT_FALSE(m.cancelled);
    }
    // The flag is set before the call, on a file that measured well above, so the failure can come
    // from nothing but the cancellation.
    const std::atomic<bool> cancel{true};
    const LoudnessMeasurement stopped = measure_loudness(silence, &cancel);
    EXPECT_FALSE(stopped.ok());
    EXPECT_TRUE(stopped.cancelled);
}

TEST(LoudnessMeter, TextRoundsToATenth) {
    EXPECT_EQ(loudness_text(Loudness{-14.16, 5.14, -0.34}),
              "-14.2 LUFS, range 5.1 LU, true peak -0.3 dBTP");
    // -0.04 rounds to zero and must lose its sign: "0.0", not "-0.0".
    EXPECT_EQ(loudness_text(Loudness{-23.0, 0.0, -0.04}),
              "-23.0 LUFS, range 0.0 LU, true peak 0.0 dBTP");
    // Halves go away from zero. 1.25 is an exact tie, which rounding to even would turn into 1.2.
    EXPECT_EQ(loudness_text(Loudness{-9.95, 12.0, 1.25}),
              "-10.0 LUFS, range 12.0 LU, true peak 1.3 dBTP");
}

TEST(MeasureCommand, OneLinePerFileAndExitTwoWhenAnyIsUnreadable) {
    TempDir dir;
    const auto tone = (dir / "tone.wav").string();
    // 44100 * 4 frames are four seconds, the source of the 4.00 s segue and cue-out expected
    // below.
    write_wav(tone, 44100, 2, 44100 * 4,
              [](std::size_t f, int) { return sine(997, -20.0, f, 44100); });
    const auto missing = (dir / "missing.wav").string();
    struct Case {
        const char* name;
        std::vector<std::string> files;
        int code;
        int out_lines;
        int err_lines;
    };
    // The missing file stands between two good ones, so the two output lines show that the command
    // carries on after a failure while still returning 2.
    const Case cases[] = {
        {"one file", {tone}, 0, 1, 0},
        {"the same file twice", {tone, tone}, 0, 2, 0},
        {"an unreadable file among good ones", {tone, missing, tone}, 2, 2, 1},
        {"no file named", {}, 2, 0, 1},
    };
    // The path is escaped before it joins the pattern: $& puts the matched character back behind a
    // backslash, so the dot in "tone.wav" matches just a dot.
    const std::regex good(
        "^" + std::regex_replace(tone, std::regex(R"([.^$|()\[\]{}*+?\\/])"), R"(\$&)") +
        R"(: -20\.0 LUFS, range 0\.0 LU, true peak -20\.0 dBTP, )"
        R"(cue-in 0\.00 s, segue 4\.00 s, cue-out 4\.00 s$)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(run_measure_command(c.files, out, err), c.code);
        std::istringstream out_lines(out.str());
        int n = 0;
        for (std::string line; std::getline(out_lines, line); ++n)
            EXPECT_TRUE(std::regex_match(line, good)) << line;
        EXPECT_EQ(n, c.out_lines);
        const std::string errors = err.str();
        // Counting newlines rather than lines read means an error message without its closing
        // newline fails.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), c.err_lines) << errors;
        // An empty file list also returns 2, but its message has no path to begin with.
        if (c.code == 2 && !c.files.empty()) {
            EXPECT_TRUE(errors.starts_with(missing + ": cannot be measured: ")) << errors;
        }
    }
}

}  // namespace
}  // namespace quorvel::test
