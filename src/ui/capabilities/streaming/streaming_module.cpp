// Streaming: what the audience hears to an Icecast or SHOUTcast server, with the track titles.
#include "core/config.h"
#include "ui/capabilities/capability.h"
#include "ui/capabilities/streaming/streaming.h"
#include "ui/controllers/on_air_status.h"
#include "ui/controllers/secret_store.h"
#include "ui/engine_state.h"

namespace quorvel {

std::unique_ptr<SettingsTab> make_streaming_tab();

namespace {

class StreamingModule final : public Capability {
  public:
    explicit StreamingModule(CapabilityContext& c)
        // The password file in the data folder serves only where no credential store runs.
        : _password(c.config.path.parent_path() / "stream_password", SecretStore::store_runs()),
          _streaming(c.engine.devices, c.engine.transport, c.engine.taps, c.config, c.library,
                     c.announcer, c.log, c.seam, c.window, _password) {
        QObject::connect(&c.state, &EngineState::ticked, &_streaming,
                         [this] { _streaming.poll(); });
    }

    QObject& controller() override { return _streaming; }
    void bind(CommandRegistry& commands) override { _streaming.bind(commands); }
    std::optional<SettingsPage> settings_page() override {
        return SettingsPage{&make_streaming_tab, {}};
    }
    // Each sending thread gets its own deadline.
    void stop() override {
        if (_streaming.active()) _streaming.end_stream();
    }
    void on_air(OnAirFacts& facts) const override {
        facts.streaming = _streaming.active();
        facts.stream_connected = _streaming.connected();
    }
    std::optional<QString> keeps_on_air() const override {
        if (!_streaming.active()) return std::nullopt;
        return QStringLiteral("the stream is live");
    }

  private:
    SecretStore _password;
    Streaming _streaming;
};

}  // namespace

std::unique_ptr<Capability> make_streaming(CapabilityContext& context) {
    return std::make_unique<StreamingModule>(context);
}

}  // namespace quorvel
