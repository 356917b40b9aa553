#include "quelk_x11/x11_window_ops.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "quelk_sys/overlay_geometry.hpp"
#include "quelk_x11/x11_input.hpp"
#include "x11_checked.hpp"
#include "x11_windows.hpp"
#include "x11_xlib.hpp"

namespace quelk::x11 {

namespace {

class ArgbIcons final : public WindowIcons {
 public:
  std::vector<std::uint32_t> cardinals;  // width, height, then ARGB pixels, as _NET_WM_ICON holds them
};

// How long a window manager that offers _NET_REQUEST_FRAME_EXTENTS gets to answer. It answers at
// once when it runs at all; one that lets this pass is not asked again until it is seen answering.
constexpr std::chrono::milliseconds kFrameExtentsAnswer{200};
// Late answers in a row after which a window manager counts as silent for the run: each one cost the
// UI thread the whole wait.
constexpr int kLateAnswersInARow = 2;

xcb_atom_t atom_of(Display* d, const char* name) { return static_cast<xcb_atom_t>(XInternAtom(d, name, False)); }

xcb_window_t root_of(Display* d) { return static_cast<xcb_window_t>(DefaultRootWindow(d)); }

// The root window's size as the server tells it now; the connection's record of it where the server
// does not answer. That record follows only the screen changes that the connection has handled.
Rect current_screen(Display* d) {
  xcb_connection_t* c = xcb_of(d);
  FirstError errors;
  if (const auto g = errors.reply(xcb_get_geometry_reply, c, xcb_get_geometry(c, root_of(d))))
    return Rect{0, 0, g->width, g->height};
  return Rect{0, 0, DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d))};
}

// The desktop's work area (_NET_WORKAREA of the first desktop); none without a window manager that
// tells it.
std::optional<Rect> desktop_work_area(Display* d, FirstError& errors) {
  const auto a = property32(xcb_of(d), root_of(d), atom_of(d, "_NET_WORKAREA"), XCB_ATOM_CARDINAL, 4, errors);
  if (a.size() < 4) return std::nullopt;
  return Rect{static_cast<std::int32_t>(a[0]), static_cast<std::int32_t>(a[1]), static_cast<std::int32_t>(a[2]),
              static_cast<std::int32_t>(a[3])};
}

