#include <windows.h>

#include <QKeyEvent>

#include "right_control.h"

namespace quorvel::platform {

bool is_right_control(const QKeyEvent&) {
    // The high bit says the right Control key is down at this moment.
    return (static_cast<unsigned short>(GetAsyncKeyState(VK_RCONTROL)) & 0x8000u) != 0;
}

}  // namespace quorvel::platform
