// The location pick on X11, over the live screen. `XOverlay::start` opens the pick's own XCB connection
// and takes the mouse and the keyboard on the root window before it returns; the pick goes on on the
// "overlay" thread. It reads the screen as it is now (the root window's size, its monitors clipped to
// it, the pointer and the DPI the program's toolkit draws at), makes the marks and, where a compositing
// manager blends windows, the veil, lays an invisible input window over the whole screen and moves the
// grab onto it. From then on it follows what the user does until a left click picks or Esc or a right
// click cancels, and keeps the marks above a window that maps or raises itself meanwhile, yielding to
// one that comes back over them each time. Whatever ends the pick, what it made on the server goes with
// its connection.

#include "quelk_x11/x11_overlay.hpp"

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quelk_core/thread.hpp"
#include "x11_checked.hpp"
#include "x11_overlay_marks.hpp"
#include "x11_overlay_pace.hpp"
#include "x11_overlay_veil.hpp"
#include "x11_xlib.hpp"

namespace quelk::x11 {

namespace {

std::atomic<bool> g_overlay_running{false};

// The X error codes of a request about a window or drawable that does not exist.
constexpr std::uint8_t kBadWindow = XCB_WINDOW, kBadDrawable = XCB_DRAWABLE;

// The crosshair of the core cursor font; none (the parent's cursor) when the server lacks that font.
xcb_cursor_t crosshair_cursor(xcb_connection_t* c) {
  constexpr std::uint16_t kCrosshair = 34;
  const xcb_font_t font = xcb_generate_id(c);
  const xcb_cursor_t cursor = xcb_generate_id(c);
  const auto opened = xcb_open_font_checked(c, font, 6, "cursor");
  const auto made = xcb_create_glyph_cursor_checked(c, cursor, font, font, kCrosshair, kCrosshair + 1, 0, 0, 0,
                                                    0xFFFF, 0xFFFF, 0xFFFF);
  FirstError errors;
  if (errors.check(c, opened) == 0) xcb_close_font(c, font);
  return errors.check(c, made) == 0 ? cursor : XCB_NONE;
}

// Gone: another client unmapped or destroyed the window, which ends the pick as a cancel.
enum class Grab : std::uint8_t { Held, Taken, Gone, Failed };

constexpr std::uint16_t kPointerEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;

Grab grab_all(xcb_connection_t* c, xcb_window_t w, xcb_cursor_t cursor) {
  // The window was just mapped and may need a moment until it is viewable; another program's grab (an
  // open menu) may end within the second.
  std::uint8_t status = XCB_GRAB_STATUS_SUCCESS;
  for (int i = 0; i < 100; ++i) {
    FirstError errors;
    const auto pointer = errors.reply(xcb_grab_pointer_reply, c,
                                      xcb_grab_pointer(c, 0, w, kPointerEvents, XCB_GRAB_MODE_ASYNC,
                                                       XCB_GRAB_MODE_ASYNC, XCB_NONE, cursor, XCB_CURRENT_TIME));
    if (pointer) status = pointer->status;
    if (pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS) {
      const auto keyboard = errors.reply(
          xcb_grab_keyboard_reply, c,
          xcb_grab_keyboard(c, 0, w, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      if (keyboard) status = keyboard->status;
      if (keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS) return Grab::Held;
      xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    }
    if (errors.code() == kBadWindow) return Grab::Gone;
    if (errors.code() != 0 || !pointer) return Grab::Failed;  // the connection is gone
    if (status == XCB_GRAB_STATUS_NOT_VIEWABLE) {
      const auto a = errors.reply(xcb_get_window_attributes_reply, c, xcb_get_window_attributes(c, w));
      if (!a || a->map_state == XCB_MAP_STATE_UNMAPPED) return Grab::Gone;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status == XCB_GRAB_STATUS_ALREADY_GRABBED || status == XCB_GRAB_STATUS_FROZEN ? Grab::Taken : Grab::Failed;
}

// Takes the mouse and the keyboard on the root at once, a single try: what the user does before the
// overlay shows then reaches no program. Another program's grab is waited out later, by `grab_all`.
void hold_input_early(xcb_connection_t* c, xcb_window_t root) {
  const auto pointer = xcb_grab_pointer(c, 0, root, kPointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                        XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
  const auto keyboard =
      xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  FirstError errors;
  (void)errors.reply(xcb_grab_pointer_reply, c, pointer);
  (void)errors.reply(xcb_grab_keyboard_reply, c, keyboard);
}

// The keycodes whose first keysym is Escape, as the keyboard is laid out when the pick starts.
std::array<bool, 256> escape_keys(xcb_connection_t* c) {
  std::array<bool, 256> escape{};
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  FirstError errors;
  const auto map = errors.reply(xcb_get_keyboard_mapping_reply, c,
                                xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)));
  if (!map || map->keysyms_per_keycode == 0) return escape;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
  const int per = map->keysyms_per_keycode;
  const int held = xcb_get_keyboard_mapping_keysyms_length(map.get());
  for (int k = 0; k < count && k * per < held; ++k) {
    if (syms[k * per] == XK_Escape) escape[static_cast<std::size_t>(setup->min_keycode + k)] = true;
  }
  return escape;
}

const xcb_screen_t* screen_of(xcb_connection_t* c, int number) {
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < number && it.rem > 0; ++i) xcb_screen_next(&it);
  return it.rem > 0 ? it.data : nullptr;
}

// What one pick holds on the server besides its marks and veil, given back as it ends. Each request is
// checked and its error read here: a window that another client has unmapped or destroyed already
// costs an error nobody else sees.
struct Held {
  xcb_connection_t* c;
  xcb_window_t window = XCB_NONE;
  xcb_cursor_t cursor = XCB_NONE;
  ~Held() {
    std::vector<xcb_void_cookie_t> sent{xcb_ungrab_keyboard_checked(c, XCB_CURRENT_TIME),
                                        xcb_ungrab_pointer_checked(c, XCB_CURRENT_TIME)};
    if (window != XCB_NONE) sent.push_back(xcb_destroy_window_checked(c, window));
    if (cursor != XCB_NONE) sent.push_back(xcb_free_cursor_checked(c, cursor));
    FirstError errors;
    for (const auto& cookie : sent) errors.check(c, cookie);
  }
};

// The overlay's own connection, XCB alone: the loss of it (another client kills it) ends the pick and
// nothing else, as no process-wide handler of Xlib's ever hears of it.
class OwnConnection {
 public:
  // `patient`: a display that refuses it for the moment (too many clients connecting) is tried again.
  static std::optional<OwnConnection> open(bool patient) {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return std::nullopt;
    errno = 0;
    for (int attempt = 0;; ++attempt) {
      int screen = 0;
      xcb_connection_t* c = xcb_connect(name, &screen);
      if (xcb_connection_has_error(c) == 0) return OwnConnection(c, screen);
      const int refused = errno;
      xcb_disconnect(c);
      errno = refused;
      if (!patient || !retry_refused_connection(attempt)) return std::nullopt;
    }
  }
  OwnConnection(OwnConnection&& other) noexcept
      : c_(std::exchange(other.c_, nullptr)), screen_(other.screen_) {}
  OwnConnection& operator=(OwnConnection&&) = delete;
  ~OwnConnection() {
    if (c_) xcb_disconnect(c_);
  }
  xcb_connection_t* get() const { return c_; }
  int screen() const { return screen_; }

 private:
  OwnConnection(xcb_connection_t* c, int screen) : c_(c), screen_(screen) {}
  xcb_connection_t* c_;
  int screen_;
};

// The next event or error, waiting on the connection's descriptor until the deadline; none then, or
// when the connection broke.
Reply<xcb_generic_event_t> next_event_until(xcb_connection_t* c, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (Reply<xcb_generic_event_t> ev{xcb_poll_for_event(c)}) return ev;
    if (xcb_connection_has_error(c) != 0) return nullptr;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return nullptr;
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    (void)poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
  }
}

using Clock = RestackPace::Clock;

// The pick's windows that stay above every other: the input window, the marks and the veil.
struct OnTop {
  xcb_connection_t* c;
  xcb_window_t input;
  MarkWindows& marks;
  Veil& veil;
  RestackPace pace;

  // Puts them back above every window, in their order, once the pace says so. Not flushed.
  void restack_when_due(Clock::time_point now) {
    if (!pace.due() || *pace.due() > now) return;
    marks.raise();
    const std::uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, input, XCB_CONFIG_WINDOW_STACK_MODE, above);
    veil.restack();
    pace.restacked(now);
  }
};

// What the events of one batch leave to do once the queued events are read: a fast pointer costs one
// move of the marks, not one for each event, and windows that went over the marks one restack at most.
struct Pending {
  std::optional<Point> move_to;
  bool covered = false;
};

// Does what a batch left and flushes it; the time to look again though no event comes (a restack that
// waits, or the veil's next look), none for none.
std::optional<Clock::time_point> settle(Pending& pending, OnTop& on_top) {
  const auto now = Clock::now();
  if (std::exchange(pending.covered, false)) on_top.pace.covered(now);
  on_top.restack_when_due(now);
  if (pending.move_to) on_top.marks.show_at(*pending.move_to);
  pending.move_to.reset();
  on_top.veil.check();
  xcb_flush(on_top.c);
  const std::optional<Clock::time_point> restack = on_top.pace.due(), look = on_top.veil.due();
  if (restack && look) return std::min(*restack, *look);
  return restack ? restack : look;
}

// Whether a window was made on the pick's connection: what it does to the stacking is the pick's own.
bool made_here(const xcb_setup_t& setup, xcb_window_t w) {
  return (w & ~setup.resource_id_mask) == setup.resource_id_base;
}

// Whether an event about the root's children tells of another client's window that may now stand over
// the marks: one mapped, put right above a window of the pick's (raised to the top, above the input
// window, or between the veil and the marks), or circulated to the top.
bool may_cover_the_marks(const xcb_setup_t& setup, const xcb_generic_event_t& ev) {
  switch (ev.response_type & 0x7F) {
    case XCB_MAP_NOTIFY:
      return !made_here(setup, reinterpret_cast<const xcb_map_notify_event_t&>(ev).window);
    case XCB_CONFIGURE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(ev);
      return !made_here(setup, e.window) && made_here(setup, e.above_sibling);
    }
    case XCB_CIRCULATE_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_circulate_notify_event_t&>(ev);
      return !made_here(setup, e.window) && e.place == XCB_PLACE_ON_TOP;
    }
    default:
      return false;
  }
}

