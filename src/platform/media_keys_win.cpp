// The media keys as system-wide hot keys: RegisterHotKey without a window posts WM_HOTKEY to the
// registering thread's queue, which Qt's event dispatcher passes to native event filters.
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <array>

#include "platform/media_keys.h"

namespace quorvel::platform {

namespace {

struct Binding {
    int id;
    UINT virtual_key;
    MediaKey key;
};

// Hot key ids of our own, from the range an application may use (0x0000 to 0xBFFF).
constexpr std::array<Binding, 3> BINDINGS = {{
    {0x5101, VK_MEDIA_PLAY_PAUSE, MediaKey::play_pause},
    {0x5102, VK_MEDIA_STOP, MediaKey::stop},
    {0x5103, VK_MEDIA_NEXT_TRACK, MediaKey::next},
}};

}  // namespace

struct MediaKeyHook::State : QAbstractNativeEventFilter {
    std::function<void(MediaKey)> pressed;
    std::array<bool, BINDINGS.size()> registered{};

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "windows_generic_MSG" && type != "windows_dispatcher_MSG") return false;
        const MSG* msg = static_cast<const MSG*>(message);
        if (msg->message != WM_HOTKEY || msg->hwnd != nullptr) return false;
        for (std::size_t i = 0; i < BINDINGS.size(); ++i) {
            if (registered[i] && static_cast<int>(msg->wParam) == BINDINGS[i].id) {
                pressed(BINDINGS[i].key);
                return true;
            }
        }
        return false;
    }
};

MediaKeyHook::MediaKeyHook(std::function<void(MediaKey)> pressed)
    : _state(std::make_unique<State>()) {
    _state->pressed = std::move(pressed);
    for (std::size_t i = 0; i < BINDINGS.size(); ++i) {
        // Fails when another program holds the key; the others are still taken.
        _state->registered[i] =
            RegisterHotKey(nullptr, BINDINGS[i].id, MOD_NOREPEAT, BINDINGS[i].virtual_key) != 0;
    }
    QCoreApplication::instance()->installNativeEventFilter(_state.get());
}

MediaKeyHook::~MediaKeyHook() {
    if (auto* app = QCoreApplication::instance()) app->removeNativeEventFilter(_state.get());
    for (std::size_t i = 0; i < BINDINGS.size(); ++i) {
        if (_state->registered[i]) UnregisterHotKey(nullptr, BINDINGS[i].id);
    }
}

bool MediaKeyHook::active() const {
    for (bool taken : _state->registered) {
        if (taken) return true;
    }
    return false;
}

}  // namespace quorvel::platform
