#pragma once
// Telling the right Control key from the left one. The right Control key stops every sound
// effect; the left one is the modifier of Ctrl+F and the other shortcuts and must not.
// UI thread only.
class QKeyEvent;

namespace quorvel::platform {

// For a press of the Control key itself: true when it is the right one. Windows asks the key's
// asynchronous state; X11 and Wayland tell the sides apart by the event's key symbol
// (Control_R or Control_L). Where the platform gives no symbol at all, a Control key counts as
// the right one, as a failed query does on Windows.
bool is_right_control(const QKeyEvent& event);

}  // namespace quorvel::platform
