#include "quelk_x11/input.hpp"

#include "x11_xlib.hpp"

namespace quelk::x11 {

std::string InputError::text() const {
  switch (reason) {
    case Reason::NoDisplay:
      return "the mouse could not be driven: " + detail;
    case Reason::NoXTest:
      return "the mouse could not be driven: the X server lacks the XTEST extension";
    case Reason::Refused:
      return "the X server refused the synthetic input" + (detail.empty() ? std::string() : ": " + detail);
  }
  return "the mouse could not be driven";
}

unsigned x_button(PointerButton button) {
  switch (button) {
    case PointerButton::Left:
      return 1;
    case PointerButton::Middle:
      return 2;
    case PointerButton::Right:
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

Result<XInput, InputError> XInput::open() {
  auto conn = Connection::open();
  if (!conn) return err(InputError{InputError::Reason::NoDisplay, conn.error().text()});
  int ev = 0, er = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(conn->get(), &ev, &er, &major, &minor)) {
    return err(InputError{InputError::Reason::NoXTest, {}});
  }
  XInput in;
  in.conn_ = std::move(conn).value();
  return in;
}

Result<Unit, InputError> XInput::send(Point at, PointerButton button, int clicks, Edge edge) {
  Display* d = conn_.get();
  // Read at every click so that a left-handed mapping set meanwhile still presses the logical button.
  unsigned char raw[256];
  int n = XGetPointerMapping(d, raw, sizeof raw);
  std::vector<unsigned char> map(raw, raw + (n > 0 ? n : 0));
  unsigned phys = physical_button(map, x_button(button));
  bool ok = XTestFakeMotionEvent(d, DefaultScreen(d), at.x, at.y, CurrentTime) != 0;
  for (int i = 0; ok && i < clicks; ++i) {
    if (edge != Edge::Up) ok = XTestFakeButtonEvent(d, phys, True, CurrentTime) != 0;
    if (ok && edge != Edge::Down) ok = XTestFakeButtonEvent(d, phys, False, CurrentTime) != 0;
  }
  if (!ok) return err(InputError{InputError::Reason::Refused, "XTest did not take the event"});
  XFlush(d);
  return ok_unit();
}

Result<Unit, InputError> XInput::click(Point at, PointerButton button, int clicks) {
  return send(at, button, clicks < 1 ? 1 : clicks, Edge::Both);
}

Result<Unit, InputError> XInput::move_to(Point at) { return send(at, PointerButton::Left, 0, Edge::Both); }
Result<Unit, InputError> XInput::press(Point at, PointerButton button) { return send(at, button, 1, Edge::Down); }
Result<Unit, InputError> XInput::release(Point at, PointerButton button) {
  return send(at, button, 1, Edge::Up);
}

Point XInput::cursor_position() const {
  Display* d = conn_.get();
  Window root_ret = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) return {};
  return {rx, ry};
}

Rect XInput::virtual_screen() const {
  Display* d = conn_.get();
  return {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

std::vector<Rect> XInput::monitors() const {
  Display* d = conn_.get();
  std::vector<Rect> out;
  int ev = 0, er = 0;
  if (XRRQueryExtension(d, &ev, &er)) {
    int major = 0, minor = 0;
    if (XRRQueryVersion(d, &major, &minor) && (major > 1 || (major == 1 && minor >= 5))) {
      int count = 0;
      XRRMonitorInfo* m = XRRGetMonitors(d, DefaultRootWindow(d), True, &count);
      for (int i = 0; m && i < count; ++i) out.push_back({m[i].x, m[i].y, m[i].width, m[i].height});
      if (m) XRRFreeMonitors(m);
    }
  }
  if (out.empty() && XineramaQueryExtension(d, &ev, &er) && XineramaIsActive(d)) {
    int count = 0;
    XineramaScreenInfo* s = XineramaQueryScreens(d, &count);
    for (int i = 0; s && i < count; ++i) out.push_back({s[i].x_org, s[i].y_org, s[i].width, s[i].height});
    if (s) XFree(s);
  }
  if (out.empty()) out.push_back(virtual_screen());
  return out;
}

bool XInput::is_on_screen(Point p) const {
  for (const Rect& r : monitors()) {
    if (r.contains(p)) return true;
  }
  return false;
}

}  // namespace quelk::x11
