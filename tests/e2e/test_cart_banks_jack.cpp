// Cart banks at the program's JACK ports. Explore mode: a cart explored and pre-listened is heard
// on the monitor ports and never on the main ones. Swaps: carts assigned, replaced and removed,
// and banks changed, while music and other carts play, leave no step at the main ports larger
// than the material itself holds, and no dropout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "core/cart_banks.h"
#include "jack_window_fixture.h"
#include "ui/controllers/music_deck.h"
#include "ui/controllers/soundboard.h"
#include "wav_file.h"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

constexpr int RATE = 44100;

struct Tone {
    const char* name;
    double hz;
    double level;
    double seconds;
};

// A sine that starts and ends at a zero crossing with 10 ms ramps, so the file's own largest
// sample-to-sample step is its slope at full level.
std::filesystem::path write_tone(const std::filesystem::path& dir, const Tone& t) {
    const auto path = dir / (std::string(t.name) + ".wav");
    const auto frames = static_cast<std::size_t>(t.seconds * RATE);
    write_wav(path, RATE, 2, frames, [&](std::size_t f, int) {
        const double s = double(f) / RATE;
        const double ramp = std::min({1.0, s / 0.01, (t.seconds - s) / 0.01});
        return static_cast<float>(t.level * ramp * std::sin(2.0 * std::numbers::pi * t.hz * s));
    });
    return path;
}

class JackCartBanks : public JackWindowTest {
  protected:
    Soundboard& board() { return window->soundboard(); }

    // The window up, active, its start-up said and every cart loaded.
    void open_ready_window() {
        ASSERT_NO_FATAL_FAILURE(open_window());
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(eventually_processing([&] { return window->isActiveWindow(); }, 5000ms));
        ASSERT_TRUE(
            eventually_processing([&] { return !said.filter(" ready. ").isEmpty(); }, 10000ms))
            << said.join('\n').toStdString();
        ASSERT_TRUE(eventually_processing([&] { return board().loading() == 0; }, 10000ms));
    }

    // Waits while the server runs `cycles` more cycles on `capture`.
    void let_run(const JackCapture& on, std::uint64_t cycles) {
        const auto until = on.cycles() + cycles;
        ASSERT_TRUE(eventually_processing([&] { return on.cycles() >= until; }, 20000ms));
    }
};

TEST_F(JackCartBanks, AnExploredCartIsHeardOnTheMonitorAndNeverOnTheMainOutput) {
    use_jack_system();
    config.set(keys::audio::monitor.name, "jack");
    const auto horn = write_tone(dir.path(), {"Horn", 440.0, 0.5, 1.0});
    Json drops = Json::object();
    drops["name"] = "Drops";
    drops["slots"] = Json{{"q", horn.string()}};
    config.set(keys::banks::list, Json::array({Json::object(), drops}));
    ASSERT_NO_FATAL_FAILURE(open_ready_window());
    ASSERT_TRUE(engine->monitor_stream_active());
    JackCapture main_out("capture-main");
    JackCapture monitor("capture-monitor");
    ASSERT_TRUE(main_out.ok() && monitor.ok());
    ASSERT_TRUE(main_out.connect_from(PORTAUDIO_CLIENT, 10s)) << main_out.output_ports();
    ASSERT_TRUE(monitor.connect_from(ALSA_JACK_CLIENT, 10s)) << monitor.output_ports();
    ASSERT_NO_FATAL_FAILURE(let_run(main_out, 20));

    said.clear();
    press(Qt::Key_PageDown);
    press(Qt::Key_Space);
    press(Qt::Key_Q);
    EXPECT_EQ(said, QStringList({"Bank 2: Drops.",
                                 "Explore mode on. Cart keys say what they hold; press one twice "
                                 "to hear it in the headphones.",
                                 "Key Q: Horn, 1 second, overlap."}));
    press(Qt::Key_Q);
    ASSERT_TRUE(
        eventually_processing([&] { return monitor.channel_sounding_cycles(0) > 0; }, 10000ms))
        << said.join('\n').toStdString();
    // The whole second of the cart, and a little more, on the monitor.
    ASSERT_TRUE(eventually_processing(
        [&] {
            return monitor.last_sounding_cycle(0) > 0 &&
                   monitor.cycles() > monitor.last_sounding_cycle(0) + 40;
        },
        10000ms));
    const double heard = double(monitor.channel_sounding_cycles(0)) * 256.0 / RATE;
    std::printf("explore: %.3f s on the monitor ports, %llu cycles with sound on the main ports\n",
                heard, static_cast<unsigned long long>(main_out.sounding_cycles()));
    RecordProperty("explore_main_sounding_cycles", std::to_string(main_out.sounding_cycles()));
    EXPECT_GT(heard, 0.9);
    EXPECT_EQ(main_out.sounding_cycles(), 0u);
    EXPECT_EQ(main_out.peak(), 0.0f);

    // Out of explore mode the same key reaches the audience: the main capture does hear.
    press(Qt::Key_Space);
    press(Qt::Key_Q);
    EXPECT_TRUE(eventually_processing([&] { return main_out.sounding_cycles() > 0; }, 10000ms));
}

