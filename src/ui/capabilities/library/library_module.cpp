// The library at a station's size: tags, folders, the rescan and playlists.
#include "core/config.h"
#include "ui/capabilities/capability.h"
#include "ui/capabilities/library/library_tools.h"

namespace quorvel {

namespace {

class LibraryModule final : public Capability {
  public:
    // Puts the tags into the shared context as a plain pointer, which does not keep them alive:
    // whoever uses it depends on this module still existing. The tags are kept beside the
    // configuration file, so a configuration at data/settings.json gives data/tags.json.
    explicit LibraryModule(CapabilityContext& c)
        : _tools(LibraryTools::Parts{c.config, c.library, c.tracks, c.announcer, c.log, c.seam,
                                     c.window, c.config.path.parent_path() / "tags.json"}) {
        c.tags = &_tools.tags();
    }

    QObject& controller() override { return _tools; }
    void bind(CommandRegistry& commands) override { _tools.bind(commands); }
    void start() override { _tools.start(); }
    void stop() override { _tools.stop(); }

  private:
    LibraryTools _tools;
};

}  // namespace

std::unique_ptr<Capability> make_library(CapabilityContext& context) {
    return std::make_unique<LibraryModule>(context);
}

}  // namespace quorvel
