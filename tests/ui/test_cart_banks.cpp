// Banks of carts: switching through the real window, each cart's play mode, level and loop on the
// scripted device, explore mode (said, never on the main output), a cart stopped alone, and the
// bound on all effects' memory together.
#include <QLabel>
#include <chrono>

#include "audio/engine_test_access.h"
#include "controller_fixture.h"
#include "core/cart_banks.h"
#include "ui/controllers/soundboard.h"
#include "ui/panels/sfx_panel.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

using Clock = std::chrono::steady_clock;

// Bank 2 "Drops" with its own Q.
Json drops_bank(const std::filesystem::path& q) {
    return Json::array({Json::object(), Json{{"name", "Drops"}, {"slots", {{"q", q.string()}}}}});
}

// Master callbacks of the scripted device for `seconds` of sound.
template <class Rig>
void play_for(Rig& rig, double seconds) {
    const int blocks = static_cast<int>(seconds * 44100.0 / 256.0) + 1;
    for (int i = 0; i < blocks; ++i) rig.pump();
}

TEST(CartBanks, PageDownAndPageUpChangeTheBankSayItAndTheKeysPlayIt) {
    WindowRig rig([](WindowRig& r) {
        r.slots_setting({{"q", write_tone(r.dir / "One.wav", 2.0).string()}});
        r.config.set(keys::banks::list, drops_bank(write_tone(r.dir / "Two.wav", 2.0)));
        r.config.set(keys::banks::current, 10);
    });
    ASSERT_TRUE(eventually_processing([&] { return rig.window->soundboard().loading() == 0; }));
    // Every bank is in memory from the start, whichever bank was in use.
    EXPECT_EQ(rig.window->soundboard().cache().size(), 2u);
    EXPECT_EQ(rig.window->soundboard().cache().count("q"), 1u);
    EXPECT_EQ(rig.window->sfx_panel().bank_label()->text(), "Bank 10");
    rig.said.clear();
    rig.press(Qt::Key_PageDown);  // round from 10 to 1
    EXPECT_EQ(rig.said, QStringList({"Bank 1."}));
    rig.said.clear();
    const auto pressed = Clock::now();
    rig.press(Qt::Key_PageDown);
    const double took = std::chrono::duration<double>(Clock::now() - pressed).count();
    EXPECT_EQ(rig.said, QStringList({"Bank 2: Drops."}));
    EXPECT_LT(took, 0.1);
    EXPECT_EQ(rig.window->sfx_panel().bank_label()->text(), "Bank 2: Drops");
    EXPECT_EQ(rig.window->sfx_panel().cell("q")->text(), "Key Q\nTwo");
    rig.press(Qt::Key_Q);
    EXPECT_TRUE(rig.engine->sfx_sounding("2:q"));
    EXPECT_FALSE(rig.engine->sfx_sounding("q"));

    // Back to bank 1, and round from 1 to 10 the other way; the bank in use is kept.
    rig.said.clear();
    rig.press(Qt::Key_PageUp);
    rig.press(Qt::Key_Q);
    EXPECT_TRUE(rig.engine->sfx_sounding("q"));
    rig.press(Qt::Key_PageUp);
    EXPECT_EQ(rig.said, QStringList({"Bank 1.", "Bank 10."}));
    EXPECT_EQ(rig.window->sfx_panel().cell("q")->text(), "Key Q\nEmpty");
    EXPECT_EQ(Config(rig.dir / "config.json").read(keys::banks::current), 10);

    // A control names a bank's cart whichever bank is in use.
    rig.engine->stop_all_sfx();
    play_for(rig, 0.05);
    rig.window->soundboard().trigger("2:q");
    EXPECT_TRUE(rig.engine->sfx_sounding("2:q"));
}

