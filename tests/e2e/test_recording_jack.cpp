// Recording through the real window on a private JACK server: F9, a 1 kHz effect, a track, F9.
// The file is what the program's output ports carried (same length within one block, the same
// waveform once aligned), and the CUE sheet puts the effect and the track where the commands ran.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <QListWidget>
#include <cmath>
#include <cstdio>
#include <regex>

#include "core/show_log.h"
#include "jack_window_fixture.h"
#include "ui/capabilities/recording/recording.h"
#include "ui/controllers/music_deck.h"
#include "ui/controllers/soundboard.h"
#include "ui/panels/music_panel.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int RATE = 44100;
constexpr double PI = 3.14159265358979323846;

std::vector<float> left_channel(const std::filesystem::path& path, sf_count_t& frames) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    frames = -1;
    if (!f) return {};
    std::vector<float> all(static_cast<std::size_t>(info.frames) * 2);
    frames = sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    std::vector<float> left(static_cast<std::size_t>(frames));
    for (sf_count_t i = 0; i < frames; ++i) left[i] = all[2 * i];
    return left;
}

// Normalised correlation of `a` with `b` shifted by `lag` (b[i + lag] against a[i]).
double correlation(const std::vector<float>& a, const std::vector<float>& b, long lag) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const long j = static_cast<long>(i) + lag;
        if (j < 0 || j >= static_cast<long>(b.size())) continue;
        ab += double(a[i]) * b[j];
        aa += double(a[i]) * a[i];
        bb += double(b[j]) * b[j];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// The INDEX times of a CUE sheet, in seconds.
std::vector<double> cue_offsets(const std::string& sheet) {
    std::vector<double> out;
    const std::regex index("INDEX 01 ([0-9]+):([0-9]{2}):([0-9]{2})");
    for (auto it = std::sregex_iterator(sheet.begin(), sheet.end(), index);
         it != std::sregex_iterator(); ++it)
        out.push_back(std::stoi((*it)[1]) * 60 + std::stoi((*it)[2]) + std::stoi((*it)[3]) / 75.0);
    return out;
}

class JackRecording : public JackWindowTest {
  protected:
    void record_and_compare(std::uint64_t xruns_before, bool& compared);
};

