/*
 * Passes the window guard's needs to the X11 window operations when built for Linux, and supplies
 * empty versions of the same three functions on other systems.
 */
#include "qt/window_guard_glue.hpp"

#include <QGuiApplication>

#if defined(__linux__)
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xlib.h>

#include "quelk_x11/x11_window_ops.hpp"
#endif

namespace pelorin {

#if defined(__linux__)

void sync_with_window_system() {
  // qGuiApp is null before the application exists, and nativeInterface gives null when Qt runs on
  // another platform than X11, such as Wayland; both cases skip the sync.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 && x11->display()) XSync(x11->display(), False);
}

bool guard_drops_native_event(quelk::WindowOps* ops, const void* event) {
  // Window operations of any other kind fail the cast, so they drop no event and record no state.
  auto* x = dynamic_cast<quelk::x11::XWindowOps*>(ops);
  return x && x->should_drop_event(event);
}

void guard_note_minimised(quelk::WindowOps* ops, std::uint64_t window, bool minimised) {
  if (auto* x = dynamic_cast<quelk::x11::XWindowOps*>(ops)) x->note_minimised(quelk::WindowId{window}, minimised);
}

#else

// These stubs keep one interface on every system, so callers need no platform checks of their own.
void sync_with_window_system() {}
bool guard_drops_native_event(quelk::WindowOps*, const void*) { return false; }
void guard_note_minimised(quelk::WindowOps*, std::uint64_t, bool) {}

#endif

}  // namespace pelorin