// The frame extents that the window manager gives the window (_NET_FRAME_EXTENTS); none when it gave
// none. Any client may write the property: a side that is negative or larger than the screen is a frame
// that no window manager draws, and the extents count as none.
std::optional<XWindowOps::FrameExtents> frame_extents(Display* d, xcb_window_t w, FirstError& errors) {
  const auto e = property32(xcb_of(d), w, atom_of(d, "_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL, 4, errors);
  if (e.size() != 4) return std::nullopt;
  // Left, right, top, bottom; as unsigned numbers, a negative side is larger than any screen.
  const auto across = static_cast<std::uint32_t>(DisplayWidth(d, DefaultScreen(d)));
  const auto along = static_cast<std::uint32_t>(DisplayHeight(d, DefaultScreen(d)));
  if (e[0] > across || e[1] > across || e[2] > along || e[3] > along) return std::nullopt;
  return XWindowOps::FrameExtents{static_cast<std::int32_t>(e[0]), static_cast<std::int32_t>(e[1]),
                                  static_cast<std::int32_t>(e[2]), static_cast<std::int32_t>(e[3])};
}

// The check window of the window manager that runs, 0 when none does: the root's
// _NET_SUPPORTING_WM_CHECK names a window that names itself the same way. A window manager that has
// ended leaves the root's properties behind, naming a window that is gone.
xcb_window_t running_window_manager(Display* d) {
  xcb_connection_t* c = xcb_of(d);
  const xcb_atom_t check = atom_of(d, "_NET_SUPPORTING_WM_CHECK");
  FirstError errors;
  const auto named = property32(c, root_of(d), check, XCB_ATOM_WINDOW, 1, errors);
  if (named.size() != 1 || named[0] == XCB_NONE) return XCB_NONE;
  const auto itself = property32(c, named[0], check, XCB_ATOM_WINDOW, 1, errors);
  return errors.code() == 0 && itself.size() == 1 && itself[0] == named[0] ? named[0] : XCB_NONE;
}

// Whether the root's _NET_SUPPORTED names the atom.
bool window_manager_offers(Display* d, const char* name) {
  FirstError errors;
  const auto supported =
      property32(xcb_of(d), root_of(d), atom_of(d, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 1024, errors);
  return std::find(supported.begin(), supported.end(), atom_of(d, name)) != supported.end();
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
  FirstError errors;
  const auto states = property32(xcb_of(d), static_cast<xcb_window_t>(window), atom_of(d, "_NET_WM_STATE"),
                                 XCB_ATOM_ATOM, 64, errors);
  const bool found = std::find(states.begin(), states.end(), atom_of(d, state)) != states.end();
  return found && errors.code() == 0;
}

void XWindowOps::send_wm_state(WindowId window, bool add, const char* state) {
  Display* d = conn_.get();
  xcb_connection_t* c = xcb_of(d);
  const auto w = static_cast<xcb_window_t>(window);
  const xcb_atom_t net_state = atom_of(d, "_NET_WM_STATE");
  const xcb_atom_t wanted = atom_of(d, state);
  FirstError errors;
  const auto attributes = errors.reply(xcb_get_window_attributes_reply, c, xcb_get_window_attributes(c, w));
  if (!attributes) return;
  if (attributes->map_state == XCB_MAP_STATE_UNMAPPED) {
    // An unmapped window's state is its own property, which the window manager reads when it maps it.
    std::vector<std::uint32_t> atoms = property32(c, w, net_state, XCB_ATOM_ATOM, 64, errors);
    atoms.erase(std::remove(atoms.begin(), atoms.end(), wanted), atoms.end());
    if (add) atoms.push_back(wanted);
    errors.check(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w, net_state, XCB_ATOM_ATOM, 32,
                                                static_cast<std::uint32_t>(atoms.size()), atoms.data()));
  } else {
    // The last item: an application's request.
    errors.check(c, send_to_window_manager(c, root_of(d), w, net_state, {add ? 1u : 0u, wanted, 0, 1}));
  }
}

void XWindowOps::bring_to_front(WindowId window) {
  if (window == 0 || !conn_) return;
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  xcb_connection_t* c = xcb_of(d);
  const auto w = static_cast<xcb_window_t>(window);
  const std::uint32_t above = XCB_STACK_MODE_ABOVE;
  // Raised and mapped, which also undoes a minimise; then asked of the window manager as an
  // application's request.
  first_error(c, {xcb_configure_window_checked(c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above),
                  xcb_map_window_checked(c, w),
                  send_to_window_manager(c, root_of(d), w, atom_of(d, "_NET_ACTIVE_WINDOW"),
                                         {1, XCB_CURRENT_TIME})});
}

void XWindowOps::place_after(WindowId window, ZPlace place) {
  if (window == 0 || !conn_) return;
  std::lock_guard lock(mutex_);
  send_wm_state(window, place.kind == ZPlace::Kind::Topmost, "_NET_WM_STATE_ABOVE");
}

bool XWindowOps::is_topmost(WindowId window) const {
  if (window == 0 || !conn_) return false;
  std::lock_guard lock(mutex_);
  return wm_state_has(window, "_NET_WM_STATE_ABOVE");
}

std::optional<XWindowOps::FrameExtents> XWindowOps::asked_frame_extents(unsigned long window) const {
  Display* d = conn_.get();
  xcb_connection_t* c = xcb_of(d);
  const auto w = static_cast<xcb_window_t>(window);
  const xcb_window_t wm = running_window_manager(d);
  if (wm != asked_window_manager_) {  // another window manager starts with a clean record
    asked_window_manager_ = wm;
    unanswered_window_ = XCB_NONE;
    late_answers_ = 0;
  }
  if (unanswered_window_ != XCB_NONE) {
    if (late_answers_ >= kLateAnswersInARow) return std::nullopt;
    FirstError gone;  // the window it left unanswered may be gone by now
    if (!frame_extents(d, unanswered_window_, gone) || ++late_answers_ >= kLateAnswersInARow) return std::nullopt;
  }
  unanswered_window_ = XCB_NONE;
  if (wm == XCB_NONE || !window_manager_offers(d, "_NET_REQUEST_FRAME_EXTENTS")) return std::nullopt;
  // The answer is a change of the window's property, made by another client: listening before
  // asking, it cannot come unheard.
  const xcb_atom_t extents_atom = atom_of(d, "_NET_FRAME_EXTENTS");
  if (first_error(c, {listen_for(c, w, XCB_EVENT_MASK_PROPERTY_CHANGE),
                      send_to_window_manager(c, root_of(d), w, atom_of(d, "_NET_REQUEST_FRAME_EXTENTS"), {})}) != 0) {
    return std::nullopt;
  }
  std::optional<FrameExtents> answer;
  FirstError errors;
  const auto deadline = std::chrono::steady_clock::now() + kFrameExtentsAnswer;
  while (!answer && errors.code() == 0) {
    bool changed = false;
    XEvent ev;
    while (XCheckTypedWindowEvent(d, static_cast<Window>(w), PropertyNotify, &ev)) {
      changed = changed || ev.xproperty.atom == extents_atom;
    }
    if (changed) {
      answer = frame_extents(d, w, errors);
      continue;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    poll(&fd, 1, static_cast<int>(left));
  }
  first_error(c, {listen_for(c, w, XCB_EVENT_MASK_NO_EVENT)});
  XEvent late;
  while (XCheckTypedWindowEvent(d, static_cast<Window>(w), PropertyNotify, &late)) {
  }
  if (answer) late_answers_ = 0;
  if (!answer && errors.code() == 0) unanswered_window_ = w;
  return answer;
}

std::optional<WindowGeometry> XWindowOps::window_geometry(WindowId window) const {
  if (!is_own_process_window(window)) return std::nullopt;
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  xcb_connection_t* c = xcb_of(d);
  const auto w = static_cast<xcb_window_t>(window);
  // One round trip for the three questions.
  const auto attributes_asked = xcb_get_window_attributes(c, w);
  const auto size_asked = xcb_get_geometry(c, w);
  const auto place_asked = xcb_translate_coordinates(c, w, root_of(d), 0, 0);
  FirstError errors;
  const auto attributes = errors.reply(xcb_get_window_attributes_reply, c, attributes_asked);
  const auto size = errors.reply(xcb_get_geometry_reply, c, size_asked);
  const auto place = errors.reply(xcb_translate_coordinates_reply, c, place_asked);
  if (!attributes || !size || !place) return std::nullopt;
  std::optional<FrameExtents> extents = frame_extents(d, w, errors);
  if (!extents && attributes->map_state == XCB_MAP_STATE_UNMAPPED) extents = asked_frame_extents(w);
  if (errors.code() != 0) return std::nullopt;
  // Without extents the frame counts as none, as it is before a window manager frames the window.
  const auto [left, right, top, bottom] = extents.value_or(FrameExtents{0, 0, 0, 0});
  WindowGeometry g;
  g.frame_width = saturating_add(left, right);
  g.frame_height = saturating_add(top, bottom);
  g.outer = {saturating_sub(place->dst_x, left), saturating_sub(place->dst_y, top),
             saturating_add(size->width, g.frame_width), saturating_add(size->height, g.frame_height)};
  FirstError root_errors;
  const std::optional<Rect> desktop = desktop_work_area(d, root_errors);
  g.work_area = desktop ? *desktop : current_screen(d);
  // The toolkit draws its menu bars inside the client area.
  g.menu_height = 0;
  return g;
}

std::vector<Monitor> XWindowOps::monitors() const {
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  if (!d) return {};
  const Rect screen = current_screen(d);
  std::vector<Monitor> listed = listed_monitors(xcb_of(d), root_of(d), screen.width, screen.height);
  // The desktop's work area spans every monitor; what of it lies on a monitor is that monitor's.
  FirstError errors;
  const std::optional<Rect> desktop = desktop_work_area(d, errors);
  if (errors.code() == 0 && desktop)
    for (Monitor& m : listed) m.work_area = overlap(m.bounds, *desktop).value_or(m.bounds);
  return clipped_monitors(std::move(listed), screen);
}

bool XWindowOps::set_box_owner(WindowId box, WindowId owner) {
  if (box == 0 || owner == 0 || !conn_) return false;
  std::lock_guard lock(mutex_);
  xcb_connection_t* c = xcb_of(conn_.get());
  const auto b = static_cast<xcb_window_t>(box);
  const auto o = static_cast<xcb_window_t>(owner);
  FirstError errors;
  errors.check(c, xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, b, XCB_ATOM_WM_TRANSIENT_FOR,
                                              XCB_ATOM_WINDOW, 32, 1, &o));
  const auto now = property32(c, b, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 1, errors);
  return errors.code() == 0 && now.size() == 1 && now[0] == o;
}

unsigned long XWindowOps::next_request() const {
  std::lock_guard lock(mutex_);
  return conn_ ? XNextRequest(conn_.get()) : 0;
}

Rect XWindowOps::virtual_screen() const {
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  if (!d) return {};
  return current_screen(d);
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
    icons->cardinals.push_back((static_cast<std::uint32_t>(p.rgba[i + 3]) << 24) |
                               (static_cast<std::uint32_t>(p.rgba[i]) << 16) |
                               (static_cast<std::uint32_t>(p.rgba[i + 1]) << 8) | p.rgba[i + 2]);
  }
  return std::shared_ptr<WindowIcons>(std::move(icons));
}

bool XWindowOps::set_window_icons(WindowId window, const WindowIcons& icons) {
  auto* argb = dynamic_cast<const ArgbIcons*>(&icons);
  if (!argb || !is_own_process_window(window)) return false;
  std::lock_guard lock(mutex_);
  Display* d = conn_.get();
  xcb_connection_t* c = xcb_of(d);
  return first_error(c, {xcb_change_property_checked(
             c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window), atom_of(d, "_NET_WM_ICON"),
             XCB_ATOM_CARDINAL, 32, static_cast<std::uint32_t>(argb->cardinals.size()), argb->cardinals.data())}) == 0;
}

}  // namespace quelk::x11
