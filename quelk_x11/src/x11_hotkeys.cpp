#include "quelk_x11/hotkeys.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <thread>
#include <variant>

#include "quelk_core/channel.hpp"
#include "quelk_core/log.hpp"
#include "quelk_core/thread.hpp"
#include "quelk_x11/display.hpp"
#include "x11_reply.hpp"
#include "x11_xlib.hpp"

namespace quelk::x11 {

const char* slot_text(HotkeySlotId slot) {
  switch (slot) {
    case HotkeySlotId::Click:
      return "Click";
    case HotkeySlotId::Play:
      return "Play";
    case HotkeySlotId::Record:
      return "Record";
  }
  return "Click";
}

std::string HotkeyChord::text() const {
  std::string s;
  if (ctrl) s += "Ctrl+";
  if (alt) s += "Alt+";
  if (shift) s += "Shift+";
  switch (key.kind) {
    case HotkeyKey::Kind::Function:
      s += "F" + std::to_string(key.value);
      break;
    case HotkeyKey::Kind::Letter:
      s += static_cast<char>(key.value);
      break;
    case HotkeyKey::Kind::Digit:
      s += static_cast<char>('0' + key.value);
      break;
  }
  return s;
}

unsigned long keysym_of(const HotkeyKey& key) {
  switch (key.kind) {
    case HotkeyKey::Kind::Function:
      return key.value >= 1 && key.value <= 24 ? XK_F1 + (key.value - 1) : 0;
    case HotkeyKey::Kind::Letter:
      // Grabs follow the key, and the key of a letter is found by its lower-case keysym.
      return key.value >= 'A' && key.value <= 'Z' ? XK_a + (key.value - 'A') : 0;
    case HotkeyKey::Kind::Digit:
      return key.value <= 9 ? XK_0 + key.value : 0;
  }
  return 0;
}

std::string HotkeyGrabError::text() const {
  switch (reason) {
    case Reason::AlreadyRegistered:
      return "the shortcut is already registered";
    case Reason::Refused:
      return "the system refused to register the shortcut (error " + std::to_string(code) + ")";
    case Reason::NotRunning:
      return "the hotkey service is not running";
    case Reason::NotOnKeyboard:
      return "the key of the shortcut is not on the keyboard map";
  }
  return "the shortcut could not be registered";
}

namespace {

struct SetCommand {
  HotkeySlotId slot;
  HotkeyChord chord;
  ReplySender<Result<Unit, HotkeyGrabError>> reply;
};
struct ReleaseCommand {
  HotkeySlotId slot;
  ReplySender<Unit> reply;
};
struct StopCommand {
  ReplySender<Unit> reply;
};
using Command = std::variant<SetCommand, ReleaseCommand, StopCommand>;

constexpr unsigned kChordMods = ShiftMask | ControlMask | Mod1Mask;

struct Grab {
  HotkeyChord chord;
  KeyCode keycode = 0;
  unsigned mods = 0;
  bool held = false;  // pressed and not yet released: repeats of a held key call nothing
};

class HotkeyThread {
 public:
  HotkeyThread(Connection conn, Receiver<Command> commands, int wake_fd, XHotkeyService::PressCallback cb)
      : conn_(std::move(conn)), commands_(std::move(commands)), wake_fd_(wake_fd), on_press_(std::move(cb)) {}

  void run();

 private:
  Display* d() const { return conn_.get(); }
  unsigned num_lock_mask() const;
  int grab(KeyCode code, unsigned mods);
  void ungrab(KeyCode code, unsigned mods);
  Result<Unit, HotkeyGrabError> set(HotkeySlotId slot, const HotkeyChord& chord);
  void free_slot(HotkeySlotId slot);
  void handle_event(XEvent& ev);
  // false once a stop command was taken
  bool take_commands(std::optional<StopCommand>& stop);

