#include "quelk_x11/x11_input.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "x11_checked.hpp"
#include "x11_windows.hpp"
#include "x11_xlib.hpp"

#include <X11/Xlib-xcb.h>
#include <xcb/randr.h>
#include <xcb/xproto.h>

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
  in->wm_state_atom_ = XInternAtom(in->conn_.get(), "WM_STATE", False);
  in->wm_pid_atom_ = XInternAtom(in->conn_.get(), "_NET_WM_PID", False);
  int rr_major = 0, rr_minor = 0;
  if (XRRQueryExtension(in->conn_.get(), &ev, &er) && XRRQueryVersion(in->conn_.get(), &rr_major, &rr_minor) &&
      (rr_major > 1 || (rr_major == 1 && rr_minor >= 5))) {
    const auto* randr = xcb_get_extension_data(XGetXCBConnection(in->conn_.get()), &xcb_randr_id);
    in->monitors_ahead_ = randr && randr->present;
  }
  return in;
}

std::shared_ptr<XInput> XInput::open_or_refusing() {
  auto in = open();
  return in ? std::move(in).value() : std::make_shared<XInput>();
}

namespace {

// Sets what this connection hears of a window; the X error code, 0 when it was set.
int listen_to(Display* d, unsigned long window, std::uint32_t events) {
  xcb_connection_t* c = xcb_of(d);
  return first_error(c, {listen_for(c, static_cast<xcb_window_t>(window), events)});
}

}  // namespace

void XInput::forget_window(unsigned long gone) const {
  if (!known_) return;
  if (known_->child != gone) listen_to(conn_.get(), known_->child, XCB_EVENT_MASK_NO_EVENT);
  if (known_->client != known_->child && known_->client != gone) {
    listen_to(conn_.get(), known_->client, XCB_EVENT_MASK_NO_EVENT);
  }
  known_.reset();
}

void XInput::take_events() const {
  Display* d = conn_.get();
  // Reads only what has already arrived; never waits.
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    switch (event.type) {
      case MappingNotify:
        if (event.xmapping.request == MappingPointer) {
          pointer_map_known_ = false;
        } else {
          XRefreshKeyboardMapping(&event.xmapping);
        }
        break;
      // Only what the own-window answer rests on: the client's marks and the frame's children.
      case PropertyNotify:
        if (event.xproperty.atom == wm_state_atom_ || event.xproperty.atom == wm_pid_atom_) forget_window(0);
        break;
      case DestroyNotify:
        forget_window(event.xdestroywindow.window);
        break;
      case CreateNotify:
      case ReparentNotify:
        forget_window(0);
        break;
      default:
        break;
    }
  }
}

