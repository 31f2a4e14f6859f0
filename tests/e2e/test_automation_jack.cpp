// The automation running a station for two minutes at the program's JACK ports: short songs on
// the left channel and jingles on the right, each at a level of its own, so that what sounded
// can be told apart at the ports. Automatic mode is turned on by its key in the real window; the
// queue fills from the clock and every track gives way to the next at its segue point. What the
// ports carried must be the clock's sequence (two songs, a jingle, and round again), the tracks
// the program says it played, in that order, with no dead air between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

#include "core/automation/automation_setup.h"
#include "jack_window_fixture.h"
#include "ui/capabilities/automation/station_automation.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

constexpr double CYCLES_PER_SECOND = 44100.0 / 256.0;
constexpr double RUN_SECONDS = 120.0;
constexpr int SONGS = 16;
constexpr int JINGLES = 3;
// What a full-scale sine reaches at the port at the default music volume (80 %).
constexpr double VOLUME = 0.8;
constexpr float AUDIBLE = 1e-3f;
// Silence a transition may hold at most: a tick of the interface and a cycle, with room.
constexpr double GAP_TOLERANCE = 0.1;

double song_level(int i) {
    return 0.10 + 0.025 * i;
}
double jingle_level(int j) {
    return 0.20 + 0.10 * j;
}

// A tone on one channel at `level`: `body` seconds steady, a fade of 10 dB a second for `fade`
// seconds, then `tail` seconds of silence, so the analysis finds a segue in the fade.
std::filesystem::path tone(const std::filesystem::path& path, int channel, double level,
                           double body, double fade, double tail) {
    const int rate = 44100;
    const auto frames = static_cast<std::size_t>((body + fade + tail) * rate);
    write_wav(path, rate, 2, frames, [=](std::size_t f, int c) {
        if (c != channel) return 0.0f;
        const double t = double(f) / rate;
        if (t >= body + fade) return 0.0f;
        const double fall = t < body ? 1.0 : std::pow(10.0, -10.0 * (t - body) / 20.0);
        return static_cast<float>(level * fall * std::sin(2.0 * std::numbers::pi * 440.0 * t));
    });
    return path;
}

struct Heard {
    std::string name;
    std::size_t cycle;  // where its steady level began
    bool jingle;
};

// The steady runs of one channel: at least `least` cycles within 1 % of each other, above the
// quietest level used; each named by the level it matches.
void steady_runs(const std::vector<JackCapture::CyclePeaks>& log, int channel, std::size_t least,
                 std::vector<Heard>& out) {
    std::size_t start = 0;
    const auto value = [&](std::size_t i) { return channel == 0 ? log[i].left : log[i].right; };
    for (std::size_t i = 1; i <= log.size(); ++i) {
        const bool breaks = i == log.size() || value(i) < 0.05f ||
                            std::fabs(value(i) - value(start)) > 0.01f * value(start);
        if (!breaks) continue;
        if (i - start >= least && value(start) >= 0.05f) {
            const double level = value(start + (i - start) / 2) / VOLUME;
            const int count = channel == 0 ? SONGS : JINGLES;
            int best = 0;
            for (int k = 1; k < count; ++k) {
                const auto of = [&](int n) {
                    return channel == 0 ? song_level(n) : jingle_level(n);
                };
                if (std::fabs(of(k) - level) < std::fabs(of(best) - level)) best = k;
            }
            const std::string name = (channel == 0 ? "Song " : "Jingle ") + std::to_string(best);
            // A level that stayed steady across a dip is one track, not two.
            if (out.empty() || out.back().name != name || out.back().jingle != (channel == 1))
                out.push_back({name, start, channel == 1});
        }
        start = i;
    }
}

class JackAutomation : public JackWindowTest {};

