#include "quelk_x11/x11_window_ops.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "quelk_x11/x11_input.hpp"
#include "x11_windows.hpp"
#include "x11_xlib.hpp"

namespace quelk::x11 {

namespace {

class ArgbIcons final : public WindowIcons {
 public:
  std::vector<unsigned long> cardinals;  // width, height, then ARGB pixels, as _NET_WM_ICON holds them
};

// The first `most` items of a window's property of 32-bit items (CARDINAL, ATOM); none when the window
// has no such property or holds it in another type or format. The caller traps the errors.
std::vector<unsigned long> property_items(Display* d, Window w, Atom property, Atom type, long most) {
  Atom actual = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(d, w, property, 0, most, False, type, &actual, &format, &n, &after, &data) == Success &&
      data && format == 32) {
    // Xlib hands 32-bit items over as longs.
    const auto* longs = reinterpret_cast<unsigned long*>(data);
    items.assign(longs, longs + n);
  }
  if (data) XFree(data);
  return items;
}

// The desktop's work area (_NET_WORKAREA of the first desktop); none without a window manager that
// tells it. The caller traps the errors.
std::optional<Rect> desktop_work_area(Display* d) {
  const auto a = property_items(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), XA_CARDINAL, 4);
  if (a.size() < 4) return std::nullopt;
  return Rect{static_cast<std::int32_t>(a[0]), static_cast<std::int32_t>(a[1]), static_cast<std::int32_t>(a[2]),
              static_cast<std::int32_t>(a[3])};
}

// The frame extents that the window manager gives the window (_NET_FRAME_EXTENTS); false when it gave
// none. The caller traps the errors.
bool frame_extents(Display* d, Window w, long (&extents)[4]) {
  const auto items = property_items(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 4);
  if (items.size() != 4) return false;
  for (std::size_t i = 0; i < 4; ++i) extents[i] = static_cast<long>(items[i]);
  return true;
}

// A window manager frames a window only once it is mapped, but one that offers
// _NET_REQUEST_FRAME_EXTENTS tells the frame it will give beforehand. True when it was asked.
bool asks_for_frame_extents(Display* d, Window w) {
  const Atom request = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  bool offered = false;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_SUPPORTED", False), 0, 1024, False, XA_ATOM,
                         &type, &format, &n, &after, &data) == Success &&
      data && format == 32) {
    const auto* atoms = reinterpret_cast<Atom*>(data);
    offered = std::find(atoms, atoms + n, request) != atoms + n;
  }
  if (data) XFree(data);
  if (!offered) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = request;
  ev.xclient.format = 32;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XSync(d, False);
  return true;
}

}  // namespace

class XGuard final : public WindowGuard {
 public:
  XGuard(std::shared_ptr<XWindowOps> ops, WindowId window) : ops_(std::move(ops)), window_(window) {}
  ~XGuard() override { ops_->unguard(window_); }
  WindowId window() const override { return window_; }

 private:
  std::shared_ptr<XWindowOps> ops_;
  WindowId window_;
};

Result<std::shared_ptr<XWindowOps>, DisplayError> XWindowOps::open() {
  auto conn = Connection::open();
  if (!conn) return err(conn.error());
  auto ops = std::make_shared<XWindowOps>();
  ops->conn_ = std::move(conn).value();
  int opcode = -1;
  if (has_xinput2(ops->conn_.get(), &opcode)) {
    ops->xtest_id_ = xtest_pointer_id(ops->conn_.get());
    ops->xi_opcode_ = opcode;
  }
  return ops;
}

std::shared_ptr<XWindowOps> XWindowOps::open_or_inert() {
  auto ops = open();
  return ops ? std::move(ops).value() : std::make_shared<XWindowOps>();
}

bool XWindowOps::is_own_process_window(WindowId window) const {
  std::lock_guard lock(mutex_);
  if (window == 0 || !conn_) return false;
  WindowFacts facts(conn_.get());
  return facts.own_process(static_cast<Window>(window));
}

Result<std::unique_ptr<WindowGuard>, GuardError> XWindowOps::guard(WindowId window, std::function<void()> on_restore) {
  if (!is_own_process_window(window)) return err(GuardError{GuardError::Reason::NotOurs});
  std::lock_guard lock(mutex_);
  guarded_[window] = Guarded{std::move(on_restore), false};
  return std::unique_ptr<WindowGuard>(std::make_unique<XGuard>(shared_from_this(), window));
}

void XWindowOps::unguard(WindowId window) {
  std::lock_guard lock(mutex_);
  guarded_.erase(window);
}

bool XWindowOps::should_drop_button(WindowId window, int sourceid, std::chrono::steady_clock::time_point now) const {
  std::lock_guard lock(mutex_);
  if (xtest_id_ < 0 || sourceid != xtest_id_ || !guarded_.count(window)) return false;
  return now - last_own_input() <= kOwnInputWindow;
}