Status<InputError> XInput::send(const std::optional<Point>& at, MouseButton button, int clicks, Edge edge) {
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  if (!d) return err(InputError{InputError::Reason::NoScreen, 0});
  if (DisplayWidth(d, DefaultScreen(d)) <= 0 || DisplayHeight(d, DefaultScreen(d)) <= 0) {
    return err(InputError{InputError::Reason::NoScreen, 0});
  }
  // Looked at before every click so that a left-handed mapping set meanwhile still presses the
  // logical button; the server announces every new mapping to every client.
  take_events();
  if (!pointer_map_known_) {
    unsigned char raw[256];
    const int n = XGetPointerMapping(d, raw, sizeof raw);
    pointer_map_.assign(raw, raw + (n > 0 ? n : 0));
    pointer_map_known_ = true;
  }
  const unsigned phys = physical_button(pointer_map_, x_button(button));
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

// What one placement question answers: the point, and the root's child under it (0 over the bare
// root window).
struct PlaceAnswer {
  Point point;
  Window child = 0;
};

namespace {

// An answer asked ahead is taken only this soon after it was asked: the click runner asks at most a
// few milliseconds before its click, and anything older may tell of a pointer that has moved since.
constexpr auto kFreshAhead = std::chrono::milliseconds(30);

// One round trip gives both the pointer's place and the top-level window under it.
std::optional<PlaceAnswer> query_pointer(Display* d) {
  if (!d) return std::nullopt;
  Window root_ret = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  if (!XQueryPointer(d, DefaultRootWindow(d), &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
  return PlaceAnswer{{rx, ry}, child};
}

std::int16_t wire_coordinate(int v) {
  return static_cast<std::int16_t>(std::clamp<int>(v, INT16_MIN, INT16_MAX));
}

}  // namespace

void XInput::read_ahead(const std::optional<Point>& at) const {
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  if (!d) return;
  forget_ahead();  // these questions are fresher
  xcb_connection_t* c = XGetXCBConnection(d);
  const Window root = DefaultRootWindow(d);
  AskedAhead asked{at, 0, std::nullopt, std::chrono::steady_clock::now()};
  if (at) {
    asked.sequence = xcb_translate_coordinates(c, root, root, wire_coordinate(at->x), wire_coordinate(at->y)).sequence;
    if (monitors_ahead_) asked.monitors = xcb_randr_get_monitors(c, root, 1).sequence;
  } else {
    asked.sequence = xcb_query_pointer(c, root).sequence;
  }
  // Xlib hands over what it still buffers before these requests, so they follow every click sent.
  xcb_flush(c);
  ahead_ = asked;
}

void XInput::forget_ahead() const {
  if (!ahead_) return;
  xcb_connection_t* c = XGetXCBConnection(conn_.get());
  xcb_discard_reply(c, ahead_->sequence);
  if (ahead_->monitors) xcb_discard_reply(c, *ahead_->monitors);
  ahead_.reset();
}

bool XInput::ahead_answers(const std::optional<Point>& at) const {
  if (ahead_ && ahead_->at == at && std::chrono::steady_clock::now() - ahead_->sent <= kFreshAhead) return true;
  forget_ahead();
  return false;
}

std::optional<std::vector<Rect>> XInput::take_monitors_ahead(Point p) const {
  if (!ahead_answers(p) || !ahead_->monitors) return std::nullopt;
  xcb_connection_t* c = XGetXCBConnection(conn_.get());
  const xcb_randr_get_monitors_cookie_t cookie{*ahead_->monitors};
  ahead_->monitors.reset();
  xcb_generic_error_t* error = nullptr;
  xcb_randr_get_monitors_reply_t* r = xcb_randr_get_monitors_reply(c, cookie, &error);
  std::free(error);
  if (!r) return std::nullopt;
  std::vector<Rect> out = monitors_in(*r);
  std::free(r);
  // No monitor listed: the other ways of monitor_rects decide.
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<PlaceAnswer> XInput::take_ahead(const std::optional<Point>& at) const {
  if (!ahead_answers(at)) return std::nullopt;
  const AskedAhead asked = *ahead_;
  ahead_.reset();
  xcb_connection_t* c = XGetXCBConnection(conn_.get());
  if (asked.monitors) xcb_discard_reply(c, *asked.monitors);
  xcb_generic_error_t* error = nullptr;
  std::optional<PlaceAnswer> answer;
  if (at) {
    if (auto* r = xcb_translate_coordinates_reply(c, xcb_translate_coordinates_cookie_t{asked.sequence}, &error)) {
      answer = PlaceAnswer{*at, r->same_screen ? r->child : Window{0}};
      std::free(r);
    }
  } else if (auto* r = xcb_query_pointer_reply(c, xcb_query_pointer_cookie_t{asked.sequence}, &error)) {
    if (r->same_screen) answer = PlaceAnswer{{r->root_x, r->root_y}, r->child};
    std::free(r);
  }
  std::free(error);
  return answer;
}

Point XInput::cursor_position() const {
  std::lock_guard lock(mutex_);
  const auto at = query_pointer(conn_.get());
  return at ? at->point : Point{};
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
  std::vector<Rect> all;
  {
    std::lock_guard lock(mutex_);
    if (!conn_) return false;
    auto ahead = take_monitors_ahead(p);
    all = ahead ? std::move(*ahead) : monitor_rects(conn_.get());
  }
  return std::any_of(all.begin(), all.end(), [&](const Rect& r) { return r.contains(p); });
}

bool XInput::is_own_child(std::span<const WindowId> own, unsigned long child) const {
  if (child == 0) return false;
  take_events();
  if (!known_ || known_->child != child) {
    forget_window(0);
    Display* d = conn_.get();
    // Listen first, then ask: a change made after the answer is then sure to be heard of.
    if (listen_to(d, child,
                  XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                      XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY) != 0) {
      return false;
    }
    const TopLevel top = WindowFacts(d).top_level(child);
    if (top.window == 0) {
      listen_to(d, child, XCB_EVENT_MASK_NO_EVENT);
      return false;
    }
    known_ = KnownWindow{child, top.window, top.own_process};
    if (top.window != child &&
        listen_to(d, top.window, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY) != 0) {
      forget_window(top.window);
    }
    if (!known_) return false;
  }
  return known_->own_process || std::find(own.begin(), own.end(), WindowId{known_->client}) != own.end() ||
         std::find(own.begin(), own.end(), WindowId{known_->child}) != own.end();
}

bool XInput::is_own_window_at(std::span<const WindowId> own, Point p) const {
  std::lock_guard lock(mutex_);
  if (!conn_) return false;
  const auto ahead = take_ahead(p);
  return is_own_child(own, ahead ? ahead->child : WindowFacts(conn_.get()).child_at(p));
}

CursorPlace XInput::cursor_place(std::span<const WindowId> own) const {
  std::lock_guard lock(mutex_);
  auto at = take_ahead(std::nullopt);
  if (!at) at = query_pointer(conn_.get());
  if (!at) return {};
  return {at->point, is_own_child(own, at->child)};
}

}  // namespace quelk::x11
