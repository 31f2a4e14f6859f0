// The automation through the real window on the scripted device layer, its wall clock scripted:
// the mode key and its sentences, the hour filled once, a request played next, a stop point of
// live assist, the choices in the show log, a damaged setup kept aside, and the setup saved from
// its dialog.
#include <QDialog>
#include <QTest>
#include <fstream>

#include "audio/engine_test_access.h"
#include "core/atomic_file.h"
#include "core/automation/automation_setup.h"
#include "ui/capabilities/automation/automation_dialog.h"
#include "ui/capabilities/automation/station_automation.h"
#include "ui/controllers/music_deck.h"
#include "window_fixture.h"

namespace quorvel::test {
namespace {

constexpr double MONDAY_2PM = 4 * 86400.0 + 14 * 3600.0;

AutomationSetup station_setup(const std::filesystem::path& dir) {
    AutomationSetup s;
    s.categories = {{"Songs", AutomationCategory::Kind::folder, (dir / "songs").string()},
                    {"Jingles", AutomationCategory::Kind::folder, (dir / "jingles").string()}};
    s.clocks = {{"Afternoon",
                 {{ClockStep::Kind::song, "Songs", {}, 0},
                  {ClockStep::Kind::stop, "", {}, 0},
                  {ClockStep::Kind::jingle, "Jingles", {}, 0},
                  {ClockStep::Kind::song, "Songs", {}, 0}}}};
    return s;
}

struct AutomationRig : WindowRig {
    explicit AutomationRig(const std::function<void(AutomationRig&)>& prepare = {})
        : WindowRig([&](WindowRig& r) {
              auto& self = static_cast<AutomationRig&>(r);
              std::filesystem::create_directories(r.dir.path() / "songs");
              std::filesystem::create_directories(r.dir.path() / "jingles");
              for (int i = 0; i < 8; ++i)
                  r.library.add(
                      write_tone(r.dir.path() / "songs" / ("Song " + std::to_string(i) + ".wav"),
                                 0.5)
                          .string());
              for (int i = 0; i < 2; ++i)
                  r.library.add(
                      write_tone(
                          r.dir.path() / "jingles" / ("Jingle " + std::to_string(i) + ".wav"), 0.2)
                          .string());
              if (prepare) prepare(self);
          }) {
        automation().set_wall_clock([this] { return time; });
        // Without clocks no index is built.
        if (!automation().setup().empty()) {
            EXPECT_TRUE(eventually_processing([&] { return automation().ready(); }));
        }
    }
    StationAutomation& automation() { return window->capability<StationAutomation>(); }
    void tick() { automation().tick(engine->status(), ++ticks); }
    std::uint64_t ticks = 0;
    std::filesystem::path file() const { return dir / "automation.json"; }
    double time = MONDAY_2PM;
};

void write_setup(AutomationRig& r) {
    AutomationFile(r.file()).save(station_setup(r.dir.path()));
}

TEST(Automation, TheModeKeyCyclesSaysItAndFillsTheHourOnce) {
    AutomationRig rig(write_setup);
    auto& a = rig.automation();
    rig.send(Qt::Key_F3, Qt::ControlModifier);
    ASSERT_EQ(a.mode(), AutomationMode::live_assist);
    ASSERT_EQ(rig.said.size(), 1);
    // Ten tracks of a known length fill the rest of the hour; each once, as the queue holds them.
    const std::size_t queued = rig.library.queue().size();
    EXPECT_GT(queued, 0u);
    EXPECT_EQ(rig.said[0],
              QString("Automation: live assist. Added %1 tracks to the hour.").arg(queued));
    for (const std::string& path : rig.library.queue()) {
        EXPECT_EQ(std::count(rig.library.queue().begin(), rig.library.queue().end(), path), 1);
    }
    // Later ticks top the plan up without a word.
    rig.said.clear();
    for (int i = 0; i < 30; ++i) rig.tick();
    EXPECT_TRUE(rig.said.isEmpty()) << rig.said.join('|').toStdString();

    rig.press(Qt::Key_F2);
    EXPECT_TRUE(rig.said.last().endsWith("Automation: live assist."))
        << rig.said.last().toStdString();
    // Automatic runs the station from silence: the first track starts with the mode.
    rig.said.clear();
    rig.send(Qt::Key_F3, Qt::ControlModifier);
    rig.send(Qt::Key_F3, Qt::ControlModifier);
    ASSERT_EQ(rig.said.size(), 3) << rig.said.join('|').toStdString();
    EXPECT_EQ(rig.said[0], "Automation: automatic. Added 0 tracks to the hour.");
    EXPECT_TRUE(rig.said[1].startsWith("Playing: Song ")) << rig.said[1].toStdString();
    EXPECT_EQ(rig.said[2], "Automation: manual.");
    EXPECT_EQ(a.mode(), AutomationMode::manual);
    EXPECT_EQ(rig.library.queue().size(), queued - 1) << "manual leaves the queue as it is";
    rig.press(Qt::Key_F2);
    EXPECT_FALSE(rig.said.last().contains("Automation")) << rig.said.last().toStdString();
}

TEST(Automation, StartingInAutomaticTheStationPlaysByItself) {
    AutomationRig rig([](AutomationRig& r) {
        write_setup(r);
        r.config.set(keys::automation::start_mode, std::string("automatic"));
    });
    ASSERT_TRUE(eventually_processing([&] {
        rig.tick();
        return rig.engine->status().playing;
    }));
    EXPECT_EQ(rig.automation().mode(), AutomationMode::automatic);
    EXPECT_FALSE(rig.library.queue().empty());
    // The track on air is the plan's first, written with the step that placed it.
    std::string log;
    read_whole_file(rig.log.path(), log);
    EXPECT_NE(log.find("Automation: automatic"), std::string::npos) << log;
    EXPECT_NE(log.find("Playing: Song "), std::string::npos) << log;
}

TEST(Automation, ARequestPlaysNextTheStopPointStopsAndEveryChoiceIsInTheShowLog) {
    AutomationRig rig(write_setup);
    auto& a = rig.automation();
    a.set_mode(AutomationMode::live_assist);
    ASSERT_FALSE(a.plan().items.empty());
    // The first song is the clock's; a request comes before anything starts.
    const std::string request = rig.library.tracks()[7].path;
    rig.library.next_queue_add(request);
    rig.tick();
    ASSERT_FALSE(a.plan().items.empty());
    EXPECT_EQ(a.plan().items.front().path, request);
    EXPECT_EQ(a.plan().items.front().kind, PlanItem::Kind::request);

    // Play Next plays the request; the tick notes it, and the stop point after it is set.
    rig.window->deck().play_next();
    ASSERT_TRUE(eventually_processing([&] {
        rig.tick();
        const auto status = rig.engine->status();
        return status.main && status.main->path == request;
    }));
    EXPECT_TRUE(rig.window->deck().stop_after()) << "the clock's stop follows the first song";
    EXPECT_TRUE(rig.library.next_queue().empty());

    // The show log says which rule placed it.
    std::string day;
    for (const auto& entry :
         std::filesystem::directory_iterator(rig.log.path().parent_path() / "shows")) {
        std::string text;
        read_whole_file(entry.path(), text);
        day += text;
    }
    EXPECT_NE(day.find("Automation: Song 7. A request, in place of Afternoon, step 1 (a song from "
                       "Songs)."),
              std::string::npos)
        << day;
}

TEST(Automation, ADamagedSetupIsKeptAsideAndNoAutomationRuns) {
    AutomationRig rig([](AutomationRig& r) {
        std::ofstream(r.file(), std::ios::binary) << "{\"clocks\": [{\"name\": 7}]";
    });
    EXPECT_TRUE(rig.automation().setup().empty());
    // Said at start; the fixture cleared what the start said, so it is looked for in the log.
    std::string log;
    read_whole_file(rig.log.path(), log);
    EXPECT_NE(log.find("The automation file is damaged"), std::string::npos) << log;
    std::string kept;
    ASSERT_TRUE(read_whole_file(rig.dir.path() / "automation.json.damaged", kept));
    EXPECT_EQ(kept, "{\"clocks\": [{\"name\": 7}]");

    rig.send(Qt::Key_F3, Qt::ControlModifier);
    EXPECT_EQ(rig.automation().mode(), AutomationMode::manual);
    EXPECT_EQ(rig.said.last(),
              "No automation is set up. Build its clocks under Automation, Ctrl+Shift+F3.");
    EXPECT_TRUE(rig.library.queue().empty());
    std::string still;
    ASSERT_TRUE(read_whole_file(rig.file(), still));
    EXPECT_EQ(still, kept) << "the damaged file is not written over";
}

TEST(Automation, TheDialogSavesTheSetupOnlyWhenAccepted) {
    AutomationRig rig(write_setup);
    std::filesystem::remove(rig.file());
    int shown = 0;
    int answer = QDialog::Rejected;
    rig.window->seam().run = [&](QDialog& dialog) {
        EXPECT_NE(qobject_cast<AutomationDialog*>(&dialog), nullptr);
        ++shown;
        return answer;
    };
    rig.send(Qt::Key_F3, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shown, 1);
    EXPECT_FALSE(std::filesystem::exists(rig.file())) << "cancelled: nothing written";
    answer = QDialog::Accepted;
    rig.send(Qt::Key_F3, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(rig.said.last(), "Automation saved.");
    std::string text;
    ASSERT_TRUE(read_whole_file(rig.file(), text));
    EXPECT_EQ(automation_from_json(text, nullptr), std::optional(station_setup(rig.dir.path())));
}

TEST(Automation, APlanMadeBeforeTheTickSeesTheStartKnowsTheTrackStarted) {
    AutomationRig rig(write_setup);
    auto& a = rig.automation();
    a.set_mode(AutomationMode::live_assist, false);
    ASSERT_FALSE(a.plan().items.empty());
    const std::string first = a.plan().items.front().path;
    // The deck starts the plan's first song, and a plan is made again (an index coming in, a
    // queue changed) before the tick has looked at the engine.
    rig.window->deck().play_next();
    ASSERT_EQ(rig.engine->status().main->path.string(), first);
    a.refill();
    ASSERT_FALSE(a.plan().items.empty());
    EXPECT_EQ(a.plan().items.front().kind, PlanItem::Kind::jingle)
        << "the clock's first step was planned again: " << a.plan().items.front().path;
    for (const PlanItem& item : a.plan().items) EXPECT_NE(item.path, first);
    EXPECT_TRUE(rig.window->deck().stop_after());
}

TEST(Automation, ATrackTakenOffTheQueueByHandIsNotPlacedAgainThisHour) {
    AutomationRig rig(write_setup);
    rig.automation().set_mode(AutomationMode::live_assist, false);
    ASSERT_GE(rig.library.queue().size(), 2u);
    const std::string removed = rig.library.queue()[1];
    rig.library.queue_remove(removed);
    rig.tick();
    const auto& queue = rig.library.queue();
    EXPECT_EQ(std::find(queue.begin(), queue.end(), removed), queue.end());
    for (const PlanItem& item : rig.automation().plan().items) EXPECT_NE(item.path, removed);
    // Asked for again, it plays as a request.
    rig.library.next_queue_add(removed);
    rig.tick();
    ASSERT_FALSE(rig.automation().plan().items.empty());
    EXPECT_EQ(rig.automation().plan().items.front().path, removed);
}

TEST(Automation, APostHoldsTheQueueAndStartsItsTrackOnTheBlockOfThePost) {
    constexpr double BLOCK = 256.0 / 44100.0;
    const double post = MONDAY_2PM + 5 * 60.0;
    AutomationRig rig([](AutomationRig& r) {
        AutomationSetup s = station_setup(r.dir.path());
        s.clocks[0].steps = {{ClockStep::Kind::song, "Songs", {}, 0},
                             {ClockStep::Kind::post, "", {}, 5},
                             {ClockStep::Kind::song, "Songs", {}, 0}};
        AutomationFile(r.file()).save(s);
    });
    auto& a = rig.automation();
    rig.time = post - 2.0;
    // Automatic starts a half-second song; a second and a half is too short to fill, so the
    // queue holds for the post.
    a.set_mode(AutomationMode::automatic, false);
    ASSERT_TRUE(rig.engine->status().main);
    const std::string first = rig.engine->status().main->path.string();
    std::string hard;
    for (const PlanItem& item : a.plan().items) {
        if (item.hard_at && *item.hard_at == post) hard = item.path;
    }
    ASSERT_FALSE(hard.empty());
    std::vector<double> times;
    std::vector<std::string> on_air;
    for (int i = 0; i < static_cast<int>(3.0 / BLOCK); ++i) {
        ASSERT_TRUE(eventually_processing([&] { return internals(*rig.engine)._voices_ready(); }));
        std::vector<float> out;
        rig.backend->pump_output(rig.backend->running().front().id, out, 256);
        rig.time += BLOCK;
        rig.window->deck().poll();
        rig.tick();
        times.push_back(rig.time);
        const auto status = rig.engine->status();
        on_air.push_back(status.playing && status.main ? status.main->path.string() : "");
    }
    const auto post_block =
        std::find_if(times.begin(), times.end(), [&](double t) { return t >= post; }) -
        times.begin();
    const auto started = std::find(on_air.begin(), on_air.end(), hard) - on_air.begin();
    ASSERT_LT(started, static_cast<std::ptrdiff_t>(on_air.size())) << "the post never started";
    EXPECT_GE(started, post_block - 1);
    EXPECT_LE(started, post_block + 1);
    // Silence between the song's end and the post: nothing else was started.
    for (std::ptrdiff_t i = 0; i < started; ++i) {
        const std::string& track = on_air[static_cast<std::size_t>(i)];
        EXPECT_TRUE(track.empty() || track == first) << "block " << i << ": " << track;
    }
    EXPECT_FALSE(rig.said.contains("Music finished.")) << rig.said.join('|').toStdString();
}

}  // namespace
}  // namespace quorvel::test
