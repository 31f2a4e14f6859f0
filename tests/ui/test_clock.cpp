// The presenter's clock through the real window on the scripted device layer, its wall clock
// scripted: the keys and their sentences, the hard post landing on its block, the warning that
// the queue ends too soon, the alarms, the post calls in the headphones only, the track finder.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <cmath>

#include "audio/engine_test_access.h"
#include "core/post_clock.h"
#include "ui/capabilities/clock/studio_clock.h"
#include "ui/capabilities/clock/track_finder_dialog.h"
#include "ui/controllers/music_deck.h"
#include "ui/panels/music_panel.h"
#include "wav_file.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

constexpr double at(int h, int m, double s = 0.0) {
    return h * 3600.0 + m * 60.0 + s;
}
constexpr double BLOCK = 256.0 / 44100.0;

struct ClockRig : WindowRig {
    explicit ClockRig(const std::function<void(WindowRig&)>& prepare = {}) : WindowRig(prepare) {
        clock().set_wall_clock([this] { return time; });
    }
    StudioClock& clock() { return window->capability<StudioClock>(); }
    // One block of output as the device takes it, the clock moved on by a block and ticked;
    // returns the block's peak on each channel.
    std::pair<float, float> block() {
        EXPECT_TRUE(eventually_processing([&] { return internals(*engine)._voices_ready(); }));
        std::vector<float> out;
        backend->pump_output(backend->running().front().id, out, 256);
        time += BLOCK;
        clock().tick();
        float left = 0.0f;
        float right = 0.0f;
        for (std::size_t i = 0; i + 1 < out.size(); i += 2) {
            left = std::max(left, std::fabs(out[i]));
            right = std::max(right, std::fabs(out[i + 1]));
        }
        return {left, right};
    }
    void blocks(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds / BLOCK); ++i) block();
    }
    double time = at(14, 40);
};

// A tone of `seconds` on one channel (0 left, 1 right), silent after `sounding` seconds.
std::string tone(const std::filesystem::path& path, double seconds, int channel,
                 double sounding = 1e9, float peak = 0.5f) {
    write_wav(path, 44100, 2, static_cast<std::size_t>(seconds * 44100), [=](std::size_t f, int c) {
        const double t = double(f) / 44100;
        if (c != channel || t >= sounding) return 0.0f;
        return peak * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * t));
    });
    return path.string();
}

TEST(Clock, KeysSayTheTimeToThePostTheQueuesEndAndTheLevel) {
    ClockRig rig([](WindowRig& r) {
        r.config.set(keys::clock::posts, std::string("0, 30"));
        tone(r.dir / "One.wav", 5.0, 0);
        tone(r.dir / "Two.wav", 5.0, 0);
        r.library.add((r.dir / "One.wav").string());
        r.library.add((r.dir / "Two.wav").string());
    });
    auto& c = rig.clock();
    rig.time = at(14, 57, 50);
    rig.press(Qt::Key_F2, Qt::ShiftModifier);
    rig.time = at(14, 26);
    rig.press(Qt::Key_F2, Qt::ShiftModifier);
    EXPECT_EQ(rig.said, QStringList({"Top of the hour in 2 minutes 10 seconds.",
                                     "The 14:30 post in 4 minutes."}));

    rig.said.clear();
    rig.send(Qt::Key_F2, Qt::ControlModifier);
    rig.press(Qt::Key_F8, Qt::ShiftModifier);
    EXPECT_EQ(rig.said, QStringList({"Nothing is playing or queued.", "Output silent."}));

    // One plays, Two is queued: ten seconds once both lengths are read.
    rig.library.queue_add(rig.library.tracks()[1].path);
    rig.window->deck().play_path(rig.library.tracks()[0].path);
    ASSERT_TRUE(eventually_processing([&] {
        return c.durations().length(rig.library.tracks()[1].path) &&
               rig.engine->status().main_length;
    }));
    rig.blocks(2.0);
    rig.said.clear();
    rig.send(Qt::Key_F2, Qt::ControlModifier);
    rig.press(Qt::Key_F8, Qt::ShiftModifier);
    ASSERT_EQ(rig.said.size(), 2);
    // Eight seconds left from 14:26:02: 14:26:10, a little under four minutes before 14:30.
    EXPECT_EQ(rig.said[0], "Queue ends at 14:26:10, 3 minutes 50 under the 14:30 post.");
    // A 0.5 sine on one side at a music volume of 80: a peak of -8 dBFS.
    EXPECT_TRUE(rig.said[1].startsWith(QString::fromUtf8("Output \u2212")))
        << rig.said[1].toStdString();
    EXPECT_TRUE(rig.said[1].endsWith(QString::fromUtf8("peak \u22128.")))
        << rig.said[1].toStdString();
}

