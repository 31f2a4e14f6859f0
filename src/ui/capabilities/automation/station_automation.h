#pragma once
// The automation at work: the mode (manual, live assist, automatic), the queue kept filled from
// the hour clocks so that the back-timing speaks the truth, requests placed first among the
// songs, the posts started on their moment, the stop points of live assist, the carts of the
// clock fired as their track starts, and every choice written in the show log with the rule that
// placed it. The setup is "automation.json" in the data folder; the library's index for it is
// built on a worker, so a station-sized library costs the interface a copy of its lists.
// UI thread only.
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audio/roles/transport.h"
#include "core/automation/automation_planner.h"
#include "core/worker.h"
#include "ui/controllers/music_deck.h"

class QTimer;
class QWidget;

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
class Config;
class MediaLibrary;
class MusicDeck;
class ShowLog;
class Soundboard;
class TagReader;
struct DialogSeam;

class StationAutomation : public QObject {
    Q_OBJECT
  public:
    // Local seconds since 1970-01-01 00:00 (a fraction included).
    using WallClock = std::function<double()>;

    struct Parts {
        EngineTransport& transport;
        Config& config;
        MediaLibrary& library;
        Announcer& announcer;
        ActivityLog& log;
        MusicDeck& deck;
        Soundboard& soundboard;
        DialogSeam& seam;
        QWidget& window;
        ShowLog* show_log;  // null: the choices go to the activity log
        TagReader* tags;    // null: no tags, every track counts as untagged
        std::filesystem::path file;
    };

    // From this far before a post the precise timer takes over from the tick.
    static constexpr double PRECISE_AHEAD = 0.25;
    // The library's lists are looked at for changes this often, in ticks.
    static constexpr int INDEX_PACE = 250;
    static constexpr std::uint64_t TAGS_PACE = 1500;
    // A plan is made again at least this often, in seconds, so the fill keeps ahead.
    static constexpr double TOP_UP_SECONDS = 30.0;

    explicit StationAutomation(Parts parts, QObject* parent = nullptr);
    ~StationAutomation() override;

    void bind(CommandRegistry& commands);
    // Reads the setup, starts the index and the start mode; stop ends the worker.
    void start();
    void stop();
    void tick(const EngineStatus& status, std::uint64_t number);

    // ---- commands ----
    void cycle_mode();
    void set_mode(AutomationMode mode, bool say = true);
    void edit_setup();

    // ---- what the status key, the window and the tests read ----
    AutomationMode mode() const { return _runner.mode(); }
    const AutomationSetup& setup() const { return _runner.setup(); }
    const Plan& plan() const { return _runner.plan(); }
    // The index the plan works on is there (built on the worker).
    bool ready() const { return _index_ready; }
    // Waits for the index to come in, at most `seconds`; tests and the start use it.
    bool wait_ready(double seconds);
    void set_wall_clock(WallClock clock) { _wall = std::move(clock); }
    double now() const { return _wall(); }
    // Plans again from now and brings the queue in line with the plan.
    void refill();

  private:
    void _build_index();
    void _start_if_idle();
    void _take_index();
    MusicDeck::NextChoice _choose_next();
    // Notes a start of the main track since the last look (its log line, its carts, its stop);
    // true when there was one.
    bool _follow_start();
    void _post(const EngineStatus& status);
    void _fire_post();
    void _sync_queue();
    void _note_removed();
    void _write(const std::string& text);
    std::vector<std::string> _requests() const;
    double _gives_way_at() const;
    QString _fill_sentence(std::size_t added) const;

    Parts _p;
    WallClock _wall;
    AutomationFile _file;
    AutomationRunner _runner;
    QTimer* _precise = nullptr;

    // The index, built on the worker and handed over through the mailbox the tick reads.
    struct Mailbox {
        std::mutex lock;
        std::shared_ptr<const CategoryIndex> index;
    };
    std::shared_ptr<Mailbox> _mailbox = std::make_shared<Mailbox>();
    Worker _builder;
    bool _index_ready = false;
    bool _building = false;
    std::uint64_t _built_revision = ~0ull;
    std::size_t _built_tags = ~std::size_t{0};
    std::uint64_t _built_at = 0;  // the tick of the last build
    // Says the fill once the index comes in (the mode was set before it was there).
    bool _fill_pending = false;

    // What the automation put in the play queue, in order.
    std::vector<std::string> _own;
    // The queues as last seen, to notice the performer's changes.
    std::vector<std::string> _seen_next, _seen_play;
    std::uint64_t _serial = 0;
    double _planned_at = -1e300;
    std::optional<double> _faded_for, _fired_for;
    std::set<std::string> _notes_written;
    // Tracks the performer took off the queue, not placed again until the hour turns.
    std::vector<std::string> _avoid;
    double _avoid_hour = -1.0;
};

}  // namespace quorvel
