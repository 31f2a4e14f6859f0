// The presenter's clock: the posts, the back-timing, the hard post, the finder, the level and the
// alarms, with its strip in the status bar.
#include <QMainWindow>
#include <QStatusBar>

#include "core/config.h"
#include "ui/capabilities/capability.h"
#include "ui/capabilities/clock/clock_strip.h"
#include "ui/capabilities/clock/studio_clock.h"
#include "ui/engine_state.h"

namespace quorvel {

// Defined in clock_tab.cpp and declared here by hand, so a change to its signature has to be made
// in both places.
std::unique_ptr<SettingsTab> make_clock_tab();

namespace {

// Joins the clock to the window: the window calls start, stop and bind, and this passes them on to
// the clock it holds by value.
class ClockModule final : public Capability {
  public:
    // The headphones pointer is copied as it stands now, so the time calls must have put theirs in
    // the context before this is built. The measured lengths are kept next to the config file.
    explicit ClockModule(CapabilityContext& c)
        : _clock(StudioClock::Parts{c.engine.devices, c.engine.transport, c.engine.microphone,
                                    c.engine.taps, c.config, c.library, c.announcer, c.log, c.deck,
                                    c.soundboard, c.seam, c.window, c.headphones,
                                    c.config.path.parent_path() / "durations.json"}) {
        // With the clock as receiver, the connection ends when the clock is destroyed.
        QObject::connect(&c.state, &EngineState::ticked, &_clock, [this] { _clock.tick(); });
        // A window without a status bar of this kind gets no strip, and the clock still runs.
        if (auto* window = qobject_cast<QMainWindow*>(&c.window)) {
            window->statusBar()->addPermanentWidget(new ClockStrip(_clock, window->statusBar()));
        }
    }

    QObject& controller() override { return _clock; }
    void bind(CommandRegistry& commands) override { _clock.bind(commands); }
    std::optional<SettingsPage> settings_page() override {
        return SettingsPage{&make_clock_tab, {}};
    }
    void start() override { _clock.start(); }
    void stop() override { _clock.stop(); }

  private:
    StudioClock _clock;
};

}  // namespace

std::unique_ptr<Capability> make_clock(CapabilityContext& context) {
    return std::make_unique<ClockModule>(context);
}

}  // namespace quorvel