  Connection conn_;
  Receiver<Command> commands_;
  int wake_fd_;
  XHotkeyService::PressCallback on_press_;
  std::array<std::optional<Grab>, kHotkeySlots> slots_{};
  bool detectable_repeat_ = false;
};

unsigned HotkeyThread::num_lock_mask() const {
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

// Grabs the chord with every combination of the lock modifiers, so that it works with Caps Lock or
// Num Lock on. Gives the X error code (BadAccess when another client holds it), 0 when it took.
int HotkeyThread::grab(KeyCode code, unsigned mods) {
  unsigned num = num_lock_mask();
  const unsigned variants[] = {0u, LockMask, num, LockMask | num};
  ErrorTrap trap(d());
  for (unsigned v : variants) {
    XGrabKey(d(), code, mods | v, DefaultRootWindow(d()), True, GrabModeAsync, GrabModeAsync);
  }
  int error = trap.sync();
  if (error != 0) ungrab(code, mods);  // let go of the variants that did take
  return error;
}

void HotkeyThread::ungrab(KeyCode code, unsigned mods) {
  unsigned num = num_lock_mask();
  const unsigned variants[] = {0u, LockMask, num, LockMask | num};
  ErrorTrap trap(d());
  for (unsigned v : variants) XUngrabKey(d(), code, mods | v, DefaultRootWindow(d()));
  trap.sync();
}

Result<Unit, HotkeyGrabError> HotkeyThread::set(HotkeySlotId slot, const HotkeyChord& chord) {
  auto& held = slots_[static_cast<int>(slot)];
  if (held && held->chord == chord) return ok_unit();
  // X lets one client grab a combination twice, the second grab silently replacing the first; two
  // slots with one shortcut would then share one grab, and releasing either would end both.
  for (int i = 0; i < kHotkeySlots; ++i) {
    if (i != static_cast<int>(slot) && slots_[i] && slots_[i]->chord == chord) {
      return err(HotkeyGrabError{HotkeyGrabError::Reason::AlreadyRegistered, 0});
    }
  }
  unsigned long sym = keysym_of(chord.key);
  KeyCode code = sym ? XKeysymToKeycode(d(), sym) : 0;
  if (code == 0) return err(HotkeyGrabError{HotkeyGrabError::Reason::NotOnKeyboard, 0});
  unsigned mods = (chord.ctrl ? ControlMask : 0u) | (chord.alt ? Mod1Mask : 0u) | (chord.shift ? ShiftMask : 0u);
  // An old grab on the very same key and modifiers (a chord that maps to the same key) stays.
  bool same_grab = held && held->keycode == code && held->mods == mods;
  if (!same_grab) {
    int error = grab(code, mods);
    if (error == kBadAccess) return err(HotkeyGrabError{HotkeyGrabError::Reason::AlreadyRegistered, 0});
    if (error != 0) return err(HotkeyGrabError{HotkeyGrabError::Reason::Refused, static_cast<std::uint32_t>(error)});
  }
  std::optional<Grab> old = held;
  held = Grab{chord, code, mods, false};
  if (old && !same_grab) ungrab(old->keycode, old->mods);
  return ok_unit();
}

void HotkeyThread::free_slot(HotkeySlotId slot) {
  auto& held = slots_[static_cast<int>(slot)];
  if (!held) return;
  Grab g = *held;
  held.reset();
  ungrab(g.keycode, g.mods);
}

void HotkeyThread::handle_event(XEvent& ev) {
  if (ev.type == MappingNotify) {
    XRefreshKeyboardMapping(&ev.xmapping);
    return;
  }
  if (ev.type != KeyPress && ev.type != KeyRelease) return;
  KeyCode code = static_cast<KeyCode>(ev.xkey.keycode);
  if (ev.type == KeyRelease) {
    // Without detectable auto-repeat a held key repeats as release and press with one time stamp.
    if (!detectable_repeat_ && XEventsQueued(d(), QueuedAfterReading) > 0) {
      XEvent next;
      XPeekEvent(d(), &next);
      if (next.type == KeyPress && next.xkey.keycode == ev.xkey.keycode && next.xkey.time == ev.xkey.time) {
        XNextEvent(d(), &next);
        return;
      }
    }
    for (auto& s : slots_) {
      if (s && s->keycode == code) s->held = false;
    }
    return;
  }
  unsigned mods = ev.xkey.state & kChordMods;
  for (int i = 0; i < kHotkeySlots; ++i) {
    auto& s = slots_[i];
    if (s && s->keycode == code && s->mods == mods) {
      if (s->held) return;
      s->held = true;
      if (on_press_) on_press_(static_cast<HotkeySlotId>(i));
      return;
    }
  }
}

bool HotkeyThread::take_commands(std::optional<StopCommand>& stop) {
  while (auto cmd = commands_.try_recv()) {
    if (auto* set_cmd = std::get_if<SetCommand>(&*cmd)) {
      set_cmd->reply.send(set(set_cmd->slot, set_cmd->chord));
    } else if (auto* rel = std::get_if<ReleaseCommand>(&*cmd)) {
      free_slot(rel->slot);
      rel->reply.close();
    } else {
      stop = std::move(std::get<StopCommand>(*cmd));
      return false;
    }
  }
  return true;
}

void HotkeyThread::run() {
  int supported = 0;
  detectable_repeat_ = XkbSetDetectableAutoRepeat(d(), True, &supported) && supported;
  XSelectInput(d(), DefaultRootWindow(d()), 0);
  std::optional<StopCommand> stop;
  for (;;) {
    if (!take_commands(stop)) break;
    while (XPending(d()) > 0) {
      XEvent ev;
      XNextEvent(d(), &ev);
      handle_event(ev);
    }
    XFlush(d());
    pollfd fds[2] = {{ConnectionNumber(d()), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      std::uint64_t n = 0;
      [[maybe_unused]] auto r = read(wake_fd_, &n, sizeof n);
    }
    if (fds[0].revents & (POLLHUP | POLLERR)) break;
  }
  for (int i = 0; i < kHotkeySlots; ++i) free_slot(static_cast<HotkeySlotId>(i));
  XSync(d(), False);
  // Commands that came after the end are answered by closing their replies: nobody waits forever.
  commands_.close();
  while (commands_.try_recv()) {
  }
  if (stop) stop->reply.close();
}

}  // namespace

struct XHotkeyService::Impl {
  Sender<Command> commands;
  int wake_fd = -1;
  std::optional<ThreadHandle> thread;  // optional: ThreadHandle has no usable inline default constructor
  std::thread::id thread_id;
  bool running = false;
  ~Impl() {
    if (wake_fd >= 0) close(wake_fd);
  }
  void wake() const {
    std::uint64_t one = 1;
    [[maybe_unused]] auto r = write(wake_fd, &one, sizeof one);
  }
  void check_not_on_own_thread(const char* what) const {
    if (std::this_thread::get_id() == thread_id) {
      log_line(std::string("HotkeyService::") + what + " was called inside on_press, on the thread that answers it");
      std::abort();
    }
  }
};

std::unique_ptr<XHotkeyService> XHotkeyService::start(PressCallback on_press) {
  std::unique_ptr<XHotkeyService> svc(new XHotkeyService());
  auto impl = std::make_shared<Impl>();
  svc->impl_ = impl;
  impl->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake_fd < 0) return svc;
  auto [tx, rx] = channel<Command>();
  impl->commands = tx;
  auto [start_tx, start_rx] = reply_channel<std::thread::id>();
  int wake_fd = impl->wake_fd;
  // The thread keeps its own reference to the wake descriptor's owner, so that a service given up
  // after a stop that timed out does not close the descriptor under it.
  auto body = [impl, wake_fd, rx = std::make_shared<Receiver<Command>>(std::move(rx)),
               start = std::make_shared<ReplySender<std::thread::id>>(std::move(start_tx)),
               cb = std::move(on_press)]() mutable {
    auto conn = Connection::open();
    if (!conn) {
      log_line("the hotkey service has no X connection: " + conn.error().text());
      start->close();
      return;
    }
    start->send(std::this_thread::get_id());
    HotkeyThread t(std::move(conn).value(), std::move(*rx), wake_fd, std::move(cb));
    t.run();
  };
  auto th = spawn_thread("hotkey", std::move(body));
  if (!th) return svc;
  auto id = start_rx.wait();
  if (!id) {
    th->join();
    return svc;
  }
  impl->thread.emplace(std::move(th).value());
  impl->thread_id = *id;
  impl->running = true;
  return svc;
}

XHotkeyService::~XHotkeyService() { stop(); }

bool XHotkeyService::running() const { return impl_ && impl_->running; }

Result<Unit, HotkeyGrabError> XHotkeyService::set_chord(HotkeySlotId slot, const HotkeyChord& chord) {
  if (!running()) return err(HotkeyGrabError{HotkeyGrabError::Reason::NotRunning, 0});
  impl_->check_not_on_own_thread("set");
  auto [tx, rx] = reply_channel<Result<Unit, HotkeyGrabError>>();
  if (!impl_->commands.send(SetCommand{slot, chord, std::move(tx)})) {
    return err(HotkeyGrabError{HotkeyGrabError::Reason::NotRunning, 0});
  }
  impl_->wake();
  auto answer = rx.wait();
  if (!answer) return err(HotkeyGrabError{HotkeyGrabError::Reason::NotRunning, 0});
  return std::move(*answer);
}

HotkeyResult XHotkeyService::set(HotkeySlotId slot, const HotkeyChord& chord) {
  auto r = set_chord(slot, chord);
  if (r) return HotkeyResult::Registered;
  log_line("the shortcut " + chord.text() + " could not be registered for " + slot_text(slot) + ": " +
           r.error().text());
  return r.error().reason == HotkeyGrabError::Reason::AlreadyRegistered ? HotkeyResult::Taken
                                                                         : HotkeyResult::Failed;
}

void XHotkeyService::release(HotkeySlotId slot) {
  if (!running()) return;
  impl_->check_not_on_own_thread("release");
  auto [tx, rx] = reply_channel<Unit>();
  if (!impl_->commands.send(ReleaseCommand{slot, std::move(tx)})) return;
  impl_->wake();
  rx.wait();
}

void XHotkeyService::stop() {
  if (!running()) return;
  impl_->running = false;
  auto [tx, rx] = reply_channel<Unit>();
  impl_->commands.send(StopCommand{std::move(tx)});
  impl_->wake();
  if (std::this_thread::get_id() == impl_->thread_id) {
    impl_->thread->detach();
    return;
  }
  if (rx.wait_closed_for(std::chrono::seconds(2))) {
    impl_->thread->join();
  } else {
    impl_->thread->detach();
  }
}

}  // namespace quelk::x11