bool XWindowOps::should_drop_event(const void* xcb_event, std::chrono::steady_clock::time_point now) const {
  // An XInput2 device event as XCB hands it over: the generic event head (type 35, the extension's
  // opcode, the event type at byte 8), the event window at byte 24, then XCB's own 4-byte full
  // sequence at byte 32, which moves the source device from byte 52 of the wire to byte 56.
  constexpr std::uint8_t kGenericEvent = 35;
  constexpr std::uint16_t kButtonPress = 4, kButtonRelease = 5;
  if (!xcb_event || xi_opcode_ < 0) return false;
  const auto* bytes = static_cast<const std::uint8_t*>(xcb_event);
  if ((bytes[0] & 0x7f) != kGenericEvent || bytes[1] != static_cast<std::uint8_t>(xi_opcode_)) return false;
  std::uint16_t type = 0, source = 0;
  std::uint32_t window = 0;
  std::memcpy(&type, bytes + 8, sizeof type);
  if (type != kButtonPress && type != kButtonRelease) return false;
  std::memcpy(&window, bytes + 24, sizeof window);
  std::memcpy(&source, bytes + 56, sizeof source);
  return should_drop_button(WindowId{window}, source, now);
}

void XWindowOps::note_minimised(WindowId window, bool minimised) {
  std::function<void()> restore;
  {
    std::lock_guard lock(mutex_);
    auto it = guarded_.find(window);
    if (it == guarded_.end()) return;
    if (it->second.minimised && !minimised) restore = it->second.on_restore;
    it->second.minimised = minimised;
  }
  if (restore) restore();  // outside the lock: the callback may ask this object again
}

bool XWindowOps::wm_state_has(WindowId window, const char* state) const {
  Display* d = conn_.get();
  ErrorTrap trap(d);
  Atom wanted = XInternAtom(d, state, False);
  const std::vector<Atom> atoms =
      property_items(d, static_cast<Window>(window), XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 64);
  const bool found = std::find(atoms.begin(), atoms.end(), wanted) != atoms.end();
  return found && trap.sync() == 0;
}

void XWindowOps::send_wm_state(WindowId window, bool add, const char* state) {
  Display* d = conn_.get();
  Window w = static_cast<Window>(window);
  Atom net_state = XInternAtom(d, "_NET_WM_STATE", False);
  Atom wanted = XInternAtom(d, state, False);
  ErrorTrap trap(d);
  XWindowAttributes wa{};
  XGetWindowAttributes(d, w, &wa);
  if (wa.map_state == IsUnmapped) {
    // An unmapped window's state is its own property, which the window manager reads when it maps it.
    std::vector<Atom> atoms = property_items(d, w, net_state, XA_ATOM, 64);
    atoms.erase(std::remove(atoms.begin(), atoms.end(), wanted), atoms.end());
    if (add) atoms.push_back(wanted);
    XChangeProperty(d, w, net_state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(atoms.data()),
                    static_cast<int>(atoms.size()));
  } else {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = net_state;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = add ? 1 : 0;
    ev.xclient.data.l[1] = static_cast<long>(wanted);
    ev.xclient.data.l[3] = 1;  // an application's request
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  }
  trap.sync();
}

void XWindowOps::bring_to_front(WindowId window) {
  if (window == 0 || !conn_) return;
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  Window w = static_cast<Window>(window);
  ErrorTrap trap(d);
  XMapRaised(d, w);  // also undoes a minimise
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 1;  // an application's request
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  trap.sync();
}

void XWindowOps::place_after(WindowId window, ZPlace place) {
  if (window == 0 || !conn_) return;
  std::lock_guard lock(mutex_);
  switch (place.kind) {
    case ZPlace::Kind::Topmost:
      send_wm_state(window, true, "_NET_WM_STATE_ABOVE");
      break;
    case ZPlace::Kind::NotTopmost:
      send_wm_state(window, false, "_NET_WM_STATE_ABOVE");
      break;
    case ZPlace::Kind::After: {
      Display* d = conn_.get();
      ErrorTrap trap(d);
      XWindowChanges changes{};
      changes.sibling = static_cast<Window>(place.after);
      changes.stack_mode = Below;
      XReconfigureWMWindow(d, static_cast<Window>(window), DefaultScreen(d), CWSibling | CWStackMode, &changes);
      trap.sync();
      break;
    }
  }
}

bool XWindowOps::is_topmost(WindowId window) const {
  if (window == 0 || !conn_) return false;
  std::lock_guard lock(mutex_);
  return wm_state_has(window, "_NET_WM_STATE_ABOVE");
}