TEST_F(JackCartBanks, SwapsWhileEverythingPlaysLeaveNoClickAtThePorts) {
    use_jack_system();
    const Tone music{"Music", 220.0, 0.2, 30.0};
    const Tone tones[] = {{"Bed", 330.0, 0.15, 12.0},
                          {"First", 440.0, 0.15, 2.0},
                          {"Second", 523.25, 0.15, 2.0},
                          {"Drop", 587.33, 0.15, 2.0},
                          {"NewBed", 659.25, 0.15, 2.0}};
    // Every gain on the way is at most 1, so no step of the mix may pass the sum of the
    // slopes of everything that plays: the material's own largest step. The change of step (the
    // second difference) is bounded the same way, far more tightly; a cut or a lost block shows
    // in it as the sample value itself.
    const auto omega = [](const Tone& t) { return 2.0 * std::numbers::pi * t.hz / RATE; };
    double material = omega(music) * music.level;
    double material_bend = omega(music) * omega(music) * music.level;
    std::map<std::string, std::string> file;
    file["Music"] = write_tone(dir.path(), music).string();
    for (const Tone& t : tones) {
        material += omega(t) * t.level;
        material_bend += omega(t) * omega(t) * t.level;
        file[t.name] = write_tone(dir.path(), t).string();
    }
    library.add(file["Music"]);
    config.set(keys::sfx::slot_files, Json{{"w", file["Bed"]}});
    Json bank2 = Json::object();
    bank2["slots"] = Json{{"q", file["Drop"]}};
    config.set(keys::banks::list, Json::array({Json::object(), bank2}));
    ASSERT_NO_FATAL_FAILURE(open_ready_window());
    const std::size_t kept = 7 * RATE;

    bool compared = false;
    for (int attempt = 0; attempt < 3 && !compared; ++attempt) {
        // A capture records once: each attempt has its own, and the bed back on W.
        ASSERT_NO_FATAL_FAILURE(listen("capture-swaps-" + std::to_string(attempt)));
        board().assign_slot("w", file["Bed"], "Bed");
        ASSERT_TRUE(eventually_processing([&] { return board().loading() == 0; }, 10000ms));
        JackCapture& out = *capture;
        const auto xruns_before = out.xruns();
        out.record(kept);
        window->deck().play_path(file["Music"]);
        ASSERT_NO_FATAL_FAILURE(let_run(out, 40));
        press(Qt::Key_W);  // the bed, 12 s
        ASSERT_NO_FATAL_FAILURE(let_run(out, 20));
        // Assigned while the music and the bed play, then fired; then replaced while it sounds.
        board().assign_slot("q", file["First"], "First");
        ASSERT_TRUE(eventually_processing([&] { return board().loading() == 0; }, 10000ms));
        press(Qt::Key_Q);
        ASSERT_NO_FATAL_FAILURE(let_run(out, 20));
        board().assign_slot("q", file["Second"], "Second");
        ASSERT_TRUE(eventually_processing([&] { return board().loading() == 0; }, 10000ms));
        press(Qt::Key_Q);
        // Another bank while all of it plays, its cart, and back.
        press(Qt::Key_PageDown);
        press(Qt::Key_Q);
        ASSERT_NO_FATAL_FAILURE(let_run(out, 20));
        press(Qt::Key_PageUp);
        // The sounding bed replaced, then a cart removed as the Assignments dialog removes one.
        board().assign_slot("w", file["NewBed"], "NewBed");
        ASSERT_TRUE(eventually_processing([&] { return board().loading() == 0; }, 10000ms));
        CartBanks(config).set_slot_map(1, Json{{"w", file["NewBed"]}});
        board().preload("q", true);
        ASSERT_TRUE(eventually_processing([&] { return out.recording().has_value(); }, 30000ms));

        const std::vector<float> heard = *out.recording();
        float step = 0.0f;
        std::size_t at = 0;
        float bend = 0.0f;
        std::size_t bend_at = 0;
        std::size_t zeros = 0;
        std::size_t longest_zeros = 0;
        for (std::size_t i = 1; i < heard.size(); ++i) {
            const float d = std::fabs(heard[i] - heard[i - 1]);
            if (d > step) {
                step = d;
                at = i;
            }
            if (i >= 2) {
                const float b = std::fabs(heard[i] - 2.0f * heard[i - 1] + heard[i - 2]);
                if (b > bend) {
                    bend = b;
                    bend_at = i;
                }
            }
            zeros = heard[i] == 0.0f ? zeros + 1 : 0;
            longest_zeros = std::max(longest_zeros, zeros);
        }
        const auto xruns = out.xruns() - xruns_before;
        std::printf(
            "swaps: largest step %.5f at %.3f s (the material's own at most %.5f), largest "
            "change of step %.5f at %.3f s (the material's at most %.5f), longest run of zero "
            "samples %zu, xruns %llu\n",
            step, double(at) / RATE, material, bend, double(bend_at) / RATE, material_bend,
            longest_zeros, static_cast<unsigned long long>(xruns));
        engine->stop_all_sfx();
        window->deck().stop_music();
        ASSERT_NO_FATAL_FAILURE(let_run(out, 40));
        if (xruns != 0) continue;  // a late server drops blocks of its own: not a measurement
        compared = true;
        RecordProperty("swap_largest_step", std::to_string(step));
        RecordProperty("swap_material_step", std::to_string(material));
        RecordProperty("swap_largest_bend", std::to_string(bend));
        EXPECT_LE(step, material);
        // Twice the material's own, for the gain ramps of fades and ducking.
        EXPECT_LE(bend, 2.0 * material_bend);
        EXPECT_LT(longest_zeros, 3u);
        // The carts were heard: the mix is louder than the music alone could make it.
        const float peak = *std::max_element(heard.begin(), heard.end());
        EXPECT_GT(peak, 0.8f * float(music.level) + 0.05f);
    }
    EXPECT_TRUE(compared) << "every attempt ran across an xrun";
}

}  // namespace
}  // namespace quorvel::test
