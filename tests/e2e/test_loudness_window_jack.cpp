// Loudness levelling heard at the program's JACK output ports: two tracks made 20 LU apart play
// at the same loudness through the real window once levelling is on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>

#include "audio/media/loudness_meter.h"
#include "core/loudness_cache.h"
#include "jack_window_fixture.h"
#include "ui/controllers/music_deck.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

using JackLoudness = JackWindowTest;

// A stereo 1 kHz tone of `amplitude`.
std::filesystem::path tone(const std::filesystem::path& path, float amplitude) {
    const int rate = 44100;
    write_wav(path, rate, 2, 8 * rate, [&](std::size_t f, int) {
        return amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 *
                                                       static_cast<double>(f) / rate));
    });
    return path;
}

TEST_F(JackLoudness, TwoTracksTwentyLuApartPlayAtTheSameLoudness) {
    use_jack_system();
    const auto quiet = tone(dir / "quiet.wav", 0.05f);
    const auto loud = tone(dir / "loud.wav", 0.5f);
    // Measured before the program starts, as the background analysis of an earlier run left
    // them.
    LoudnessCache cache(dir / "loudness.json");
    std::vector<double> made;
    for (const auto& file : {quiet, loud}) {
        const LoudnessMeasurement m = measure_loudness(file);
        ASSERT_TRUE(m.ok()) << m.error;
        cache.store(file.string(), *file_stamp(file), FileAnalysis{*m.loudness, m.cues});
        made.push_back(m.loudness->integrated_lufs);
    }
    ASSERT_TRUE(cache.save());
    const double apart = made[1] - made[0];
    ASSERT_NEAR(apart, 20.0, 0.2) << "the two files are not 20 LU apart";
    config.set(keys::loudness::enabled, true);
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_NO_FATAL_FAILURE(listen("capture-loudness"));

    // Two seconds of each track as the left output port carries it, measured the same way.
    std::vector<double> heard;
    for (const auto& file : {quiet, loud}) {
        capture->record(2 * 44100);
        window->deck().play_path(file.string());
        ASSERT_TRUE(
            eventually_processing([&] { return capture->recording().has_value(); }, 10000ms));
        const auto at_port = dir / ("heard_" + file.filename().string());
        write_wav(at_port, 44100, 1, capture->recording()->size(),
                  [&](std::size_t f, int) { return (*capture->recording())[f]; });
        window->deck().stop_music();
        ASSERT_TRUE(eventually_processing([&] { return !engine->is_playing(); }, 5000ms));
        const LoudnessMeasurement m = measure_loudness(at_port);
        ASSERT_TRUE(m.ok()) << m.error;
        heard.push_back(m.loudness->integrated_lufs);
    }
    std::printf("at the port: quiet track %.2f LUFS, loud track %.2f LUFS (files %.2f LU apart)\n",
                heard[0], heard[1], apart);
    RecordProperty("loudness_difference_at_port", std::to_string(heard[1] - heard[0]));
    EXPECT_NEAR(heard[0], heard[1], 0.5);
}

}  // namespace
}  // namespace quorvel::test
