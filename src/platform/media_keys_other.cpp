// Media keys come over the desktop's media-player bus here, not as hot keys.
#include "platform/media_keys.h"

namespace quorvel::platform {

struct MediaKeyHook::State {};

MediaKeyHook::MediaKeyHook(std::function<void(MediaKey)>) {}
MediaKeyHook::~MediaKeyHook() = default;

bool MediaKeyHook::active() const {
    return false;
}

}  // namespace quorvel::platform
