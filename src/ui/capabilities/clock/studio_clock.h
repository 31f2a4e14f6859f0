#pragma once
// The presenter's clock: the time to the next post (the top of the hour, or the minutes set), the
// back-timing of the queue against it, the hard post that starts a track or a cart exactly at the
// post, the track finder, the output level and the alarms (dead air, the intro and the outro
// coming, the output clipping). Everything is said in the headphones, or by the screen reader
// without them; the strip in the window shows the same figures for a sighted co-host.
// UI thread only; the output's figures come through an output tap, the lengths from a worker.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "audio/media/duration_reader.h"
#include "audio/roles/devices.h"
#include "audio/roles/microphone.h"
#include "audio/roles/taps.h"
#include "audio/roles/transport.h"
#include "audio/taps/output_meter.h"
#include "core/duration_cache.h"
#include "core/post_clock.h"

class QTimer;
class QWidget;

namespace quorvel {

class ActivityLog;
class Announcer;
class CommandRegistry;
class Config;
class HeadphoneSpeech;
class MediaLibrary;
class MusicDeck;
class Soundboard;
struct DialogSeam;

class StudioClock : public QObject {
    Q_OBJECT
  public:
    // Seconds since local midnight (a fraction included).
    using WallClock = std::function<double()>;

    struct Parts {
        EngineDevices& devices;
        EngineTransport& transport;
        EngineMicrophone& microphone;
        EngineTaps& taps;
        Config& config;
        MediaLibrary& library;
        Announcer& announcer;
        ActivityLog& log;
        MusicDeck& deck;
        Soundboard& soundboard;
        DialogSeam& seam;
        QWidget& window;
        HeadphoneSpeech* headphones;  // null: everything through the announcer
        std::filesystem::path durations_file;
    };

    // A hard post fires at most this long after its time (a stalled machine) and never later.
    static constexpr double LATE_POST = 5.0;
    // The warning that the queue ends too soon comes this long before the post.
    static constexpr double UNDER_WARNING = 60.0;
    // Less under than this is on time.
    static constexpr double UNDER_TOLERANCE = 2.0;
    // The output clips when at least this share of the last two seconds touched full scale, and
    // the warning comes again only after this long without.
    static constexpr double CLIP_SHARE = 0.5;
    static constexpr double CLIP_REARM = 10.0;
    // Within this of the post the tick hands over to a precise timer.
    static constexpr double PRECISE_AHEAD = 0.25;
    // Tracks the finder offers.
    static constexpr std::size_t FINDER_TRACKS = 10;

    explicit StudioClock(Parts parts, QObject* parent = nullptr);
    ~StudioClock() override;

    void bind(CommandRegistry& commands);
    // Attaches the meter and starts reading the library's lengths; stop detaches it.
    void start();
    void stop();
    // Every engine tick (and, in tests, every block).
    void tick();

    // ---- commands ----
    void say_time_to_post();
    void say_back_time();
    void say_output_level();
    void find_by_length();
    void use_selected_as_post_item();

    // ---- what the strip and the tests read ----
    void set_wall_clock(WallClock clock) { _wall = std::move(clock); }
    double now() const { return _wall(); }
    Post next_post() const;
    // From now until the queue ends, as the queue stands.
    BackTime back_time_now() const;
    // Whether anything plays or is queued.
    bool anything_on() const;
    // The main track's time left (to its segue when the next starts there), while it plays.
    std::optional<double> main_time_left() const;
    OutputMeter::Figures output() const;
    DurationReader& durations() { return *_durations; }
    // The gap the finder's "fill" fills: from the end of the queue to the next post.
    std::optional<double> fill_gap() const;

  signals:
    // The figures changed (every tick).
    void updated();

  private:
    void _say(const std::string& text, bool or_announce);
    void _post_calls(const Post& post, double now);
    void _hard_post(const Post& post, double now);
    void _fire_post(double post_at);
    void _alarms(const EngineStatus& status);
    void _follow_rate();
    std::optional<double> _length_of(const std::string& path) const;

    Parts _p;
    WallClock _wall;
    std::shared_ptr<DurationCache> _duration_cache;
    std::unique_ptr<DurationReader> _durations;
    std::unique_ptr<OutputMeter> _meter;
    bool _attached = false;
    QTimer* _precise = nullptr;

    // The post waited for.
    std::optional<Post> _upcoming;
    // What was said or done, so each is said or done once.
    std::set<std::pair<double, int>> _calls_said;  // (post, seconds before)
    std::optional<double> _faded_for;
    std::optional<double> _fired_for;
    std::optional<double> _under_warned_for;
    bool _dead_air_said = false;
    std::uint64_t _intro_said = 0;  // track serial
    std::uint64_t _outro_said = 0;
    bool _clip_said = false;
    double _clip_clear = 0.0;  // seconds of output without clipping since the warning
};

}  // namespace quorvel