std::optional<WindowGeometry> XWindowOps::window_geometry(WindowId window) const {
  if (!is_own_process_window(window)) return std::nullopt;
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  Window w = static_cast<Window>(window);
  ErrorTrap trap(d);
  XWindowAttributes wa{};
  Window child = 0;
  int x = 0, y = 0;
  if (!XGetWindowAttributes(d, w, &wa) || !XTranslateCoordinates(d, w, wa.root, 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  long extents[4] = {0, 0, 0, 0};  // left, right, top, bottom of the window manager's frame
  if (!frame_extents(d, w, extents) && wa.map_state == IsUnmapped && asks_for_frame_extents(d, w)) {
    // The window manager sets them on the window in answer; it is a client of its own, so the answer
    // takes a moment. Without it the frame counts as none, as it did before the window manager framed it.
    for (int i = 0; i < 50 && !frame_extents(d, w, extents); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (trap.sync() != 0) return std::nullopt;
  WindowGeometry g;
  g.frame_width = static_cast<std::int32_t>(extents[0] + extents[1]);
  g.frame_height = static_cast<std::int32_t>(extents[2] + extents[3]);
  g.outer = {static_cast<std::int32_t>(x - extents[0]), static_cast<std::int32_t>(y - extents[2]),
             wa.width + g.frame_width, wa.height + g.frame_height};
  g.work_area = desktop_work_area(d).value_or(Rect{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))});
  // The toolkit draws its menu bars inside the client area.
  g.menu_height = 0;
  if (g.frame_width < 0 || g.frame_height < 0) return std::nullopt;
  return g;
}

std::optional<Rect> XWindowOps::work_area_at(Point point) const {
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  if (!d) return std::nullopt;
  const std::vector<Rect> monitors = monitor_rects(d);
  const auto holder = std::find_if(monitors.begin(), monitors.end(), [&](const Rect& m) { return m.contains(point); });
  if (holder == monitors.end()) return std::nullopt;
  const Rect& m = *holder;
  // The desktop's work area spans every monitor; what of it lies on this monitor is this monitor's.
  ErrorTrap trap(d);
  std::optional<Rect> desktop = desktop_work_area(d);
  if (trap.sync() != 0 || !desktop) return m;
  const std::int64_t left = std::max(m.x, desktop->x), top = std::max(m.y, desktop->y);
  const std::int64_t right = std::min(std::int64_t{m.x} + m.width, std::int64_t{desktop->x} + desktop->width);
  const std::int64_t bottom = std::min(std::int64_t{m.y} + m.height, std::int64_t{desktop->y} + desktop->height);
  if (right <= left || bottom <= top) return m;
  return Rect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right - left),
              static_cast<std::int32_t>(bottom - top)};
}

bool XWindowOps::set_box_owner(WindowId box, WindowId owner) {
  if (box == 0 || owner == 0 || !conn_) return false;
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  ErrorTrap trap(d);
  XSetTransientForHint(d, static_cast<Window>(box), static_cast<Window>(owner));
  Window now = 0;
  bool ok = XGetTransientForHint(d, static_cast<Window>(box), &now) && now == static_cast<Window>(owner);
  return trap.sync() == 0 && ok;
}

Rect XWindowOps::virtual_screen() const {
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  if (!d) return {};
  return {0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

Result<std::shared_ptr<WindowIcons>, WindowIconError> XWindowOps::make_window_icons(const RgbaImage& p) {
  if (p.width < 1 || p.height < 1 || p.width > 256 || p.height > 256 ||
      p.rgba.size() != static_cast<std::size_t>(p.width) * p.height * 4) {
    return err(WindowIconError{WindowIconError::Reason::BadPicture, 0});
  }
  auto icons = std::make_shared<ArgbIcons>();
  icons->cardinals.reserve(2 + p.width * p.height);
  icons->cardinals.push_back(p.width);
  icons->cardinals.push_back(p.height);
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    icons->cardinals.push_back((static_cast<unsigned long>(p.rgba[i + 3]) << 24) |
                               (static_cast<unsigned long>(p.rgba[i]) << 16) |
                               (static_cast<unsigned long>(p.rgba[i + 1]) << 8) | p.rgba[i + 2]);
  }
  return std::shared_ptr<WindowIcons>(std::move(icons));
}

bool XWindowOps::set_window_icons(WindowId window, const WindowIcons& icons) {
  auto* argb = dynamic_cast<const ArgbIcons*>(&icons);
  if (!argb || !is_own_process_window(window)) return false;
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  ErrorTrap trap(d);
  XChangeProperty(d, static_cast<Window>(window), XInternAtom(d, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(argb->cardinals.data()),
                  static_cast<int>(argb->cardinals.size()));
  return trap.sync() == 0;
}

}  // namespace quelk::x11
