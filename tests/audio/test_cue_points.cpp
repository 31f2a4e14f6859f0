// Cue-in, segue and cue-out on a corpus made here: talk with pauses, music with a silent head and
// a long fade, an ambient intro, a hidden track after a long silence, a clipped loud master, each
// point checked against where a listener puts it; and the rules on level traces made by hand.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "audio/media/loudness_meter.h"
#include "audio/speech/speech_synth.h"
#include "core/cue_points.h"
#include "temp_dir.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

constexpr int RATE = 44100;
constexpr double PI = std::numbers::pi;

// A mono take laid out on a timeline, then written as stereo.
class Timeline {
  public:
    std::size_t frames() const { return _samples.size(); }
    double seconds() const { return double(_samples.size()) / RATE; }
    void silence(double seconds) { _samples.resize(_samples.size() + frames_of(seconds), 0.0f); }
    // Appends `take` at `gain_db`; returns where it starts and ends, in seconds.
    std::pair<double, double> add(const std::vector<float>& take, double gain_db = 0.0) {
        const double start = seconds();
        const auto g = static_cast<float>(std::pow(10.0, gain_db / 20.0));
        for (float s : take) _samples.push_back(s * g);
        return {start, seconds()};
    }
    void write(const std::filesystem::path& path) const {
        write_wav(path, RATE, 2, _samples.size(), [&](std::size_t f, int) { return _samples[f]; });
    }
    static std::size_t frames_of(double seconds) {
        return static_cast<std::size_t>(std::lround(seconds * RATE));
    }

  private:
    std::vector<float> _samples;
};

// Music-like material: a chord whose notes beat twice a second, over soft noise.
std::vector<float> music(double seconds, double peak = 0.3, unsigned seed = 1) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> out(Timeline::frames_of(seconds));
    for (std::size_t f = 0; f < out.size(); ++f) {
        const double t = double(f) / RATE;
        const double beat = 0.6 + 0.4 * std::pow(std::cos(PI * 2.0 * t), 2.0);
        const double chord = std::sin(2 * PI * 220 * t) + 0.6 * std::sin(2 * PI * 277.2 * t) +
                             0.5 * std::sin(2 * PI * 329.6 * t) + 0.3 * std::sin(2 * PI * 1760 * t);
        out[f] = static_cast<float>(peak * (beat * chord / 2.4 + 0.05 * noise(generator)));
    }
    return out;
}

// `take` falling by `db_per_second` from its start.
std::vector<float> faded(std::vector<float> take, double db_per_second) {
    for (std::size_t f = 0; f < take.size(); ++f)
        take[f] *= static_cast<float>(std::pow(10.0, -db_per_second * double(f) / RATE / 20.0));
    return take;
}

CuePoints measured_points(const std::filesystem::path& file, Loudness* loudness = nullptr) {
    const LoudnessMeasurement m = measure_loudness(file);
    EXPECT_TRUE(m.ok()) << m.error;
    EXPECT_TRUE(m.cues.has_value());
    if (loudness && m.loudness) *loudness = *m.loudness;
    const CuePoints points = m.cues.value_or(CuePoints{});
    std::printf("  %-28s cue-in %7.3f  segue %7.3f  cue-out %7.3f  (%.1f LUFS)\n",
                file.filename().c_str(), points.cue_in, points.segue, points.cue_out,
                m.loudness ? m.loudness->integrated_lufs : 0.0);
    return points;
}

// Where the sound of a take begins and ends: its first and last sample above -60 dBFS.
std::pair<double, double> sounding_span(const std::vector<float>& take, double start) {
    const auto loud = [](float s) { return std::fabs(s) > 1e-3f; };
    const auto first = std::find_if(take.begin(), take.end(), loud);
    const auto last = std::find_if(take.rbegin(), take.rend(), loud);
    return {start + double(first - take.begin()) / RATE, start + double(take.rend() - last) / RATE};
}

// How far from a listener's place each point may fall.
constexpr double EDGE_TOLERANCE = 0.05;   // cue-in and cue-out at a clean edge
constexpr double SEGUE_TOLERANCE = 0.25;  // the segue, judged by a level that changes

