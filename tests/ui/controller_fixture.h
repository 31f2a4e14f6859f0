#pragma once
// The soundboard, the track list and the music deck without the main window: the real controllers
// over the services of the test rig and their real panels, which are never shown. The panels are
// what a user reads, so the tests read them; no key reaches anything here, a test calls the
// controller's operations as the window's commands would.
#include <QListWidget>

#include "service_fixture.h"
#include "ui/controllers/music_deck.h"
#include "ui/controllers/soundboard.h"
#include "ui/controllers/track_list.h"
#include "ui/panels/music_panel.h"
#include "ui/panels/region_host.h"
#include "ui/panels/sfx_panel.h"

namespace quorvel::test {

// The panels report focus and Tab to a window; there is none here.
class NoWindow : public RegionHost {
  public:
    void on_region_focus(Region) override {}
};

struct ControllerRig : ServiceRig {
    DialogSeam seam;
    NoWindow host;
    SfxPanel sfx_panel{host};
    MusicPanel music_panel{host};
    std::unique_ptr<Soundboard> board;
    std::unique_ptr<TrackListController> tracks;
    std::unique_ptr<MusicDeck> deck;
    int add_media_focus_restored = 0;

    // `prepare` runs before the controllers are made (settings, library, files). Then the effects
    // are decoded and the list is built, as the session restore does at start.
    explicit ControllerRig(const std::function<void(ControllerRig&)>& prepare = {},
                           bool audio = true) {
        if (prepare) prepare(*this);
        start_engine(audio);
        serve(seam);
        auto focus_back = [this] { ++add_media_focus_restored; };
        board = std::make_unique<Soundboard>(*engine, *engine, *engine, config, announcer, log,
                                             sfx_panel, seam, nullptr, focus_back);
        tracks = std::make_unique<TrackListController>(
            library, config, *engine, announcer, log, music_panel, seam, nullptr,
            TrackListController::Hooks{[this] { deck->play_selected(); }, {}, focus_back});
        deck = std::make_unique<MusicDeck>(*engine, *engine, *engine, *engine, config, library,
                                           announcer, log, music_panel, *tracks, nullptr);
        sfx_panel.refresh_all(config.read(keys::sfx::slot_files));
        board->load_all();
        wait_for_loads();
        tracks->rebuild();
        tracks->refresh_queue_status();
        said.clear();
    }

    // Processes events until every effect load asked for so far has ended.
    bool wait_for_loads() {
        return eventually_processing([&] { return board->loading() == 0; });
    }

    // The row the user selects in the track list.
    void select(int row) { music_panel.track_list()->setCurrentRow(row); }
};

}  // namespace quorvel::test