// What the pick reads of the screen before it shows anything.
struct Surroundings {
  Rect screen;                 // the root window now: the connection's record of it is stale after a resize
  std::vector<Rect> monitors;  // clipped to it
  std::uint32_t dpi = 96;
  Point pointer{0, 0};
  xcb_atom_t utf8 = XCB_NONE, net_name = XCB_NONE;
};

// The resources text is read up to this many bytes; a DPI set below that counts as none.
constexpr std::uint32_t kResourcesRead = 1u << 20;

// None where the connection broke.
std::optional<Surroundings> survey(xcb_connection_t* c, xcb_window_t root) {
  FirstError errors;
  const auto geometry = xcb_get_geometry(c, root);
  const auto utf8 = xcb_intern_atom(c, 0, 11, "UTF8_STRING");
  const auto net_name = xcb_intern_atom(c, 0, 12, "_NET_WM_NAME");
  const auto pointer = xcb_query_pointer(c, root);
  const auto resources =
      xcb_get_property(c, 0, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, kResourcesRead / 4);
  Surroundings out;
  const auto size = errors.reply(xcb_get_geometry_reply, c, geometry);
  const auto utf8_atom = errors.reply(xcb_intern_atom_reply, c, utf8);
  const auto name_atom = errors.reply(xcb_intern_atom_reply, c, net_name);
  if (const auto p = errors.reply(xcb_query_pointer_reply, c, pointer)) out.pointer = {p->root_x, p->root_y};
  if (const auto r = errors.reply(xcb_get_property_reply, c, resources); r && r->format == 8) {
    out.dpi = toolkit_dpi({static_cast<const char*>(xcb_get_property_value(r.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(r.get()))});
  }
  if (!size || !utf8_atom || !name_atom) return std::nullopt;
  out.screen = Rect{0, 0, size->width, size->height};
  out.utf8 = utf8_atom->atom;
  out.net_name = name_atom->atom;
  for (const Monitor& m :
       clipped_monitors(listed_monitors(c, root, out.screen.width, out.screen.height), out.screen)) {
    out.monitors.push_back(m.bounds);
  }
  return out;
}

// Makes and maps the window that takes the input: invisible, over the whole screen, on top, with the
// hint as its title (WM_NAME only where the hint is wholly Latin-1, as that type holds it). False where
// a request failed.
bool show_input_window(xcb_connection_t* c, xcb_window_t w, xcb_window_t root, const Surroundings& around,
                       xcb_cursor_t cursor, const std::string& hint) {
  // Values in the order of their bits in the mask.
  const std::uint32_t attributes[] = {1,  // override-redirect
                                      XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS |
                                          XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                                          // another client that unmaps or destroys the window ends the pick
                                          XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                                      cursor};
  const std::uint32_t on_top[] = {XCB_STACK_MODE_ABOVE};
  std::vector<xcb_void_cookie_t> made{
      xcb_create_window_checked(c, 0, w, root, 0, 0, static_cast<std::uint16_t>(around.screen.width),
                                static_cast<std::uint16_t>(around.screen.height), 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                                XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR,
                                attributes),
      xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w, around.net_name, around.utf8, 8,
                                  static_cast<std::uint32_t>(hint.size()), hint.data())};
  if (const auto title = wholly_latin1(hint)) {
    made.push_back(xcb_change_property_checked(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                               static_cast<std::uint32_t>(title->size()), title->data()));
  }
  made.push_back(xcb_configure_window_checked(c, w, XCB_CONFIG_WINDOW_STACK_MODE, on_top));
  made.push_back(xcb_map_window_checked(c, w));
  FirstError unmade;
  for (const auto& cookie : made) unmade.check(c, cookie);
  return unmade.code() == 0;
}