TEST(CuePointCorpus, TalkWithPausesLosesNoWordAndTheSegueWaitsForTheLastOne) {
    auto synth = make_speech_synth();
    ASSERT_TRUE(synth->ok()) << synth->error();
    const std::vector<std::string> sentences = {
        "Good evening, and welcome to the late show.",
        "Tonight we talk about the weather, the roads and the river.",
        "After the news, the music goes on until midnight.", "Stay with us.",
        "And now, quietly, the last word."};
    const double pauses[] = {0.5, 1.0, 2.0, 1.5};
    Timeline talk;
    talk.silence(0.8);
    std::vector<std::pair<double, double>> words;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        SpeechAudio audio = synth->render(sentences[i]);
        ASSERT_FALSE(audio.samples.empty());
        ASSERT_EQ(audio.rate, 22050);  // doubled below to the file's rate
        std::vector<float> take;
        for (float s : audio.samples) take.insert(take.end(), {s, s});
        trim_silence(take);
        // The last sentence trails off 10 dB down, after a pause: a fade would look the same
        // from its loud part on, but words follow the pause.
        const double gain = i + 1 == sentences.size() ? -10.0 : 0.0;
        const auto span = talk.add(take, gain);
        std::vector<float> scaled(take);
        for (float& s : scaled) s *= static_cast<float>(std::pow(10.0, gain / 20.0));
        words.push_back(sounding_span(scaled, span.first));
        if (i < std::size(pauses)) talk.silence(pauses[i]);
    }
    talk.silence(1.2);
    TempDir dir;
    talk.write(dir / "talk.wav");
    const CuePoints p = measured_points(dir / "talk.wav");
    for (const auto& [a, b] : words) std::printf("  words %.3f .. %.3f\n", a, b);
    EXPECT_NEAR(p.cue_in, words.front().first, EDGE_TOLERANCE);
    EXPECT_LE(p.cue_in, words.front().first);
    EXPECT_NEAR(p.cue_out, words.back().second, EDGE_TOLERANCE);
    EXPECT_GE(p.cue_out, words.back().second);
    // Nothing of the talk lies under the next track.
    EXPECT_GE(p.segue, words.back().second - EDGE_TOLERANCE);
}

TEST(CuePointCorpus, MusicWithASilentHeadAndALongFade) {
    Timeline song;
    song.silence(1.5);
    song.add(music(20.0));
    const double fade_start = song.seconds();
    song.add(faded(music(8.0, 0.3, 2), 7.5));  // 60 dB over 8 s
    song.silence(2.0);
    TempDir dir;
    song.write(dir / "fade.wav");
    Loudness loudness;
    const CuePoints p = measured_points(dir / "fade.wav", &loudness);
    EXPECT_NEAR(p.cue_in, 1.5, EDGE_TOLERANCE);
    // The body is steady at the integrated loudness, so the fade passes 8 LU below it after
    // 8 / 7.5 s and 48 LU below after 6.4 s.
    EXPECT_NEAR(p.segue, fade_start + 8.0 / 7.5, SEGUE_TOLERANCE);
    EXPECT_NEAR(p.cue_out, fade_start + 48.0 / 7.5, SEGUE_TOLERANCE);
}

TEST(CuePointCorpus, AnAmbientIntroFortyLuDownIsPartOfTheSong) {
    Timeline song;
    std::mt19937 generator(5);
    std::normal_distribution<float> wind(0.0f, 1.0f);
    std::vector<float> ambience(Timeline::frames_of(4.0));
    float low = 0.0f;
    for (float& s : ambience) s = low = 0.995f * low + 0.1f * wind(generator);  // a dull rumble
    Loudness body_level;
    {
        Timeline body;
        body.add(music(15.0));
        TempDir probe;
        body.write(probe / "body.wav");
        body_level = *measure_loudness(probe / "body.wav").loudness;
    }
    TempDir dir;
    {
        Timeline alone;
        alone.add(ambience);
        alone.write(dir / "ambience.wav");
    }
    const double ambience_lufs = measure_loudness(dir / "ambience.wav").loudness->integrated_lufs;
    song.add(ambience, body_level.integrated_lufs - 40.0 - ambience_lufs);
    song.add(music(15.0));
    song.write(dir / "ambient.wav");
    const CuePoints p = measured_points(dir / "ambient.wav");
    EXPECT_LE(p.cue_in, 0.05);
    EXPECT_NEAR(p.cue_out, song.seconds(), EDGE_TOLERANCE);
}

TEST(CuePointCorpus, AHiddenTrackAfterTwentySecondsOfSilenceIsNotPlayed) {
    Timeline album;
    album.add(music(30.0));
    const double song_end = album.seconds();
    album.silence(20.0);
    album.add(music(10.0, 0.2, 3));
    TempDir dir;
    album.write(dir / "hidden.wav");
    const CuePoints p = measured_points(dir / "hidden.wav");
    EXPECT_LE(p.cue_in, EDGE_TOLERANCE);
    EXPECT_NEAR(p.cue_out, song_end, EDGE_TOLERANCE);
    // The song stops dead: the next one starts as it ends.
    EXPECT_NEAR(p.segue, song_end, SEGUE_TOLERANCE);
}

TEST(CuePointCorpus, AClippedLoudMasterWithAShortFade) {
    Timeline master;
    std::vector<float> loud = music(20.0, 1.0);
    for (float& s : loud) s = std::clamp(s * 2.5f, -1.0f, 1.0f);
    master.add(loud);
    const double fade_start = master.seconds();
    std::vector<float> tail = music(4.0, 1.0, 4);
    for (float& s : tail) s = std::clamp(s * 2.5f, -1.0f, 1.0f);
    master.add(faded(tail, 15.0));  // 60 dB over 4 s
    TempDir dir;
    master.write(dir / "master.wav");
    Loudness loudness;
    const CuePoints p = measured_points(dir / "master.wav", &loudness);
    EXPECT_GT(loudness.integrated_lufs, -9.0);
    EXPECT_GT(loudness.true_peak_dbtp, 0.0);  // clipped square edges ring past full scale
    EXPECT_LE(p.cue_in, EDGE_TOLERANCE);
    EXPECT_NEAR(p.segue, fade_start + 8.0 / 15.0, SEGUE_TOLERANCE);
    EXPECT_NEAR(p.cue_out, fade_start + 48.0 / 15.0, SEGUE_TOLERANCE);
}

