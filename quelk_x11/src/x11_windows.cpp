#include "x11_windows.hpp"

#include <unistd.h>

#include <deque>
#include <utility>

#include "quelk_x11/x11_display.hpp"

namespace quelk::x11 {

WindowFacts::WindowFacts(Display* d)
    : d_(d),
      wm_state_(XInternAtom(d, "WM_STATE", False)),
      net_wm_pid_(XInternAtom(d, "_NET_WM_PID", False)),
      net_wm_window_type_(XInternAtom(d, "_NET_WM_WINDOW_TYPE", False)),
      net_wm_window_type_dock_(XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False)) {}

bool WindowFacts::has_property(Window w, Atom a) const {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  int r = XGetWindowProperty(d_, w, a, 0, 0, False, AnyPropertyType, &type, &format, &n, &after, &data);
  if (data) XFree(data);
  return r == Success && type != 0;
}

long WindowFacts::pid_of(Window w) const {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(d_, w, net_wm_pid_, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
          Success &&
      data && format == 32 && n == 1) {
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  }
  if (data) XFree(data);
  return pid;
}

bool WindowFacts::is_dock(Window w) const {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  bool dock = false;
  if (XGetWindowProperty(d_, w, net_wm_window_type_, 0, 16, False, XA_ATOM, &type, &format, &n, &after, &data) ==
          Success &&
      data && format == 32) {
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < n; ++i) dock = dock || atoms[i] == net_wm_window_type_dock_;
  }
  if (data) XFree(data);
  return dock;
}

std::string WindowFacts::class_of(Window w) const {
  XClassHint hint{};
  std::string out;
  if (XGetClassHint(d_, w, &hint)) {
    if (hint.res_class) out = hint.res_class;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (out.size() > 63) out.resize(63);
  return out;
}

Window WindowFacts::client_of(Window w) const {
  // Under a window manager the root's child is the frame; the client is the window below it that
  // carries WM_STATE. Without one the child is the client itself.
  if (has_property(w, wm_state_)) return w;
  std::deque<std::pair<Window, int>> queue{{w, 0}};
  while (!queue.empty()) {
    auto [cur, depth] = queue.front();
    queue.pop_front();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d_, cur, &root, &parent, &children, &n)) continue;
    for (unsigned i = 0; i < n; ++i) {
      if (has_property(children[i], wm_state_)) {
        Window found = children[i];
        XFree(children);
        return found;
      }
      if (depth < 3) queue.push_back({children[i], depth + 1});
    }
    if (children) XFree(children);
  }
  return w;
}

TopLevel WindowFacts::top_level(Window child) const {
  TopLevel t;
  if (child == 0) return t;
  ErrorTrap trap(d_);  // the window may be gone by the time it is asked about
  Window client = client_of(child);
  t.window = client;
  t.frame = child;
  long pid = pid_of(client);
  if (pid < 0 && client != child) pid = pid_of(child);
  t.own_process = pid == static_cast<long>(getpid());
  t.dock = is_dock(client) || (client != child && is_dock(child));
  t.window_class = class_of(client);
  if (trap.sync() != 0) return TopLevel{};
  return t;
}

bool WindowFacts::own_process(Window w) const {
  ErrorTrap trap(d_);
  long pid = pid_of(w);
  if (pid < 0) {
    Window client = client_of(w);
    if (client != w) pid = pid_of(client);
  }
  return trap.sync() == 0 && pid == static_cast<long>(getpid());
}

Window WindowFacts::child_at(Point p) const {
  Window root = DefaultRootWindow(d_), child = 0;
  int x = 0, y = 0;
  if (!XTranslateCoordinates(d_, root, root, p.x, p.y, &x, &y, &child)) return 0;
  return child;
}

}  // namespace quelk::x11
