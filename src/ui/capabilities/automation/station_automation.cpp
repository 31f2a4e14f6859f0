#include "ui/capabilities/automation/station_automation.h"

#include <QDialog>
#include <QTimer>
#if defined(__GLIBC__) && !defined(_WIN32)
#include <malloc.h>
#endif
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "audio/media/tag_reader.h"
#include "core/activity_log.h"
#include "core/config.h"
#include "core/local_time.h"
#include "core/media_library.h"
#include "core/playlist_files.h"
#include "core/printable.h"
#include "core/show_log.h"
#include "ui/announcer.h"
#include "ui/capabilities/automation/automation_dialog.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/soundboard.h"
#include "ui/sentence.h"
#include "ui/ui_seams.h"

namespace quorvel {

namespace {

constexpr double HOUR = 3600.0;

std::optional<AutomationMode> mode_named(const std::string& text) {
    for (AutomationMode m :
         {AutomationMode::manual, AutomationMode::live_assist, AutomationMode::automatic}) {
        if (text == automation_mode_text(m)) return m;
    }
    return std::nullopt;
}

}  // namespace

StationAutomation::StationAutomation(Parts parts, QObject* parent)
    : QObject(parent), _p(parts), _wall(local_seconds_now), _file(_p.file), _runner(nullptr, {}) {
    _precise = new QTimer(this);
    _precise->setSingleShot(true);
    _precise->setTimerType(Qt::PreciseTimer);
    connect(_precise, &QTimer::timeout, this, [this] { _post(_p.transport.status()); });
}

StationAutomation::~StationAutomation() {
    stop();
}

void StationAutomation::bind(CommandRegistry& c) {
    c.bind(CommandId::cycle_automation, [this] { cycle_mode(); });
    c.bind(CommandId::automation_setup, [this] { edit_setup(); });
}

void StationAutomation::start() {
    _runner.set_setup(_file.load());
    if (const auto& damaged = _file.damaged()) {
        _p.log.write("The automation file is damaged; it was kept as " + damaged->string());
        _p.announcer.announce(
            fill("The automation file is damaged, so no automation runs. It was kept as {0}.",
                 {QString::fromStdString(damaged->filename().string())}));
    }
    _p.deck.set_choose_next([this] { return _choose_next(); });
    _build_index();
    const auto wanted = mode_named(_p.config.read(keys::automation::start_mode));
    if (wanted && *wanted != AutomationMode::manual) set_mode(*wanted);
}

void StationAutomation::stop() {
    _precise->stop();
    _p.deck.set_choose_next({});
    _builder.stop();
}

// ---- the index ----

void StationAutomation::_build_index() {
    // Without clocks there is nothing to plan: a station that does not automate pays nothing.
    if (_building || setup().empty()) return;
    _building = true;
    _built_revision = _p.library.tracks_revision();
    _built_tags = _p.tags ? _p.tags->revision() : 0;
    // The list's paths and names are the interface's part; the tags (from their cache, which any
    // thread may read) and the sorting into categories are the worker's.
    std::vector<StationTrack> tracks;
    tracks.reserve(_p.library.tracks().size());
    for (const TrackEntry& entry : _p.library.tracks())
        tracks.push_back({entry.path, entry.name, {}, {}, {}, {}, std::nullopt});
    std::shared_ptr<const TagCache> tags = _p.tags ? _p.tags->shared_cache() : nullptr;
    const PathRule rule = _p.library.path_rule();
    _builder.start("automation", [mailbox = _mailbox, tracks = std::move(tracks), tags,
                                  setup = _runner.setup(), rule](Worker::Control&) mutable {
        if (tags) {
            for (StationTrack& t : tracks) {
                tags->visit_latest(t.path, [&](const TrackTags& found) {
                    t.artist = found.artist;
                    t.title = found.title;
                    t.album = found.album;
                    t.genre = found.genre;
                    t.length = found.duration;
                });
            }
        }
        const auto key = [rule](std::string_view path) {
            return normalised_path_key(path, rule).value_or(std::string(path));
        };
        const auto playlist =
            [](const std::string& file) -> std::optional<std::vector<std::string>> {
            PlaylistRead read = read_playlist(file);
            if (read.failure) return std::nullopt;
            std::vector<std::string> paths;
            for (PlaylistItem& item : read.items) paths.push_back(std::move(item.path));
            return paths;
        };
        std::shared_ptr<const CategoryIndex> index;
        try {
            index = std::make_shared<const CategoryIndex>(std::move(tracks), setup, playlist, key);
        } catch (const std::exception&) {
            // Out of memory for a station's index: the automation plans from none.
            index = std::make_shared<const CategoryIndex>();
        }
#if defined(__GLIBC__) && !defined(_WIN32)
        // The sorting's scratch is freed by now; this thread's arena gives it back, so the
        // program's memory is the index's and not its building's.
        malloc_trim(0);
#endif
        std::lock_guard guard(mailbox->lock);
        mailbox->index = std::move(index);
    });
}

void StationAutomation::_take_index() {
    std::shared_ptr<const CategoryIndex> index;
    {
        std::lock_guard guard(_mailbox->lock);
        index = std::move(_mailbox->index);
    }
    if (!index) return;
    _building = false;
    if (!_index_ready)
        _p.log.write("Automation ready: " + std::to_string(index->size()) + " tracks");
    _runner.set_library(std::move(index));
    _index_ready = true;
    // What played before (a restart in the middle of a show) counts for the rules, oldest first.
    const auto& history = _p.library.recently_played();
    for (auto it = history.rbegin(); it != history.rend(); ++it) {
        if (!it->is_object()) continue;
        const auto path = it->find("path");
        const auto when = it->find("when");
        if (path == it->end() || when == it->end() || !path->is_string() || !when->is_string())
            continue;
        if (const auto at = local_seconds_of(when->get<std::string>()))
            _runner.remember(path->get<std::string>(), *at);
    }
    if (mode() != AutomationMode::manual) {
        const std::size_t before = _own.size();
        refill();
        if (_fill_pending) {
            _fill_pending = false;
            _p.announcer.announce(_fill_sentence(_own.size() > before ? _own.size() - before : 0));
            _start_if_idle();
        }
    }
}

bool StationAutomation::wait_ready(double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!_index_ready || _building) {
        _take_index();
        if (_index_ready && !_building) break;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// ---- the mode ----

void StationAutomation::cycle_mode() {
    switch (mode()) {
        case AutomationMode::manual:
            set_mode(AutomationMode::live_assist);
            break;
        case AutomationMode::live_assist:
            set_mode(AutomationMode::automatic);
            break;
        case AutomationMode::automatic:
            set_mode(AutomationMode::manual);
            break;
    }
}

QString StationAutomation::_fill_sentence(std::size_t added) const {
    return fill("Added {0} track{1} to the hour.",
                {QString::number(added), added == 1 ? QString() : QStringLiteral("s")});
}

void StationAutomation::set_mode(AutomationMode wanted, bool say) {
    if (wanted != AutomationMode::manual && setup().empty()) {
        _runner.set_mode(AutomationMode::manual);
        if (say)
            _p.announcer.announce(QStringLiteral(
                "No automation is set up. Build its clocks under Automation, Ctrl+Shift+F3."));
        return;
    }
    _runner.set_mode(wanted);
    _p.deck.set_segues_forced(wanted == AutomationMode::automatic);
    _p.log.write(std::string("Automation: ") + automation_mode_text(wanted));
    QString sentence = fill("Automation: {0}.", {qs(automation_mode_text(wanted))});
    if (wanted == AutomationMode::manual) {
        // What it queued stays queued; nothing more is added.
        _own.clear();
        _precise->stop();
        if (say) _p.announcer.announce(sentence);
        return;
    }
    // A rebuild under way does not wait: the index there is filled from until the new one comes.
    if (!_index_ready) {
        _fill_pending = say;
        if (say) _p.announcer.announce(sentence);
        return;
    }
    const std::size_t before = _own.size();
    refill();
    const std::size_t added = _own.size() > before ? _own.size() - before : 0;
    if (say) _p.announcer.announce(sentence + u' ' + _fill_sentence(added));
    _start_if_idle();
}

void StationAutomation::_start_if_idle() {
    // Automatic runs the station from silence: it starts as the mode does, and as the program.
    if (mode() == AutomationMode::automatic && !_p.transport.is_playing() &&
        !_runner.plan().items.empty())
        _p.deck.play_next();
}

void StationAutomation::edit_setup() {
    AutomationDialog dialog(setup(), _p.announcer, &_p.window);
    if (_p.seam.run(dialog) != QDialog::Accepted) return;
    const AutomationSetup changed = dialog.result();
    if (!_file.save(changed)) {
        _p.announcer.announce(QStringLiteral("The automation could not be saved."));
        return;
    }
    const AutomationMode was = mode();
    _runner.set_setup(changed);
    _runner.set_mode(was);
    _p.log.write("Automation saved: " + std::to_string(changed.clocks.size()) + " clocks");
    _p.announcer.announce(QStringLiteral("Automation saved."));
    _build_index();  // the categories may name other tracks now
    if (changed.empty() && was != AutomationMode::manual) set_mode(AutomationMode::manual);
}

// ---- the plan and the queue ----

std::vector<std::string> StationAutomation::_requests() const {
    std::vector<std::string> requests = _p.library.next_queue();
    for (const std::string& path : _p.library.queue()) {
        if (std::find(_own.begin(), _own.end(), path) == _own.end()) requests.push_back(path);
    }
    return requests;
}

double StationAutomation::_gives_way_at() const {
    const double t = now();
    const NowPlaying playing = _p.deck.now_playing();
    if (!playing.playing) return t;
    if (const auto segue = playing.time_to_segue()) return t + *segue;
    if (const auto left = playing.time_left()) return t + *left;
    return t + CategoryIndex::ASSUMED_LENGTH;
}

void StationAutomation::refill() {
    if (mode() == AutomationMode::manual || !_index_ready) return;
    _follow_start();
    const double t = now();
    const double until = std::max(std::floor(t / HOUR) * HOUR + HOUR,
                                  t + 60.0 * _p.config.read(keys::automation::fill_minutes));
    const EngineStatus status = _p.transport.status();
    const std::string playing =
        status.playing && status.main ? status.main->path.string() : std::string();
    _runner.replan(t, _gives_way_at(), until, _requests(), playing);
    _planned_at = t;
    const Plan& plan = _runner.plan();
    if (plan.stop_after_playing && status.playing) _p.deck.set_stop_after(true);
    for (const std::string& note : plan.notes) {
        // Once an hour each, not at every plan.
        const std::string key = std::to_string(static_cast<long long>(t / HOUR)) + note;
        if (_notes_written.insert(key).second) _write("Automation: " + note);
    }
    if (_notes_written.size() > 1000) _notes_written.clear();
    _sync_queue();
}

void StationAutomation::_sync_queue() {
    std::vector<std::string> wanted;
    for (const PlanItem& item : _runner.plan().items) {
        if (item.kind != PlanItem::Kind::request) wanted.push_back(item.path);
    }
    // The play queue holds the performer's tracks first and the automation's after them.
    std::vector<std::string> queued_own;
    for (const std::string& path : _p.library.queue()) {
        if (std::find(_own.begin(), _own.end(), path) != _own.end()) queued_own.push_back(path);
    }
    if (queued_own != wanted) {
        for (const std::string& path : queued_own) _p.library.queue_take(QueueKind::play, path);
        _p.library.queue_add_all(QueueKind::play, wanted);
    }
    _own = std::move(wanted);
    _seen_next = _p.library.next_queue();
    _seen_play = _p.library.queue();
}

MusicDeck::NextChoice StationAutomation::_choose_next() {
    if (mode() == AutomationMode::manual || !_index_ready) return {};
    // The track before gave way: the plan starts from now.
    refill();
    const Plan& plan = _runner.plan();
    if (plan.items.empty()) return {};
    const PlanItem& front = plan.items.front();
    MusicDeck::NextChoice choice;
    choice.path = front.path;
    choice.hold = front.hard_at && *front.hard_at > now() + PRECISE_AHEAD;
    return choice;
}

void StationAutomation::_write(const std::string& text) {
    if (_p.show_log) {
        _p.show_log->remark(text, std::time(nullptr));
    } else {
        _p.log.write(text);
    }
}

bool StationAutomation::_follow_start() {
    // The engine as it is now: the deck may have started the plan's next track since the last
    // tick, and a plan made before this start is noted would place it again.
    const EngineStatus live = _p.transport.status();
    if (live.main_serial == _serial) return false;
    _serial = live.main_serial;
    if (!live.playing || !live.main) return false;
    const std::string path = live.main->path.string();
    const auto item = _runner.started(path, now());
    if (!item) return true;  // something of the performer's: the plan goes on after it
    const auto entry = _p.library.find_entry(path);
    const std::string name = entry ? entry->name : track_name_for(path, _p.library.path_rule());
    std::string line = "Automation: " + name + ". " + item->placed + ".";
    if (!item->relaxed.empty()) line += " " + item->relaxed;
    _write(line);
    for (const std::string& key : item->carts) {
        _p.soundboard.trigger(key);
        _write("Automation: cart " + key + " with " + name);
    }
    if (item->stop_after && mode() == AutomationMode::live_assist) _p.deck.set_stop_after(true);
    return true;
}

// ---- the posts ----

void StationAutomation::_post(const EngineStatus& status) {
    const Plan& plan = _runner.plan();
    if (mode() == AutomationMode::manual || plan.items.empty() || !plan.items.front().hard_at)
        return;
    const double at = *plan.items.front().hard_at;
    const double to_post = at - now();
    const double fade = std::max(0.0, _p.config.read(keys::clock::post_fade));
    // What still plays at the post fades so that the fade ends on it.
    if (status.playing && !status.paused && to_post > 0.0 && to_post <= fade && _faded_for != at) {
        const NowPlaying playing = _p.deck.now_playing();
        const auto left = playing.time_to_segue() ? playing.time_to_segue() : playing.time_left();
        if (!left || *left > to_post) {
            _faded_for = at;
            _p.deck.give_way(std::max(0.05, to_post));
        }
    }
    if (to_post > 0.0 && to_post <= PRECISE_AHEAD && !_precise->isActive())
        _precise->start(std::max(1, static_cast<int>(std::lround(to_post * 1000.0))));
    if (to_post <= 0.0 && _fired_for != at) _fire_post();
}

void StationAutomation::_fire_post() {
    const PlanItem item = _runner.plan().items.front();
    _fired_for = *item.hard_at;
    _p.library.queue_take(QueueKind::play, item.path);
    _p.library.queue_take(QueueKind::next, item.path);
    const auto entry = _p.library.find_entry(item.path);
    if (!entry || !_p.deck.start_track(*entry, StartReason::play)) {
        _write("Automation: the post's track could not start: " + item.path);
        refill();
        return;
    }
    _p.log.write("Automation post: " + printable(entry->name));
    // The tick sees the new serial and notes the start.
}

void StationAutomation::_note_removed() {
    // The engine as it is now, not the tick's snapshot: the deck may have just started one.
    const EngineStatus live = _p.transport.status();
    const auto queued = [&](const std::string& path) {
        for (const auto* queue : {&_p.library.queue(), &_p.library.next_queue()}) {
            for (const std::string& q : *queue) {
                if (same_file(q, path, _p.library.path_rule())) return true;
            }
        }
        return live.main && same_file(live.main->path.string(), path, _p.library.path_rule());
    };
    bool any = false;
    for (const std::string& path : _own) {
        if (queued(path) || std::find(_avoid.begin(), _avoid.end(), path) != _avoid.end()) continue;
        _avoid.push_back(path);
        _write("Automation: " + printable(track_name_for(path, _p.library.path_rule())) +
               " was taken off the queue; it is not placed again this hour.");
        any = true;
    }
    if (any) _runner.set_avoid(_avoid);
}

void StationAutomation::tick(const EngineStatus& status, std::uint64_t number) {
    if (mode() != AutomationMode::manual && _index_ready && _follow_start()) refill();
    _take_index();
    if (number % INDEX_PACE == 0 && !_building) {
        // New tracks count at once; tags that keep coming in (a first start over a station's
        // library) once they are all in, or every minute meanwhile.
        const bool tracks = _p.library.tracks_revision() != _built_revision;
        const bool tags = _p.tags && _p.tags->revision() != _built_tags &&
                          (_p.tags->pending() == 0 || number - _built_at >= TAGS_PACE);
        if (tracks || tags) {
            _built_at = number;
            _build_index();
        }
    }
    if (mode() == AutomationMode::manual || !_index_ready) return;
    // The performer changed a queue: the plan makes room for it, and a track of the
    // automation's taken off the queue by hand is not placed again this hour.
    if (const double hour = std::floor(now() / HOUR); hour != _avoid_hour) {
        _avoid_hour = hour;
        _avoid.clear();
        _runner.set_avoid(_avoid);
    }
    const bool changed = _p.library.next_queue() != _seen_next || _p.library.queue() != _seen_play;
    if (changed) _note_removed();
    if (changed || now() - _planned_at >= TOP_UP_SECONDS) refill();
    _post(status);
}

}  // namespace quorvel