// One recording: F9, the effect, the track, F9. Compares the file with the ports and the CUE
// sheet with the commands, unless the server ran late meanwhile (`compared` stays false then).
void JackRecording::record_and_compare(std::uint64_t xruns_before, bool& compared) {
    auto wait_cycles = [&](std::uint64_t n) {
        const auto from = capture->cycles();
        ASSERT_TRUE(eventually_processing([&] { return capture->cycles() >= from + n; }, 10000ms));
    };
    ASSERT_NO_FATAL_FAILURE(wait_cycles(8));
    const std::size_t kept = 2 * RATE;  // from the effect's first sample on
    capture->record(kept, 0);

    const auto start_cycle = capture->cycles();
    const auto t0 = Clock::now();
    press(Qt::Key_F9);
    // The recorder takes sound from the moment the press is handled, somewhere in these cycles.
    const auto started_cycle = capture->cycles();
    ASSERT_TRUE(window->capability<Recording>().active()) << said.join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(wait_cycles(50));
    // Q fires the cart only from the effects region (in the track list it queues the track),
    // and an attempt made again starts where the previous one left the focus.
    window->focus_workspace(Region::sfx);
    const auto t_cart = Clock::now();
    press(Qt::Key_Q);
    ASSERT_NO_FATAL_FAILURE(wait_cycles(60));
    window->focus_workspace(Region::music_list);
    window->music_panel().track_list()->setCurrentRow(0);
    const auto t_track = Clock::now();
    press(Qt::Key_Return);
    ASSERT_TRUE(eventually_processing([&] { return capture->recording().has_value(); }, 20000ms));
    const auto stop_cycle = capture->cycles();
    press(Qt::Key_F9);
    const auto end_cycle = capture->cycles();
    const auto file = window->capability<Recording>().file();
    ASSERT_FALSE(window->capability<Recording>().active());

    sf_count_t frames = 0;
    const std::vector<float> recorded = left_channel(file, frames);
    ASSERT_GT(frames, 0);
    // Length: the server cycles between the two presses, within one block and the cycles that
    // ran while each press was being handled.
    const long played = static_cast<long>(stop_cycle - start_cycle) * 256;
    const auto handling = (started_cycle - start_cycle) + (end_cycle - stop_cycle);
    std::printf(
        "recorded %lld frames; the ports carried %ld frames between the presses (%llu "
        "cycles ran during the start and %llu during the stop); xruns %llu\n",
        static_cast<long long>(frames), played,
        static_cast<unsigned long long>(started_cycle - start_cycle),
        static_cast<unsigned long long>(end_cycle - stop_cycle),
        static_cast<unsigned long long>(capture->xruns()));
    if (capture->xruns() != xruns_before) return;
    compared = true;
    EXPECT_LE(std::abs(static_cast<long>(frames) - played), 256 + 256L * handling);

    // Waveform: the capture starts at the effect's first sample; so does the file, somewhere.
    const std::vector<float> heard = *capture->recording();
    long first = 0;
    while (first < frames && recorded[first] == 0.0f) ++first;
    double best = 0.0;
    long best_lag = 0;
    for (long lag = first - 256; lag <= first + 256; ++lag) {
        const double c = correlation(heard, recorded, lag);
        if (c > best) {
            best = c;
            best_lag = lag;
        }
    }
    std::printf("file against capture: correlation %.6f at offset %ld (first sound at %ld)\n", best,
                best_lag, first);
    EXPECT_GE(best, 0.99);

    // CUE times against the moments the commands ran.
    auto cue_path = file;
    const auto offsets = cue_offsets(read_text(cue_path.replace_extension(".cue")));
    ASSERT_EQ(offsets.size(), 2u);
    const double cart_at = std::chrono::duration<double>(t_cart - t0).count();
    const double track_at = std::chrono::duration<double>(t_track - t0).count();
    std::printf("CUE: cart %.3f s (command %.3f s), track %.3f s (command %.3f s)\n", offsets[0],
                cart_at, offsets[1], track_at);
    EXPECT_NEAR(offsets[0], cart_at, 0.050);
    EXPECT_NEAR(offsets[1], track_at, 0.050);
}

TEST_F(JackRecording, TheFileIsWhatThePortsCarriedAndTheCueSheetIsWhereTheCommandsRan) {
    use_jack_system();
    config.set(keys::recording::folder, (dir / "rec").string());
    config.set(keys::recording::format, "wav");
    const auto tone = dir / "tone.wav";
    write_wav(tone, RATE, 2, RATE, [](std::size_t i, int) {
        return 0.3f * static_cast<float>(std::sin(2 * PI * 1000.0 * i / RATE));
    });
    config.set(keys::sfx::slot_files, Json({{"q", tone.string()}}));
    const auto song = dir / "song.wav";
    write_wav(song, RATE, 2, 3 * RATE, [](std::size_t i, int c) {
        return 0.2f * static_cast<float>(std::sin(2 * PI * (c ? 330.0 : 440.0) * i / RATE));
    });
    library.add(song.string());
    ASSERT_NO_FATAL_FAILURE(open_window());
    ASSERT_TRUE(
        eventually_processing([&] { return window->soundboard().loading() == 0; }, 10000ms));
    ASSERT_NO_FATAL_FAILURE(listen("capture-recording"));
    // The ports carry what the program made only while the server keeps time: an attempt in
    // which it ran late (an xrun on a loaded machine) is made again.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const auto xruns = capture->xruns();
        bool compared = false;
        ASSERT_NO_FATAL_FAILURE(record_and_compare(xruns, compared));
        if (compared) return;
        std::printf("attempt %d: the server ran late (%llu xruns); again\n", attempt,
                    static_cast<unsigned long long>(capture->xruns() - xruns));
        window->deck().stop_music();
        window->soundboard().stop_all();
        ASSERT_TRUE(eventually_processing([&] { return !engine->is_playing(); }, 10000ms));
    }
    FAIL() << "the server ran late in every attempt";
}

}  // namespace
}  // namespace quorvel::test
