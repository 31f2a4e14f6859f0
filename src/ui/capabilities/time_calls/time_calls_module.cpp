// Time calls: the time left spoken in the headphones, counted down to the intro and the end.
#include "core/media_library.h"
#include "ui/capabilities/capability.h"
#include "ui/capabilities/time_calls/time_calls.h"
#include "ui/engine_state.h"

namespace quorvel {

std::unique_ptr<SettingsTab> make_time_calls_tab();

namespace {

class TimeCallsModule final : public Capability {
  public:
    explicit TimeCallsModule(CapabilityContext& c)
        : _calls(c.engine.devices, c.engine.transport, c.engine.microphone, c.engine.time_calls,
                 c.config, c.announcer, make_speech_synth(), [&library = c.library] {
                     // A track in either queue counts, so the answer is false just when both are
                     // empty. The library is held by reference and has to outlive the calls.
                     return !library.queue().empty() || !library.next_queue().empty();
                 }) {
        // _calls is the context object, so Qt drops the connection when it is destroyed and the
        // captured `this` is not used after that.
        QObject::connect(&c.state, &EngineState::ticked, &_calls, [this] { _calls.poll(); });
        // The context gets a plain pointer to a member, which is valid only as long as this module
        // lives.
        c.headphones = &_calls;
    }

    QObject& controller() override { return _calls; }
    void bind(CommandRegistry& commands) override { _calls.bind(commands); }
    std::optional<SettingsPage> settings_page() override {
        return SettingsPage{&make_time_calls_tab, {}};
    }

  private:
    TimeCalls _calls;
};

}  // namespace

std::unique_ptr<Capability> make_time_calls(CapabilityContext& context) {
    return std::make_unique<TimeCallsModule>(context);
}

}  // namespace quorvel
