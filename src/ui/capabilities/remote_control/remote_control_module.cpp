// Remote control: OSC from this computer or the network, and the media keys.
#include "core/config.h"
#include "ui/capabilities/capability.h"
#include "ui/capabilities/remote_control/remote_control.h"
#include "ui/controllers/secret_store.h"
#include "ui/engine_state.h"

namespace quorvel {

// `pairing_code` tells the OSC pairing code the tab shows (empty: none made yet).
std::unique_ptr<SettingsTab> make_remote_control_tab(std::function<std::string()> pairing_code);

namespace {

class RemoteControlModule final : public Capability {
  public:
    explicit RemoteControlModule(CapabilityContext& c)
        // Like the stream password: the credential store, else a user-only file.
        : _pairing(c.config.path.parent_path() / "osc_pairing_code", SecretStore::store_runs(),
                   nullptr, QStringLiteral("osc_pairing_code")),
          _remote(c.commands, c.config, c.engine.mixer, c.deck, c.announcer, c.log, c.raise_window,
                  _pairing, nullptr) {
        QObject::connect(&c.state, &EngineState::ticked, &_remote,
                         [this](const EngineTick& tick) { _remote.tick(tick.number); });
    }

    QObject& controller() override { return _remote; }
    // Its commands are the table's own: OSC and the media keys run rows, they add none.
    void bind(CommandRegistry&) override {}
    std::optional<SettingsPage> settings_page() override {
        return SettingsPage{
            [this] { return make_remote_control_tab([this] { return _remote.pairing_code(); }); },
            [this] { _remote.apply(); }};
    }
    void start() override { _remote.apply(); }

  private:
    SecretStore _pairing;
    RemoteControl _remote;
};

}  // namespace

std::unique_ptr<Capability> make_remote_control(CapabilityContext& context) {
    return std::make_unique<RemoteControlModule>(context);
}

}  // namespace quorvel