TEST(CartBanks, EachPlayModeDoesWhatItSaysOnASecondPress) {
    struct Case {
        CartMode mode;
        std::size_t sounding_after;  // voices once the second press has had 0.4 s
    };
    const Case cases[] = {{CartMode::overlap, 2}, {CartMode::restart, 1}, {CartMode::toggle, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(cart_mode_text(c.mode));
        ControllerRig rig([&](ControllerRig& r) {
            r.slots_setting({{"q", write_tone(r.dir / "Horn.wav", 3.0).string()}});
            CartBanks(r.config).set_options(1, "q", CartOptions{c.mode, 0.0, false});
        });
        rig.board->trigger("q");
        play_for(rig, 0.1);
        rig.board->trigger("q");
        play_for(rig, 0.4);
        EXPECT_EQ(internals(*rig.engine)._sfx_voice_count(), c.sounding_after);
        EXPECT_TRUE(rig.said.isEmpty()) << rig.said.join('|').toStdString();
        // A toggled cart starts again on a third press.
        if (c.mode == CartMode::toggle) {
            rig.board->trigger("q");
            EXPECT_TRUE(rig.engine->sfx_sounding("q"));
        }
    }
}

TEST(CartBanks, ALoopingCartPlaysUntilItsOwnStopAndTheLevelIsItsGain) {
    ControllerRig rig([](ControllerRig& r) {
        r.slots_setting({{"q", write_tone(r.dir / "Bed.wav", 0.2).string()},
                         {"w", write_tone(r.dir / "Drop.wav", 0.2).string()}});
        CartBanks(r.config).set_options(1, "q", CartOptions{CartMode::overlap, 0.0, true});
        CartBanks(r.config).set_options(1, "w", CartOptions{CartMode::overlap, -6.0, false});
    });
    rig.board->trigger("q");
    rig.board->trigger("w");
    play_for(rig, 1.0);
    EXPECT_TRUE(rig.engine->sfx_sounding("q"));
    EXPECT_FALSE(rig.engine->sfx_sounding("w"));
    rig.board->stop_cart("q");
    play_for(rig, 0.4);
    EXPECT_FALSE(rig.engine->sfx_sounding("q"));
    rig.board->stop_cart("q");
    EXPECT_EQ(rig.said, QStringList({"Key Q stopped.", "Key Q is not playing."}));
    // A looping cart is left to the UI thread, which knows whether it sounds; the level is -6 dB.
    EXPECT_FALSE(rig.board->ready("q").has_value());
    ASSERT_TRUE(rig.board->ready("w").has_value());
    EXPECT_NEAR(rig.board->ready("w")->gain, 0.5012, 1e-3);
}

TEST(CartBanks, ExploreModeSaysTheCartAndOnlyTheHeadphonesHearIt) {
    for (const bool headphones : {true, false}) {
        SCOPED_TRACE(headphones ? "with a monitor" : "without a monitor");
        WindowRig rig([&](WindowRig& r) {
            if (headphones) r.config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
            r.slots_setting({{"q", write_tone(r.dir / "Horn.wav", 3.0).string()}});
            CartBanks(r.config).set_options(1, "q", CartOptions{CartMode::toggle, -6.0, true});
        });
        ASSERT_TRUE(eventually_processing([&] { return rig.window->soundboard().loading() == 0; }));
        ASSERT_EQ(rig.engine->monitor_stream_active(), headphones);
        rig.said.clear();
        rig.press(Qt::Key_Space);
        rig.press(Qt::Key_Q);
        rig.press(Qt::Key_W);
        EXPECT_EQ(rig.said, QStringList({"Explore mode on. Cart keys say what they hold; press "
                                         "one twice to hear it in the headphones.",
                                         "Key Q: Horn, 3 seconds, stop on second press, loop, "
                                         "level \u22126 dB.",
                                         "Key W is empty."}));
        rig.said.clear();
        rig.press(Qt::Key_Q);
        rig.press(Qt::Key_Q);  // the second press of this pair: heard
        EXPECT_EQ(internals(*rig.engine)._sfx_voice_count(), 0u);
        EXPECT_FALSE(rig.engine->is_playing());
        if (headphones) {
            EXPECT_EQ(rig.said.size(), 1);  // the first press said the cart again
            EXPECT_EQ(rig.engine->monitor_voice_count(), 1u);
        } else {
            EXPECT_EQ(rig.said.value(1),
                      "Explored carts are heard in the headphones only. Choose "
                      "a monitor device in Settings, Audio.");
            EXPECT_EQ(rig.engine->monitor_voice_count(), 0u);
        }
        rig.said.clear();
        rig.press(Qt::Key_Space);
        rig.press(Qt::Key_Q);
        EXPECT_EQ(rig.said, QStringList({"Explore mode off."}));
        EXPECT_TRUE(rig.engine->sfx_sounding("q"));
    }
}

// 1 s of stereo at 44100 Hz decodes to 352,800 bytes: two fit in 1 MB, three do not.
TEST(CartBanks, AllEffectsTogetherStayWithinTheirBoundAndThePassingOneIsRefused) {
    ControllerRig rig([](ControllerRig& r) {
        r.config.set(keys::limits::effects_memory_mb, 1);
        r.slots_setting({{"q", write_tone(r.dir / "One.wav", 1.0).string()}});
        Json list = drops_bank(write_tone(r.dir / "Two.wav", 1.0));
        list.push_back(Json{{"slots", {{"q", write_tone(r.dir / "Three.wav", 1.0).string()}}}});
        r.config.set(keys::banks::list, list);
    });
    EXPECT_EQ(rig.board->cache().size(), 2u);
    EXPECT_LE(rig.board->decoded_bytes(), std::size_t{1} << 20);
    // The start says it once, for all it left out.
    rig.said.clear();
    rig.board->load_all();
    ASSERT_TRUE(rig.wait_for_loads());
    EXPECT_EQ(rig.said, QStringList({"1 sound effect was not loaded: all sound effects together "
                                     "would take more than 1 MB."}));
    rig.said.clear();
    rig.board->assign_slot("w", write_tone(rig.dir / "Four.wav", 1.0).string(), "Four");
    ASSERT_TRUE(rig.wait_for_loads());
    EXPECT_EQ(rig.said, QStringList({"Four assigned to Key W.",
                                     "Could not load Key W: all sound effects together would "
                                     "take more than 1 MB."}));
    EXPECT_EQ(rig.board->cache().size(), 2u);
}

}  // namespace
}  // namespace quorvel::test