// What one event means to the pick: none for one that changes nothing of it.
std::optional<OverlayInput> input_of(const xcb_generic_event_t& ev, const std::array<bool, 256>& escape) {
  const auto type = ev.response_type & 0x7F;
  switch (type) {
    case XCB_MOTION_NOTIFY: {
      const auto& e = reinterpret_cast<const xcb_motion_notify_event_t&>(ev);
      return OverlayInput{OverlayInput::Kind::MouseMove, 0, {e.root_x, e.root_y}};
    }
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
      const auto& e = reinterpret_cast<const xcb_button_press_event_t&>(ev);
      const bool down = type == XCB_BUTTON_PRESS;
      const Point at{e.root_x, e.root_y};
      if (e.detail == XCB_BUTTON_INDEX_1) {
        return OverlayInput{down ? OverlayInput::Kind::LeftDown : OverlayInput::Kind::LeftUp, 0, at};
      }
      if (e.detail == XCB_BUTTON_INDEX_3) {
        return OverlayInput{down ? OverlayInput::Kind::RightDown : OverlayInput::Kind::RightUp, 0, at};
      }
      return std::nullopt;
    }
    case XCB_KEY_PRESS:
      return OverlayInput{OverlayInput::Kind::KeyDown,
                          escape[reinterpret_cast<const xcb_key_press_event_t&>(ev).detail] ? kOverlayEscapeKey : 0u,
                          {}};
    default:
      return std::nullopt;
  }
}

