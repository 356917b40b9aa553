#include "quelk_x11/input.hpp"

#include <algorithm>
#include <atomic>

#include "x11_windows.hpp"
#include "x11_xlib.hpp"

namespace quelk::x11 {

namespace {
std::atomic<std::int64_t> g_last_own_input{0};
}

std::chrono::steady_clock::time_point last_own_input() {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(g_last_own_input.load()));
}

unsigned x_button(MouseButton button) {
  switch (button) {
    case MouseButton::Left:
      return 1;
    case MouseButton::Middle:
      return 2;
    case MouseButton::Right:
      return 3;
  }
  return 1;
}

unsigned physical_button(const std::vector<unsigned char>& map, unsigned logical) {
  // Prefer the identity: with an untouched map the button is itself.
  if (logical >= 1 && logical <= map.size() && map[logical - 1] == logical) return logical;
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (map[i] == logical) return static_cast<unsigned>(i + 1);
  }
  return logical;
}

Result<std::shared_ptr<XInput>, DisplayError> XInput::open() {
  auto conn = Connection::open();
  if (!conn) return err(conn.error());
  int ev = 0, er = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(conn->get(), &ev, &er, &major, &minor)) {
    return err(DisplayError{DisplayError::Reason::MissingExtension, "XTEST"});
  }
  auto in = std::make_shared<XInput>();
  in->conn_ = std::move(conn).value();
  return in;
}

std::shared_ptr<XInput> XInput::open_or_refusing() {
  auto in = open();
  return in ? std::move(in).value() : std::make_shared<XInput>();
}

Status<InputError> XInput::send(const std::optional<Point>& at, MouseButton button, int clicks, Edge edge) {
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  if (!d) return err(InputError{InputError::Reason::NoScreen, 0});
  if (DisplayWidth(d, DefaultScreen(d)) <= 0 || DisplayHeight(d, DefaultScreen(d)) <= 0) {
    return err(InputError{InputError::Reason::NoScreen, 0});
  }
  // Read at every click so that a left-handed mapping set meanwhile still presses the logical button.
  unsigned char raw[256];
  int n = XGetPointerMapping(d, raw, sizeof raw);
  std::vector<unsigned char> map(raw, raw + (n > 0 ? n : 0));
  unsigned phys = physical_button(map, x_button(button));
  bool ok = !at || XTestFakeMotionEvent(d, DefaultScreen(d), at->x, at->y, CurrentTime) != 0;
  for (int i = 0; ok && i < clicks; ++i) {
    if (edge != Edge::Up) ok = XTestFakeButtonEvent(d, phys, True, CurrentTime) != 0;
    if (ok && edge != Edge::Down) ok = XTestFakeButtonEvent(d, phys, False, CurrentTime) != 0;
  }
  g_last_own_input.store(std::chrono::steady_clock::now().time_since_epoch().count());
  // One flush: the whole batch reaches the server in one write, so no other input comes between.
  if (!ok || XFlush(d) == 0) return err(InputError{InputError::Reason::Refused, 0});
  return ok_unit();
}

Status<InputError> XInput::click(const ClickRequest& r) {
  return send(r.at, r.button, r.double_click ? 2 : 1, Edge::Both);
}

Status<InputError> XInput::move_to(Point p) { return send(p, MouseButton::Left, 0, Edge::Both); }
Status<InputError> XInput::press(MouseButton button, Point p) { return send(p, button, 1, Edge::Down); }
Status<InputError> XInput::release(MouseButton button, Point p) { return send(p, button, 1, Edge::Up); }

Point XInput::cursor_position() const {
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  if (!d) return {};
  Window root_ret = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) return {};
  return {rx, ry};
}

ModifierKeys XInput::modifiers_down() const {
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  if (!d) return {};
  char keys[32] = {};
  XQueryKeymap(d, keys);
  auto down = [&](KeySym sym) {
    KeyCode code = XKeysymToKeycode(d, sym);
    return code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0;
  };
  return {down(XK_Control_L) || down(XK_Control_R), down(XK_Alt_L) || down(XK_Alt_R),
          down(XK_Shift_L) || down(XK_Shift_R)};
}

Rect XInput::virtual_screen() const {
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  if (!d) return {};
  return {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

std::vector<Rect> XInput::monitors() const {
  std::lock_guard lock(mutex_);
  if (!conn_) return {};
  return monitor_rects(conn_.get());
}

bool XInput::on_a_screen(Point p) const {
  auto all = monitors();
  return std::any_of(all.begin(), all.end(), [&](const Rect& r) { return r.contains(p); });
}

bool XInput::is_own_window_at(std::span<const WindowId> own, Point p) const {
  std::lock_guard lock(mutex_);
  if (!conn_) return false;
  WindowFacts facts(conn_.get());
  TopLevel top = facts.top_level(facts.child_at(p));
  if (top.window == 0) return false;
  return top.own_process || std::find(own.begin(), own.end(), WindowId{top.window}) != own.end() ||
         std::find(own.begin(), own.end(), WindowId{top.frame}) != own.end();
}

}  // namespace quelk::x11
