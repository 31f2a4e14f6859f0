// Recording: what the audience hears into a file, and the day's show log beside it.
#include "core/activity_log.h"
#include "ui/capabilities/capability.h"
#include "ui/capabilities/recording/recording.h"
#include "ui/controllers/on_air_status.h"
#include "ui/engine_state.h"

namespace quorvel {

namespace {

class RecordingModule final : public Capability {
  public:
    explicit RecordingModule(CapabilityContext& c)
        // Day logs beside the activity log, in the data folder.
        : _recording(c.engine.devices, c.engine.taps, c.config, c.announcer, c.log, c.seam,
                     c.window, c.log.path().parent_path() / "shows") {
        QObject::connect(&c.state, &EngineState::ticked, &_recording,
                         [this] { _recording.poll(); });
        c.show_log = &_recording.show_log();
    }

    QObject& controller() override { return _recording; }
    void bind(CommandRegistry& commands) override { _recording.bind(commands); }
    // The file is closed whole; the writer gets its own deadline.
    void stop() override {
        if (_recording.active()) _recording.stop();
    }
    void on_air(OnAirFacts& facts) const override { facts.recording = _recording.active(); }
    std::optional<QString> keeps_on_air() const override {
        if (!_recording.active()) return std::nullopt;
        return QStringLiteral("a recording is running");
    }

  private:
    Recording _recording;
};

}  // namespace

std::unique_ptr<Capability> make_recording(CapabilityContext& context) {
    return std::make_unique<RecordingModule>(context);
}

}  // namespace quorvel