TEST_F(JackAutomation, TwoMinutesAtThePortsFollowTheClockTrackByTrackWithSegues) {
    use_jack_system();
    std::filesystem::create_directories(dir.path() / "songs");
    std::filesystem::create_directories(dir.path() / "jingles");
    for (int i = 0; i < SONGS; ++i) {
        library.add(tone(dir.path() / "songs" / ("Song " + std::to_string(i) + ".wav"), 0,
                         song_level(i), 4.0, 3.0, 0.5)
                        .string());
    }
    for (int j = 0; j < JINGLES; ++j) {
        library.add(tone(dir.path() / "jingles" / ("Jingle " + std::to_string(j) + ".wav"), 1,
                         jingle_level(j), 1.5, 0.5, 0.3)
                        .string());
    }
    AutomationSetup setup;
    setup.categories = {
        {"Songs", AutomationCategory::Kind::folder, (dir.path() / "songs").string()},
        {"Jingles", AutomationCategory::Kind::folder, (dir.path() / "jingles").string()}};
    setup.clocks = {{"Short",
                     {{ClockStep::Kind::song, "Songs", {}, 0},
                      {ClockStep::Kind::song, "Songs", {}, 0},
                      {ClockStep::Kind::jingle, "Jingles", {}, 0}}}};
    ASSERT_TRUE(AutomationFile(dir.path() / "automation.json").save(setup));

    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(eventually_processing([&] { return engine->status().audio_ok; }, 10000ms));
    auto& automation = window->capability<StationAutomation>();
    // Two minutes from the top of an hour, so that no hour turns under the test.
    const auto began = std::chrono::steady_clock::now();
    automation.set_wall_clock([began] {
        return 4 * 86400.0 + 14 * 3600.0 +
               std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    });
    ASSERT_TRUE(eventually_processing([&] { return automation.ready(); }, 20000ms));
    ASSERT_NO_FATAL_FAILURE(listen("capture-automation"));
    capture->log_peaks(static_cast<std::size_t>((RUN_SECONDS + 10.0) * CYCLES_PER_SECOND));

    // Live assist, then automatic: the first track starts with the mode.
    window->focus_workspace(Region::music_list);
    // Ctrl+F3 as the key arrives with Control held (no press of the Control key itself, which
    // the offscreen platform would report as the right one: stop all effects).
    for (int i = 0; i < 2; ++i) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F3, Qt::ControlModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F3, Qt::ControlModifier);
        QApplication::sendEvent(QApplication::focusWidget(), &release);
    }
    ASSERT_EQ(automation.mode(), AutomationMode::automatic) << said.join('\n').toStdString();
    ASSERT_TRUE(eventually_processing([&] { return engine->status().playing; }, 5000ms));
    const auto played_from = std::chrono::steady_clock::now();
    eventually_processing(
        [&] { return std::chrono::steady_clock::now() - played_from > RUN_SECONDS * 1s; },
        std::chrono::milliseconds(static_cast<int>((RUN_SECONDS + 5.0) * 1000)));

    const auto peaks = capture->peak_log();
    std::vector<Heard> heard;
    steady_runs(peaks, 0, static_cast<std::size_t>(1.0 * CYCLES_PER_SECOND), heard);
    steady_runs(peaks, 1, static_cast<std::size_t>(0.5 * CYCLES_PER_SECOND), heard);
    std::sort(heard.begin(), heard.end(),
              [](const Heard& a, const Heard& b) { return a.cycle < b.cycle; });

    // What the program says it played, oldest first, from its activity peaks.
    std::vector<std::string> played;
    {
        std::istringstream lines(read_text(log.path()));
        for (std::string line; std::getline(lines, line);) {
            for (const std::string mark : {"] Playing: ", "] Now playing (auto): "}) {
                if (const auto at = line.find(mark); at != std::string::npos)
                    played.push_back(line.substr(at + mark.size()));
            }
        }
    }
    std::printf("heard %zu tracks in %.0f s, the program played %zu\n", heard.size(), RUN_SECONDS,
                played.size());
    ASSERT_GE(heard.size(), 15u);
    // The last one may still be on its way to its steady level when the capture ends.
    ASSERT_GE(played.size(), heard.size());
    ASSERT_LE(played.size(), heard.size() + 1);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].name, played[i]) << "track " << i + 1;
        // The clock: two songs and a jingle, round and round.
        EXPECT_EQ(heard[i].jingle, i % 3 == 2) << "track " << i + 1 << ": " << heard[i].name;
    }
    // No dead air from the first sound to the last track heard.
    const auto first = static_cast<std::size_t>(
        std::find_if(peaks.begin(), peaks.end(),
                     [](const auto& p) { return p.left > AUDIBLE || p.right > AUDIBLE; }) -
        peaks.begin());
    std::size_t gap = 0;
    for (std::size_t i = first, run = 0; i < heard.back().cycle; ++i) {
        run = peaks[i].left > AUDIBLE || peaks[i].right > AUDIBLE ? 0 : run + 1;
        gap = std::max(gap, run);
    }
    const double gap_seconds = double(gap) / CYCLES_PER_SECOND;
    std::printf("longest silence between tracks %.3f s, xruns %llu\n", gap_seconds,
                static_cast<unsigned long long>(capture->xruns()));
    RecordProperty("automation_tracks_heard", std::to_string(heard.size()));
    RecordProperty("automation_gap_seconds", std::to_string(gap_seconds));
    EXPECT_LE(gap_seconds, GAP_TOLERANCE);
    EXPECT_EQ(said.count("Music finished."), 0);
}

}  // namespace
}  // namespace quorvel::test
