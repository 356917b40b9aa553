#include "quelk_x11/x11_hotkeys.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string_view>

#include "quelk_x11/x11_display.hpp"
#include "x11_checked.hpp"
#include "x11_xlib.hpp"

namespace quelk::x11 {

unsigned long keysym_of(const ShortcutKey& key) {
  switch (key.kind) {
    case ShortcutKey::Kind::F:
      return key.value >= 1 && key.value <= 24 ? XK_F1 + (key.value - 1) : 0;
    case ShortcutKey::Kind::Letter:
      // A grab names a key; the key of a letter is found by its lower-case keysym.
      return key.value >= 'A' && key.value <= 'Z' ? XK_a + (key.value - 'A') : 0;
    case ShortcutKey::Kind::Digit:
      return key.value <= 9 ? XK_0 + key.value : 0;
  }
  return 0;
}

namespace {

// The key of F13 to F24 where the keyboard map gives those keysyms no key, as most layouts do: with
// evdev key codes they sit on codes 191 to 202 (the map names them after media functions), and a
// keyboard that has them sends those codes.
KeyCode evdev_high_function_key(Display* d, int number) {
  if (number < 13 || number > 24) return 0;
  XkbDescPtr desc = XkbAllocKeyboard();
  if (!desc) return 0;
  bool evdev = false;
  if (XkbGetNames(d, XkbKeycodesNameMask, desc) == Success && desc->names && desc->names->keycodes) {
    char* name = XGetAtomName(d, desc->names->keycodes);
    evdev = name && std::string_view(name).starts_with("evdev");
    if (name) XFree(name);
  }
  XkbFreeKeyboard(desc, 0, True);
  int min = 0, max = 0;
  XDisplayKeycodes(d, &min, &max);
  int code = 191 + (number - 13);
  return evdev && code >= min && code <= max ? static_cast<KeyCode>(code) : 0;
}

KeyCode keycode_of(Display* d, const ShortcutKey& key) {
  unsigned long sym = keysym_of(key);
  KeyCode code = sym ? XKeysymToKeycode(d, sym) : 0;
  if (code == 0 && key.kind == ShortcutKey::Kind::F) code = evdev_high_function_key(d, key.value);
  return code;
}

constexpr unsigned kChordMods = ShiftMask | ControlMask | Mod1Mask;

class FdWaker final : public HotkeyWaker {
 public:
  explicit FdWaker(int fd) : fd_(fd) {}
  ~FdWaker() override { close(fd_); }
  void wake() override {
    std::uint64_t one = 1;
    [[maybe_unused]] auto r = write(fd_, &one, sizeof one);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

struct Grab {
  KeyCode keycode = 0;
  unsigned mods = 0;
  bool held = false;  // pressed and not yet released: the repeats of a held key call nothing
};

class XHotkeyPort final : public HotkeyPort {
 public:
  XHotkeyPort(Connection conn, std::shared_ptr<FdWaker> waker) : conn_(std::move(conn)), waker_(std::move(waker)) {
    int supported = 0;
    detectable_repeat_ = XkbSetDetectableAutoRepeat(d(), True, &supported) && supported;
  }
  ~XHotkeyPort() override {
    for (auto& [id, g] : grabs_) ungrab(g.keycode, g.mods);
  }

  Status<HotkeyError> register_hotkey(std::int32_t id, const Shortcut& shortcut) override;
  void unregister_hotkey(std::int32_t id) override;
  HotkeyWake wait() override;

 private:
  Display* d() const { return conn_.get(); }
  unsigned num_lock_mask() const;
  int grab(KeyCode code, unsigned mods);
  void ungrab(KeyCode code, unsigned mods);
  // A press to report, or none.
  std::optional<std::int32_t> handle(XEvent& ev);

  Connection conn_;
  std::shared_ptr<FdWaker> waker_;
  std::map<std::int32_t, Grab> grabs_;
  bool detectable_repeat_ = false;
};

unsigned XHotkeyPort::num_lock_mask() const {
  unsigned mask = 0;
  XModifierKeymap* map = XGetModifierMapping(d());
  KeyCode num = XKeysymToKeycode(d(), XK_Num_Lock);
  if (map && num != 0) {
    for (int m = 0; m < 8; ++m) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        if (map->modifiermap[m * map->max_keypermod + k] == num) mask = 1u << m;
      }
    }
  }
  if (map) XFreeModifiermap(map);
  return mask;
}

// Grabs the chord with every combination of the lock modifiers, so that it also works with Caps Lock
// or Num Lock on. Gives the first X error (BadAccess when another client holds it), 0 when it took.
int XHotkeyPort::grab(KeyCode code, unsigned mods) {
  const unsigned num = num_lock_mask();
  xcb_connection_t* c = xcb_of(d());
  const xcb_window_t root = static_cast<xcb_window_t>(DefaultRootWindow(d()));
  const auto grab_one = [&](unsigned lock) {
    return xcb_grab_key_checked(c, 1, root, static_cast<std::uint16_t>(mods | lock), code, XCB_GRAB_MODE_ASYNC,
                                XCB_GRAB_MODE_ASYNC);
  };
  const int error = first_error(c, {grab_one(0), grab_one(LockMask), grab_one(num), grab_one(LockMask | num)});
  if (error != 0) ungrab(code, mods);  // let go of the variants that did take
  return error;
}

void XHotkeyPort::ungrab(KeyCode code, unsigned mods) {
  const unsigned num = num_lock_mask();
  xcb_connection_t* c = xcb_of(d());
  const xcb_window_t root = static_cast<xcb_window_t>(DefaultRootWindow(d()));
  const auto ungrab_one = [&](unsigned lock) {
    return xcb_ungrab_key_checked(c, code, root, static_cast<std::uint16_t>(mods | lock));
  };
  first_error(c, {ungrab_one(0), ungrab_one(LockMask), ungrab_one(num), ungrab_one(LockMask | num)});
}

Status<HotkeyError> XHotkeyPort::register_hotkey(std::int32_t id, const Shortcut& shortcut) {
  KeyCode code = keycode_of(d(), shortcut.key);
  // A key that the keyboard has no code for cannot be grabbed at all.
  if (code == 0) return err(HotkeyError::refused(0));
  unsigned mods = (shortcut.ctrl ? ControlMask : 0u) | (shortcut.alt ? Mod1Mask : 0u) |
                  (shortcut.shift ? ShiftMask : 0u);
  // X lets a client grab one combination twice, the second grab silently taking over the first; two
  // identifiers on one combination would share one grab, and freeing either would end both.
  for (const auto& [other, g] : grabs_) {
    if (g.keycode == code && g.mods == mods) return err(HotkeyError::already_registered());
  }
  int error = grab(code, mods);
  if (error == kBadAccess) return err(HotkeyError::already_registered());
  if (error != 0) return err(HotkeyError::refused(static_cast<std::uint32_t>(error)));
  grabs_[id] = Grab{code, mods, false};
  return ok_unit();
}

void XHotkeyPort::unregister_hotkey(std::int32_t id) {
  auto it = grabs_.find(id);
  if (it == grabs_.end()) return;
  Grab g = it->second;
  grabs_.erase(it);
  ungrab(g.keycode, g.mods);
}

std::optional<std::int32_t> XHotkeyPort::handle(XEvent& ev) {
  if (ev.type == MappingNotify) {
    XRefreshKeyboardMapping(&ev.xmapping);
    return std::nullopt;
  }
  if (ev.type != KeyPress && ev.type != KeyRelease) return std::nullopt;
  KeyCode code = static_cast<KeyCode>(ev.xkey.keycode);
  if (ev.type == KeyRelease) {
    // Without detectable auto-repeat a held key repeats as a release and a press with one time stamp.
    if (!detectable_repeat_ && XEventsQueued(d(), QueuedAfterReading) > 0) {
      XEvent next;
      XPeekEvent(d(), &next);
      if (next.type == KeyPress && next.xkey.keycode == ev.xkey.keycode && next.xkey.time == ev.xkey.time) {
        XNextEvent(d(), &next);
        return std::nullopt;
      }
    }
    for (auto& [id, g] : grabs_) {
      if (g.keycode == code) g.held = false;
    }
    return std::nullopt;
  }
  unsigned mods = ev.xkey.state & kChordMods;
  for (auto& [id, g] : grabs_) {
    if (g.keycode == code && g.mods == mods) {
      if (g.held) return std::nullopt;
      g.held = true;
      return id;
    }
  }
  return std::nullopt;
}

HotkeyWake XHotkeyPort::wait() {
  for (;;) {
    while (XPending(d()) > 0) {
      XEvent ev;
      XNextEvent(d(), &ev);
      if (auto id = handle(ev)) return {HotkeyWake::Kind::Pressed, *id};
    }
    XFlush(d());
    pollfd fds[2] = {{ConnectionNumber(d()), POLLIN, 0}, {waker_->fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return {HotkeyWake::Kind::Ended, 0};
    }
    if (fds[0].revents & (POLLHUP | POLLERR)) return {HotkeyWake::Kind::Ended, 0};
    if (fds[1].revents & POLLIN) {
      std::uint64_t n = 0;
      [[maybe_unused]] auto r = read(waker_->fd(), &n, sizeof n);
      return {HotkeyWake::Kind::Woken, 0};
    }
  }
}

}  // namespace

std::optional<HotkeyPortStart> make_hotkey_port() {
  auto conn = Connection::open();
  if (!conn) {
    return std::nullopt;
  }
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return std::nullopt;
  auto waker = std::make_shared<FdWaker>(fd);
  HotkeyPortStart start;
  start.port = std::make_unique<XHotkeyPort>(std::move(conn).value(), waker);
  start.waker = waker;
  return start;
}

HotkeyPortFactory hotkey_port_factory() { return [] { return make_hotkey_port(); }; }

}  // namespace quelk::x11