// Whether an event says that the input window is gone: another client unmapped or destroyed it, or a
// request about it met no window.
bool input_window_gone(const xcb_generic_event_t& ev, xcb_window_t w) {
  switch (ev.response_type & 0x7F) {
    case 0: {
      // A mark or the veil that did not go through leaves the screen as it was.
      const auto& e = reinterpret_cast<const xcb_generic_error_t&>(ev);
      return e.resource_id == w && (e.error_code == kBadWindow || e.error_code == kBadDrawable);
    }
    case XCB_UNMAP_NOTIFY:
      return reinterpret_cast<const xcb_unmap_notify_event_t&>(ev).window == w;
    case XCB_DESTROY_NOTIFY:
      return reinterpret_cast<const xcb_destroy_notify_event_t&>(ev).window == w;
    default:
      return false;
  }
}

// Follows the user's input until the pick ends. Input is answered as it comes, also while a restack
// waits: the loop waits for the next event only until the first time it has set itself.
std::variant<PickResult, OverlayError> follow_input(xcb_connection_t* c, xcb_window_t w, MarkWindows& marks,
                                                    Veil& veil, const std::array<bool, 256>& escape) {
  const xcb_setup_t& setup = *xcb_get_setup(c);
  OnTop on_top{c, w, marks, veil, {}};
  Pending pending;
  OverlayPick state(Point{0, 0});
  for (;;) {
    Reply<xcb_generic_event_t> ev{xcb_poll_for_queued_event(c)};
    if (!ev) {
      const auto due = settle(pending, on_top);
      ev = due ? next_event_until(c, *due) : Reply<xcb_generic_event_t>{xcb_wait_for_event(c)};
      if (!ev) {
        if (xcb_connection_has_error(c) != 0) return OverlayError{OverlayError::Reason::Disconnected, std::nullopt};
        continue;  // the time that the loop set itself
      }
    }
    if ((ev->response_type & 0x80) != 0) continue;  // sent by another client
    if (veil.follow(*ev)) continue;
    if (input_window_gone(*ev, w)) return PickResult::cancel();
    if (may_cover_the_marks(setup, *ev)) {
      pending.covered = true;
      continue;
    }
    const std::optional<OverlayInput> in = input_of(*ev, escape);
    if (!in) continue;
    const OverlayReaction reaction = state.react(*in);
    switch (reaction.action) {
      case OverlayReaction::Action::Picked:
        return PickResult::at(reaction.at);
      case OverlayReaction::Action::Cancel:
        return PickResult::cancel();
      case OverlayReaction::Action::Repaint:
        pending.move_to = reaction.at;
        break;
      default:
        break;  // the grab already holds the mouse
    }
  }
}

