// Automation: the hour clocks keep the queue filled, live assist or automatic.
#include <QString>

#include "core/activity_log.h"
#include "core/config.h"
#include "ui/capabilities/automation/station_automation.h"
#include "ui/capabilities/capability.h"
#include "ui/controllers/on_air_status.h"
#include "ui/engine_state.h"

namespace quorvel {

// Defined in automation_tab.cpp. The declaration has to match that definition, since
// settings_page() takes the function's address.
std::unique_ptr<SettingsTab> make_automation_tab();

namespace {

// Holds the StationAutomation by value and passes the program's lifecycle, commands and ticks on
// to it.
class AutomationModule final : public Capability {
  public:
    explicit AutomationModule(CapabilityContext& c)
        : _automation(StationAutomation::Parts{c.engine.transport, c.config, c.library, c.announcer,
                                               c.log, c.deck, c.soundboard, c.seam, c.window,
                                               c.show_log, c.tags,
                                               c.config.path.parent_path() / "automation.json"}) {
        // With the automation as context object, Qt drops this connection when it is destroyed.
        // The lambda keeps `this`, so the module must stay at one address, as it does behind
        // make_automation's unique_ptr.
        QObject::connect(
            &c.state, &EngineState::ticked, &_automation,
            [this](const EngineTick& tick) { _automation.tick(tick.status, tick.number); });
    }

    QObject& controller() override { return _automation; }
    void bind(CommandRegistry& commands) override { _automation.bind(commands); }
    std::optional<SettingsPage> settings_page() override {
        // Hands over the function itself, so no tab is built here.
        return SettingsPage{&make_automation_tab, {}};
    }
    void start() override { _automation.start(); }
    void stop() override { _automation.stop(); }
    void on_air(OnAirFacts& facts) const override {
        // In manual mode the field is left as the caller had it.
        if (_automation.mode() != AutomationMode::manual)
            facts.automation = QString::fromUtf8(automation_mode_text(_automation.mode()));
    }

  private:
    StationAutomation _automation;
};

}  // namespace

std::unique_ptr<Capability> make_automation(CapabilityContext& context) {
    return std::make_unique<AutomationModule>(context);
}

}  // namespace quorvel
