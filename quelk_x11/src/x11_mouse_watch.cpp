#include "quelk_x11/mouse_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>

#include "quelk_core/log.hpp"
#include "quelk_core/thread.hpp"
#include "quelk_x11/display.hpp"
#include "x11_reply.hpp"
#include "x11_windows.hpp"
#include "x11_xlib.hpp"

namespace quelk::x11 {

std::string MouseWatchFailure::text() const {
  const char* why = "";
  switch (reason) {
    case Reason::ThreadNotStarted:
      why = "a thread for it could not be started";
      break;
    case Reason::Refused:
      why = "the X server gave no raw mouse events";
      break;
    case Reason::EndedEarly:
      why = "one of its threads ended before it was started";
      break;
  }
  return std::string("the mouse could not be watched: ") + why + " (error code " + std::to_string(code) + ")";
}

void OwnWindows::set(std::vector<unsigned long> windows) {
  std::lock_guard lock(mutex_);
  windows_ = std::move(windows);
}

bool OwnWindows::contains(unsigned long window) const {
  std::lock_guard lock(mutex_);
  return std::find(windows_.begin(), windows_.end(), window) != windows_.end();
}

namespace {

std::optional<PointerButton> logical_button(Display* d, int physical) {
  unsigned char map[256];
  int n = XGetPointerMapping(d, map, sizeof map);
  int logical = (physical >= 1 && physical <= n) ? map[physical - 1] : physical;
  switch (logical) {
    case 1:
      return PointerButton::Left;
    case 2:
      return PointerButton::Middle;
    case 3:
      return PointerButton::Right;
    default:
      return std::nullopt;  // wheel and side buttons are not recorded
  }
}

struct StartAnswer {
  bool started = false;
  std::uint32_t code = 0;
};

void watch(Connection conn, PreciseTimer clock, Sender<MouseWatchEvent> events,
           std::shared_ptr<const OwnWindows> own, int stop_fd, ReplySender<StartAnswer> start) {
  Display* d = conn.get();
  int opcode = 0;
  if (!has_xinput2(d, &opcode)) {
    start.send({false, 0});
    return;
  }
  unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask_bits, XI_RawMotion);
  XISetMask(mask_bits, XI_RawButtonPress);
  XISetMask(mask_bits, XI_RawButtonRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof mask_bits), mask_bits};
  ErrorTrap trap(d);
  XISelectEvents(d, DefaultRootWindow(d), &mask, 1);
  if (int e = trap.sync(); e != 0) {
    start.send({false, static_cast<std::uint32_t>(e)});
    return;
  }
  start.send({true, 0});
  WindowFacts facts(d);
  Point last{-1, -1};
  bool have_last = false;
  for (;;) {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != opcode) continue;
      if (!XGetEventData(d, &ev.xcookie)) continue;
      int type = ev.xcookie.evtype;
      auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
      MouseWatchEvent out;
      out.time = clock.elapsed();
      // Raw events carry device units, not screen points: the pointer's place is asked for at once.
      Window root_ret = 0, child = 0;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned state = 0;
      XQueryPointer(d, DefaultRootWindow(d), &root_ret, &child, &rx, &ry, &wx, &wy, &state);
      out.at = {rx, ry};
      bool send = true;
      if (type == XI_RawMotion) {
        out.kind = MouseWatchEvent::Kind::Move;
        send = !have_last || !(out.at == last);
      } else if (auto b = logical_button(d, raw->detail)) {
        out.button = *b;
        if (type == XI_RawButtonPress) {
          out.kind = MouseWatchEvent::Kind::Press;
          TopLevel top = facts.top_level(child);
          out.owner = (top.window != 0 && (top.own_process || (own && own->contains(top.window))))
                          ? MouseWatchEvent::Owner::Own
                          : MouseWatchEvent::Owner::Other;
          out.on_panel = top.dock;
          out.window_class = top.window_class;
        } else {
          out.kind = MouseWatchEvent::Kind::Release;
        }
      } else {
        send = false;
      }
      XFreeEventData(d, &ev.xcookie);
      if (!send) continue;
      last = out.at;
      have_last = true;
      if (!events.send(std::move(out))) return;  // nobody listens any more
    }
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) return;
    if (fds[0].revents & (POLLHUP | POLLERR)) return;
  }
}

}  // namespace

struct XMouseWatch::Impl {
  int stop_fd = -1;
  std::optional<ThreadHandle> thread;  // optional: ThreadHandle has no usable inline default constructor
  std::shared_ptr<ReplyState<Unit>> ended;
  bool running = false;
  ~Impl() {
    if (stop_fd >= 0) close(stop_fd);
  }
};

Result<std::unique_ptr<XMouseWatch>, MouseWatchFailure> XMouseWatch::start(
    PreciseTimer clock, Sender<MouseWatchEvent> events, std::shared_ptr<const OwnWindows> own) {
  auto impl = std::make_shared<Impl>();
  impl->stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->stop_fd < 0) {
    return err(MouseWatchFailure{MouseWatchFailure::Reason::ThreadNotStarted, static_cast<std::uint32_t>(errno)});
  }
  auto [start_tx, start_rx] = reply_channel<StartAnswer>();
  impl->ended = std::make_shared<ReplyState<Unit>>();
  auto body = [impl, clock, events = std::move(events), own = std::move(own),
               start = std::make_shared<ReplySender<StartAnswer>>(std::move(start_tx))]() mutable {
    ReplySender<Unit> ended(impl->ended);  // closes when this body returns
    auto conn = Connection::open();
    if (!conn) {
      log_line("the mouse watch has no X connection: " + conn.error().text());
      start->send({false, 0});
      return;
    }
    watch(std::move(conn).value(), clock, std::move(events), std::move(own), impl->stop_fd, std::move(*start));
  };
  auto th = spawn_thread("mouse-watch", std::move(body));
  if (!th) {
    return err(MouseWatchFailure{MouseWatchFailure::Reason::ThreadNotStarted, static_cast<std::uint32_t>(th.error().code)});
  }
  auto answer = start_rx.wait();
  if (!answer) {
    th->join();
    return err(MouseWatchFailure{MouseWatchFailure::Reason::EndedEarly, 0});
  }
  if (!answer->started) {
    th->join();
    return err(MouseWatchFailure{MouseWatchFailure::Reason::Refused, answer->code});
  }
  impl->thread.emplace(std::move(th).value());
  impl->running = true;
  std::unique_ptr<XMouseWatch> w(new XMouseWatch());
  w->impl_ = std::move(impl);
  return w;
}

XMouseWatch::~XMouseWatch() { stop(); }

void XMouseWatch::stop() {
  if (!impl_ || !impl_->running) return;
  impl_->running = false;
  std::uint64_t one = 1;
  [[maybe_unused]] auto r = write(impl_->stop_fd, &one, sizeof one);
  ReplyReceiver<Unit> ended(impl_->ended);
  if (ended.wait_closed_for(std::chrono::seconds(2))) {
    impl_->thread->join();
  } else {
    impl_->thread->detach();
  }
}

}  // namespace quelk::x11
