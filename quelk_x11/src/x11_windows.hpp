#pragma once
// What the backend needs to know about a top-level window: its client (below a window manager's
// frame), whether this process made it, whether it is a panel, and its class.

#include <string>

#include "quelk_sys/geometry.hpp"
#include "x11_checked.hpp"
#include "x11_xlib.hpp"

namespace quelk::x11 {

struct TopLevel {
  Window window = 0;  // the client window, 0 when the point is over the bare root window
  Window frame = 0;   // the root's child that holds it (the window manager's frame, or itself)
  bool own_process = false;
  bool dock = false;
  std::string window_class;
};

class WindowFacts {
 public:
  explicit WindowFacts(Display* d);
  // `child` is a child of the root window, as XQueryPointer or XTranslateCoordinates give it.
  TopLevel top_level(Window child) const;
  // The root's child under a point of the screen, 0 when there is none.
  Window child_at(Point p) const;
  // True when the window, or the client below it, carries this process's _NET_WM_PID.
  bool own_process(Window w) const;

 private:
  // Each notes its X errors (a window that is gone by the time it is asked about) in `errors`.
  Window client_of(Window w, FirstError& errors) const;
  long pid_of(Window w, FirstError& errors) const;
  bool is_dock(Window w, FirstError& errors) const;
  std::string class_of(Window w, FirstError& errors) const;

  Display* d_;
  xcb_connection_t* c_;
  Atom wm_state_, net_wm_pid_, net_wm_window_type_, net_wm_window_type_dock_;
};

}  // namespace quelk::x11