TEST(Clock, TheHardPostFadesTheMusicToTheBlockOfThePostAndStartsOnIt) {
    ClockRig rig([](WindowRig& r) {
        r.library.add(tone(r.dir / "Bed.wav", 20.0, 0));
        r.library.add(tone(r.dir / "News.wav", 5.0, 1));
        r.config.set(keys::clock::hard_post, true);
        r.config.set(keys::clock::post_item, (r.dir / "News.wav").string());
        r.config.set(keys::clock::post_fade, 1.0);
    });
    const double post = at(15, 0);
    rig.time = post - 2.5;
    rig.window->deck().play_path(rig.library.tracks()[0].path);
    std::vector<std::pair<float, float>> peaks;
    std::vector<double> times;
    for (int i = 0; i < static_cast<int>(3.5 / BLOCK); ++i) {
        times.push_back(rig.time);
        peaks.push_back(rig.block());
    }
    // The first block that begins at or after the post.
    const auto post_block =
        std::find_if(times.begin(), times.end(), [&](double t) { return t >= post; }) -
        times.begin();
    const auto first_news =
        std::find_if(peaks.begin(), peaks.end(), [](const auto& p) { return p.second > 0.0f; }) -
        peaks.begin();
    ASSERT_LT(post_block, static_cast<std::ptrdiff_t>(peaks.size()));
    EXPECT_GE(first_news, post_block);
    EXPECT_LE(first_news, post_block + 1);
    // The bed at full level a second and a half before, silent from the post's block on.
    const auto fade_block = post_block - static_cast<std::ptrdiff_t>(1.0 / BLOCK);
    EXPECT_NEAR(peaks[static_cast<std::size_t>(fade_block - 20)].first, 0.4f, 0.01f);
    EXPECT_LT(peaks[static_cast<std::size_t>(fade_block + 86)].first, 0.25f);  // half way
    for (auto i = post_block + 1; i < static_cast<std::ptrdiff_t>(peaks.size()); ++i)
        ASSERT_EQ(peaks[static_cast<std::size_t>(i)].first, 0.0f) << "block " << i;
    EXPECT_EQ(rig.window->deck().playing_entry()->name, "News");
}

TEST(Clock, AQueueThatEndsTooSoonIsSaidAMinuteBeforeTheHardPost) {
    ClockRig rig([](WindowRig& r) {
        r.library.add(tone(r.dir / "Bed.wav", 20.0, 0));
        r.config.set(keys::clock::hard_post, true);
        r.config.set(keys::clock::post_item, std::string("key:q"));
    });
    rig.time = at(14, 58, 50);
    rig.window->deck().play_path(rig.library.tracks()[0].path);
    ASSERT_TRUE(eventually_processing([&] { return rig.engine->status().main_length; }));
    rig.said.clear();
    rig.clock().tick();
    EXPECT_TRUE(rig.said.isEmpty());
    rig.time = at(14, 59, 0.1);
    rig.clock().tick();
    rig.clock().tick();
    // Twenty seconds of music from 14:59:00: it ends 40 seconds before the hour.
    EXPECT_EQ(rig.said, QStringList({"Under by 40 seconds."}));
}

TEST(Clock, DeadAirIsSaidOnceUntilSoundComesBackAndTheIntroAlarmOnce) {
    ClockRig rig([](WindowRig& r) {
        r.library.add(tone(r.dir / "Blip.wav", 10.0, 0, 0.3));
        r.library.add(tone(r.dir / "Song.wav", 10.0, 0));
        r.config.set(keys::clock::dead_air_seconds, 2);
        r.config.set(keys::clock::intro_alarm, 2);
        auto entry = *r.library.find_entry((r.dir / "Song.wav").string());
        TrackFields intro;
        intro.intro = std::optional<double>(3.0);
        r.library.set_entry_fields(*r.library.find(entry.path), intro);
    });
    rig.window->deck().play_path(rig.library.tracks()[0].path);
    rig.said.clear();
    rig.blocks(2.2);
    EXPECT_TRUE(rig.said.isEmpty()) << rig.said.join(u'|').toStdString();
    rig.blocks(0.3);
    EXPECT_EQ(rig.said, QStringList({"Dead air."}));
    rig.blocks(3.0);
    EXPECT_EQ(rig.said.count("Dead air."), 1);

    // Sound again, then its intro two seconds ahead: said once.
    rig.said.clear();
    rig.window->deck().play_path(rig.library.tracks()[1].path);
    rig.said.clear();
    rig.blocks(1.5);
    EXPECT_EQ(rig.said, QStringList({"Intro ends in 2 seconds."}));
    rig.blocks(1.0);
    EXPECT_EQ(rig.said.size(), 1);
}

