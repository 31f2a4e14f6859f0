// A bank of 36 four-second 48 kHz stereo carts for a 44100 Hz engine, on the real soundboard:
// the switch to it once every bank is in memory (the carts are kept loaded, so that is what the
// performer waits for), the load of the whole bank on the loader's workers (what the start does),
// and the same 36 loaded one by one, each waiting for the one before. Wall-clock time, events
// processed until every cart is playable.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <QCoreApplication>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "audio/engine/engine.h"
#include "audio/scripted_backend.h"
#include "core/activity_log.h"
#include "core/cart_banks.h"
#include "core/config.h"
#include "core/hotkeys.h"
#include "temp_dir.h"
#include "ui/announcer.h"
#include "ui/controllers/soundboard.h"
#include "ui/panels/region_host.h"
#include "ui/panels/sfx_panel.h"
#include "ui/ui_seams.h"

namespace {

// Stands in for the window the panel needs as its host; focus changes are ignored.
class NoWindow : public quorvel::RegionHost {
  public:
    void on_region_focus(quorvel::Region) override {}
};

// A scripted sound card with two output channels and no input, hence -1 as the default input
// device. It lets the engine start without real hardware.
std::unique_ptr<quorvel::test::ScriptedBackend> one_output() {
    auto backend = std::make_unique<quorvel::test::ScriptedBackend>();
    const int api = backend->add_host_api("ALSA");
    const int dev = backend->add_device("Bench Output", api, 2, 0);
    backend->set_api_defaults(api, dev, -1);
    return backend;
}

// Member order matters: members are built from top to bottom and destroyed in reverse. The
// directory therefore outlives the files in it, and the soundboard goes before the engine, config,
// log and panel it was given.
struct Board {
    quorvel::test::TempDir dir;
    quorvel::Config config{dir / "config.json"};
    quorvel::ActivityLog log{dir / "activity.log"};
    quorvel::AudioEngine engine{config, &log, one_output()};
    quorvel::Announcer announcer;
    quorvel::DialogSeam seam;
    NoWindow host;
    quorvel::SfxPanel panel{host};
    std::unique_ptr<quorvel::Soundboard> board;
    bool ok = false;

    // Writes one WAV file per slot key, maps them all to bank 2, then starts the engine and builds
    // the soundboard. Any early return leaves ok false and board null, so a benchmark must check
    // ok before it touches board.
    Board() {
        quorvel::Json carts = quorvel::Json::object();
        const std::size_t frames = 4 * 48000;
        // One interleaved buffer of 384,000 floats, refilled for each file.
        std::vector<float> samples(frames * 2);
        int slot = 0;
        for (std::string_view label : quorvel::SLOT_KEYS) {
            // The pitch rises by 20 Hz per slot, from 220 Hz for the first to 920 Hz for the 36th.
            const double hz = 220.0 + 20.0 * slot++;  // no file a copy of another
            for (std::size_t k = 0; k < frames; ++k) {
                const auto v = float(0.4 * std::sin(2 * std::numbers::pi * hz * k / 48000.0));
                samples[2 * k] = v;
                samples[2 * k + 1] = -v;
            }
            SF_INFO info{};
            info.samplerate = 48000;
            info.channels = 2;
            info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
            const auto path = dir / ("cart" + std::string(label) + ".wav");
            SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
            if (!f) return;
            sf_writef_float(f, samples.data(), sf_count_t(frames));
            sf_close(f);
            carts[std::string(label)] = path.string();
        }
        // The map goes into the config before the soundboard is built from that config. Bank 1
        // gets no carts here, which leaves it as the bank to switch away to.
        quorvel::CartBanks(config).set_slot_map(2, carts);
        if (!engine.start().ok) return;
        board = std::make_unique<quorvel::Soundboard>(engine, engine, engine, config, announcer,
                                                      log, panel, seam, nullptr, [] {});
        ok = true;
    }

    // Keeps the event loop turning on this thread, for at most 5 ms a call, until no load is
    // outstanding. A plain sleep would leave the events of finished loads unprocessed.
    void wait_for_loads() {
        while (board->loading() > 0) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Stops at the first cart that is not ready, so a single failed load makes the whole bank
    // count as not playable.
    bool bank_playable(int bank) const {
        for (std::string_view label : quorvel::SLOT_KEYS) {
            if (!board->ready(quorvel::cart_label(bank, label))) return false;
        }
        return true;
    }
};

void switch_to_a_loaded_bank_of_36(benchmark::State& state) {
    Board b;
    if (!b.ok) return state.SkipWithError("no board");
    // Loading finishes before the loop starts, so the time covers only the switch and the 36
    // readiness checks.
    b.board->load_all();
    b.wait_for_loads();
    for (auto _ : state) {
        b.board->switch_bank(2);
        if (!b.bank_playable(2)) state.SkipWithError("a cart was not playable");
        state.PauseTiming();
        // Going back to bank 1 off the clock makes the next pass a real change of bank.
        b.board->switch_bank(1);
        state.ResumeTiming();
    }
}

// All 36 loads are requested first and waited for once, so they can overlap on the workers.
void load_a_bank_of_36_on_the_workers(benchmark::State& state) {
    Board b;
    if (!b.ok) return state.SkipWithError("no board");
    for (auto _ : state) {
        for (std::string_view label : quorvel::SLOT_KEYS)
            b.board->preload(quorvel::cart_label(2, label), true);
        b.wait_for_loads();
        if (!b.bank_playable(2)) state.SkipWithError("a cart was not playable");
    }
}

// The same requests as in the benchmark above, but the wait sits inside the slot loop, so no more
// than one of them is outstanding. The difference between the two results is what overlapping
// loads gain.
void load_a_bank_of_36_one_by_one(benchmark::State& state) {
    Board b;
    if (!b.ok) return state.SkipWithError("no board");
    for (auto _ : state) {
        for (std::string_view label : quorvel::SLOT_KEYS) {
            b.board->preload(quorvel::cart_label(2, label), true);
            b.wait_for_loads();
        }
        if (!b.bank_playable(2)) state.SkipWithError("a cart was not playable");
    }
}

}  // namespace

// Wall-clock time is needed because the CPU time of this thread would miss work done on the
// workers.
BENCHMARK(switch_to_a_loaded_bank_of_36)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(load_a_bank_of_36_on_the_workers)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(load_a_bank_of_36_one_by_one)->Unit(benchmark::kMillisecond)->UseRealTime();
