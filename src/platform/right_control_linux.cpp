#include <QKeyEvent>

#include "right_control.h"

namespace quorvel::platform {

namespace {

// X keysyms, the same under Wayland's xkb.
constexpr quint32 KEYSYM_CONTROL_L = 0xffe3;
constexpr quint32 KEYSYM_CONTROL_R = 0xffe4;

}  // namespace

bool is_right_control(const QKeyEvent& event) {
    const quint32 symbol = event.nativeVirtualKey();
    if (symbol == KEYSYM_CONTROL_R) return true;
    if (symbol == KEYSYM_CONTROL_L) return false;
    // No symbol (a synthesised event, a platform that reports none): the right key, so that
    // stopping every sound effect never fails for want of information.
    return symbol == 0;
}

}  // namespace quorvel::platform