TEST(Clock, AClippingOutputIsSaidOnceAndTheOutroAlarmBeforeTheEnd) {
    ClockRig rig([](WindowRig& r) {
        r.config.set(keys::music::volume, 100);
        r.config.set(keys::clock::outro_alarm, 2);
        // Full scale: the limiter bends every peak.
        r.library.add(tone(r.dir / "Loud.wav", 5.0, 0, 1e9, 1.0f));
    });
    rig.window->deck().play_path(rig.library.tracks()[0].path);
    ASSERT_TRUE(eventually_processing([&] { return rig.engine->status().main_length; }));
    rig.said.clear();
    rig.blocks(2.5);
    EXPECT_EQ(rig.said, QStringList({"The output is clipping."}));
    rig.blocks(1.0);
    EXPECT_EQ(rig.said, QStringList({"The output is clipping.", "Track ends in 2 seconds."}));
    rig.blocks(1.0);
    EXPECT_EQ(rig.said.size(), 2);
}

TEST(Clock, PostCallsSoundInTheHeadphonesOnlyAndOnlyWithTheTimeCallsOn) {
    for (const bool calls_on : {true, false}) {
        SCOPED_TRACE(calls_on);
        ClockRig rig([&](WindowRig& r) {
            r.config.set(keys::audio::monitor.name, "USB Headset: Audio (hw:1,0)");
            r.config.set(keys::time_calls::enabled, calls_on);
        });
        ASSERT_TRUE(rig.engine->monitor_stream_active());
        rig.said.clear();
        rig.time = at(14, 57, 59.9);
        rig.clock().tick();
        rig.time = at(14, 58, 0.1);
        rig.clock().tick();
        const bool heard = eventually_processing(
            [&] { return rig.engine->time_call_armed() || rig.engine->time_call_sounding(); },
            std::chrono::seconds(calls_on ? 10 : 1));
        EXPECT_EQ(heard, calls_on);
        // Nothing of it through the screen reader (which says only that the program is ready).
        EXPECT_FALSE(rig.said.join(u' ').contains(QStringLiteral("hour")))
            << rig.said.join(u'|').toStdString();
    }
}

TEST(Clock, TheFinderOffersTheTracksClosestToALengthAndQueuesOne) {
    ClockRig rig([](WindowRig& r) {
        for (int s : {3, 4, 5, 6, 8}) {
            const auto name = "Length " + std::to_string(s);
            r.library.add(tone(r.dir / (name + ".wav"), s, 0));
        }
    });
    ASSERT_TRUE(eventually_processing([&] { return rig.clock().durations().pending() == 0; }));
    QStringList rows;
    QString summary;
    rig.dialogs.push_back([&](QDialog& d) {
        auto& finder = dynamic_cast<TrackFinderDialog&>(d);
        QTest::keyClicks(finder.length_box(), "0:07");
        for (int i = 0; i < finder.rows()->count(); ++i) rows << finder.rows()->item(i)->text();
        QTest::keyClick(finder.length_box(), Qt::Key_Return);
        summary = finder.summary()->text();
        QTest::keyClick(finder.rows(), Qt::Key_Return);
        return d.result();
    });
    rig.said.clear();
    rig.press(Qt::Key_F4, Qt::ShiftModifier);
    // Six and eight seconds are one off: in library order; then five, four, three.
    EXPECT_EQ(rows, QStringList({"Length 6, 00:06", "Length 8, 00:08", "Length 5, 00:05",
                                 "Length 4, 00:04", "Length 3, 00:03"}));
    EXPECT_EQ(summary, "5 tracks near 00:07.");
    EXPECT_EQ(rig.said, QStringList({"5 tracks near 00:07.", "Length 6 queued as next."}));
    ASSERT_EQ(rig.library.queue().size(), 1u);

    // "fill": the gap from the end of the queue (six seconds) to the post.
    rig.time = at(14, 59, 40);
    const auto gap = rig.clock().fill_gap();
    ASSERT_TRUE(gap.has_value());
    EXPECT_NEAR(*gap, 14.0, 1e-6);
}

}  // namespace
}  // namespace quorvel::test
