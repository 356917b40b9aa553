#include "x11_windows.hpp"

#include <unistd.h>

#include <deque>
#include <utility>

#include "quelk_x11/x11_display.hpp"

namespace quelk::x11 {

WindowFacts::WindowFacts(Display* d)
    : d_(d),
      c_(xcb_of(d)),
      wm_state_(XInternAtom(d, "WM_STATE", False)),
      net_wm_pid_(XInternAtom(d, "_NET_WM_PID", False)),
      net_wm_window_type_(XInternAtom(d, "_NET_WM_WINDOW_TYPE", False)),
      net_wm_window_type_dock_(XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False)) {}

long WindowFacts::pid_of(Window w, FirstError& errors) const {
  const auto pid = property32(c_, static_cast<xcb_window_t>(w), static_cast<xcb_atom_t>(net_wm_pid_),
                              XCB_ATOM_CARDINAL, 1, errors);
  return pid.size() == 1 ? static_cast<long>(pid[0]) : -1;
}

bool WindowFacts::is_dock(Window w, FirstError& errors) const {
  const auto types = property32(c_, static_cast<xcb_window_t>(w), static_cast<xcb_atom_t>(net_wm_window_type_),
                                XCB_ATOM_ATOM, 16, errors);
  for (const std::uint32_t t : types) {
    if (t == net_wm_window_type_dock_) return true;
  }
  return false;
}

std::string WindowFacts::class_of(Window w, FirstError& errors) const {
  // WM_CLASS holds the instance name and then the class, each ended by a NUL, as a STRING of format 8;
  // a window that writes it otherwise names no class.
  const std::string both =
      property8(c_, static_cast<xcb_window_t>(w), XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 2048, errors);
  const std::size_t end_of_name = both.find('\0');
  if (end_of_name == std::string::npos) return {};
  std::string out = both.substr(end_of_name + 1);
  out = out.substr(0, out.find('\0'));
  if (out.size() > 63) out.resize(63);
  return out;
}

Window WindowFacts::client_of(Window w, FirstError& errors) const {
  // Under a window manager the root's child is the frame; the client is the window below it that
  // carries WM_STATE. Without one the child is the client itself.
  const auto wm_state = static_cast<xcb_atom_t>(wm_state_);
  if (has_property(c_, static_cast<xcb_window_t>(w), wm_state, errors)) return w;
  std::deque<std::pair<xcb_window_t, int>> queue{{static_cast<xcb_window_t>(w), 0}};
  while (!queue.empty()) {
    auto [cur, depth] = queue.front();
    queue.pop_front();
    const auto tree = errors.reply(xcb_query_tree_reply, c_, xcb_query_tree(c_, cur));
    if (!tree) continue;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int n = xcb_query_tree_children_length(tree.get());
    for (int i = 0; i < n; ++i) {
      if (has_property(c_, children[i], wm_state, errors)) return children[i];
      if (depth < 3) queue.push_back({children[i], depth + 1});
    }
  }
  return w;
}

TopLevel WindowFacts::top_level(Window child) const {
  TopLevel t;
  if (child == 0) return t;
  FirstError errors;  // the window may be gone by the time it is asked about
  Window client = client_of(child, errors);
  t.window = client;
  t.frame = child;
  long pid = pid_of(client, errors);
  if (pid < 0 && client != child) pid = pid_of(child, errors);
  t.own_process = pid == static_cast<long>(getpid());
  t.dock = is_dock(client, errors) || (client != child && is_dock(child, errors));
  t.window_class = class_of(client, errors);
  if (errors.code() != 0) return TopLevel{};
  return t;
}

bool WindowFacts::own_process(Window w) const {
  FirstError errors;
  long pid = pid_of(w, errors);
  if (pid < 0) {
    Window client = client_of(w, errors);
    if (client != w) pid = pid_of(client, errors);
  }
  return errors.code() == 0 && pid == static_cast<long>(getpid());
}

Window WindowFacts::child_at(Point p) const {
  Window root = DefaultRootWindow(d_), child = 0;
  int x = 0, y = 0;
  if (!XTranslateCoordinates(d_, root, root, p.x, p.y, &x, &y, &child)) return 0;
  return child;
}

}  // namespace quelk::x11
