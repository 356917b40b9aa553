#pragma once
// What the window guard needs of the toolkit on systems where the toolkit, not the guard, receives the
// windows' events (X11): the toolkit's native events and window-state changes are handed to the
// system's window operations. Where the guard sits in the windows' own procedures (Win32) these do
// nothing.

#include <cstdint>

#include "quelk_sys/window_ops.hpp"

namespace pelorin {

// Waits until the window system has made every window that the toolkit asked for, so that other
// connections to it find them.
void sync_with_window_system();

// True when the guard swallows this native event of the toolkit (an xcb_generic_event_t on X11).
bool guard_drops_native_event(quelk::WindowOps* ops, const void* event);

// Tells the guard of a window whether it is minimised now.
void guard_note_minimised(quelk::WindowOps* ops, std::uint64_t window, bool minimised);

}  // namespace pelorin