// The pick runs on a pure XCB connection of its own: every request is checked where its outcome matters
// now, and the errors of the others come back among the events, where only a window that is gone
// counts. Events that another client sent (SendEvent) are not the user's and count for nothing.
// `early` is the connection that `XOverlay::start` opened and took the input on; none where the display
// refused it then, and the pick opens its own.
std::variant<PickResult, OverlayError> pick(OverlayTask& task, std::optional<OwnConnection> early) {
  using R = OverlayError::Reason;
  const bool held_early = early.has_value();
  const auto conn = held_early ? std::move(early) : OwnConnection::open(true);
  if (!conn) return OverlayError{R::NoWindow, std::nullopt};
  xcb_connection_t* c = conn->get();
  const xcb_screen_t* screen = screen_of(c, conn->screen());
  if (!screen) return OverlayError{R::NoWindow, std::nullopt};
  const xcb_window_t root = screen->root;
  // Clicks and keys come to this pick from its start on, before its marks show, and go to no other
  // program: one that the hidden window uncovered would take them for the user's. The user sees the
  // live screen all along, so a click counts from the first moment.
  Held held{c};
  if (!held_early) hold_input_early(c, root);
  held.cursor = crosshair_cursor(c);
  if (held.cursor != XCB_NONE) xcb_change_active_pointer_grab(c, held.cursor, XCB_CURRENT_TIME, kPointerEvents);
  // A connection that another client closed (`xkill`) while the windows were being made says so.
  auto failed = [c](R reason) {
    return OverlayError{xcb_connection_has_error(c) != 0 ? R::Disconnected : reason, std::nullopt};
  };
  // Windows that map or go on top from here on are heard of, so that none stays over the marks.
  const std::uint32_t children[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, children);

  const std::optional<Surroundings> around = survey(c, root);
  if (!around) return failed(R::NoWindow);
  Veil veil(c, *screen, conn->screen(), around->screen);
  MarkWindows marks(c, *screen, around->screen, OverlaySizes::for_scale(around->dpi, task.scale), around->monitors,
                    task.hint, task.position);
  const std::array<bool, 256> escape = escape_keys(c);
  // The marks go on top of every window, then the input window over them.
  marks.raise();
  marks.show_at(around->pointer);
  held.window = xcb_generate_id(c);
  if (!show_input_window(c, held.window, root, *around, held.cursor, task.hint)) return failed(R::NoWindow);
  veil.start(marks.lowest());
  xcb_flush(c);

  switch (grab_all(c, held.window, held.cursor)) {
    case Grab::Held: break;
    case Grab::Taken: return OverlayError{R::Taken, std::nullopt};
    case Grab::Gone: return PickResult::cancel();
    case Grab::Failed: return failed(R::NoWindow);
  }
  return follow_input(c, held.window, marks, veil, escape);
}

}  // namespace

void XOverlay::start(OverlayTask task) {
  if (g_overlay_running.exchange(true)) {
    task.reply.deliver(OverlayError{OverlayError::Reason::Busy, std::nullopt});
    return;
  }
  // The caller hides its window once this returns: the input is taken first, here, so that what the user
  // does from the hide on goes to the pick and to no program that the hide uncovers. It costs a round
  // trip or two; a display that refuses the connection at this moment is tried again on the pick's
  // thread, which takes the input then.
  struct Started {
    OverlayTask task;
    std::optional<OwnConnection> conn;
  };
  auto shared = std::make_shared<Started>(Started{std::move(task), OwnConnection::open(false)});
  if (shared->conn) {
    if (const xcb_screen_t* screen = screen_of(shared->conn->get(), shared->conn->screen())) {
      hold_input_early(shared->conn->get(), screen->root);
    }
  }
  auto thread = spawn_thread("overlay", [shared] {
    auto outcome = pick(shared->task, std::move(shared->conn));
    g_overlay_running = false;
    shared->task.reply.deliver(outcome);
  });
  if (!thread) {
    shared->conn.reset();  // the input goes back
    g_overlay_running = false;
    shared->task.reply.deliver(
        OverlayError::with_code(OverlayError::Reason::NoThread, static_cast<std::uint32_t>(thread.error().code)));
  }
}

}  // namespace quelk::x11