// ---- the rules on traces made by hand: 10 ms slices at levels in LU from -20 LUFS ----

LevelTrace trace_of(const std::vector<std::pair<double, double>>& runs) {
    LevelTrace t;
    for (const auto& [seconds, lu] : runs) {
        const float e =
            std::isfinite(lu) ? float(std::pow(10.0, (-20.0 + lu + 0.691) / 10.0)) : 0.0f;
        t.energy.insert(t.energy.end(), std::size_t(std::lround(seconds * 100)), e);
    }
    return t;
}

TEST(CuePointRules, EachRuleOnAHandMadeLevel) {
    const double off = -HUGE_VAL;
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> runs;  // seconds at a level (LU from -20 LUFS)
        CuePoints expected;
    };
    const Case cases[] = {
        {"a hard start and a hard end",
         {{1.0, off}, {10.0, 0.0}, {1.0, off}},
         {0.99, 11.01, 11.01}},
        // Below the cue level is silence, whatever its form.
        {"hiss 50 LU down around the sound",
         {{1.0, -50}, {10.0, 0.0}, {1.0, -50}},
         {0.99, 11.01, 11.01}},
        {"a fade: the segue at 8 LU down",
         {{10.0, 0.0}, {1.0, -4}, {1.0, -12}, {1.0, -30}, {1.0, off}},
         {0.0, 11.07, 13.01}},
        // 20 s at -10 LU is a quiet ending, not a fade; measured again 12 LU lower it is
        // still 20 s: all of it plays.
        {"a long quiet ending plays whole",
         {{10.0, 0.0}, {20.0, -10}, {1.0, off}},
         {0.0, 30.01, 30.01}},
        {"a long tail that falls further",
         {{10.0, 0.0}, {16.0, -10}, {4.0, -25}, {1.0, off}},
         {0.0, 26.09, 30.01}},
        // A dip to silence and a rise after the segue: talk, covered by nothing.
        {"a pause and quieter words after it",
         {{10.0, 0.0}, {1.0, off}, {3.0, -12}, {1.0, off}},
         {0.0, 14.01, 14.01}},
        {"a short decay is waited for",
         {{10.0, 0.0}, {0.3, -15}, {0.3, -30}, {1.0, off}},
         {0.0, 10.37, 10.61}},
        // A long silence ends the track only in the second half of its sound.
        {"a long silence in the first half",
         {{3.0, 0.0}, {12.0, off}, {20.0, 0.0}, {1.0, off}},
         {0.0, 35.01, 35.01}},
        {"a long silence in the second half",
         {{20.0, 0.0}, {12.0, off}, {3.0, 0.0}, {1.0, off}},
         {0.0, 20.01, 20.01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto p = find_cue_points(trace_of(c.runs), -20.0);
        ASSERT_TRUE(p.has_value());
        EXPECT_NEAR(p->cue_in, c.expected.cue_in, 0.011);
        EXPECT_NEAR(p->segue, c.expected.segue, 0.011);
        EXPECT_NEAR(p->cue_out, c.expected.cue_out, 0.011);
    }
    // A steady level the loudness weighting hears nothing of, after a click that it does, is
    // sound all the same: nothing of it is cut.
    LevelTrace steady = trace_of({{0.2, 0.0}, {7.8, off}});
    steady.plain.assign(steady.energy.size(), float(std::pow(10.0, (-20.0 + 0.691) / 10.0)));
    const auto kept = find_cue_points(steady, -20.0);
    ASSERT_TRUE(kept.has_value());
    EXPECT_NEAR(kept->segue, 8.0, 0.011);
    EXPECT_NEAR(kept->cue_out, 8.0, 0.011);
    EXPECT_FALSE(find_cue_points(trace_of({{5.0, off}}), -20.0));
    EXPECT_FALSE(find_cue_points(trace_of({{0.05, 0.0}}), -20.0));  // shorter than a window
    EXPECT_FALSE(find_cue_points(trace_of({{5.0, 0.0}}), -HUGE_VAL));
}

TEST(CuePointRules, TimesAreWrittenInSecondsOrMinutes) {
    EXPECT_EQ(cue_seconds_text(1.524), "1.52 s");
    EXPECT_EQ(cue_seconds_text(178.3), "178.30 s");
    EXPECT_EQ(cue_time_text(1.524), "00:01.52");
    EXPECT_EQ(cue_time_text(185.2), "03:05.20");
    EXPECT_EQ(cue_time_text(59.999), "01:00.00");
    EXPECT_EQ(cue_points_text(CuePoints{1.52, 178.3, 181.02}),
              "cue-in 1.52 s, segue 178.30 s, cue-out 181.02 s");
    EXPECT_EQ(cue_points_text(std::nullopt), "no cue points");
}

}  // namespace
}  // namespace quorvel::test
