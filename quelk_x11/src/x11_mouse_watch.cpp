#include "quelk_x11/x11_mouse_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "quelk_core/thread.hpp"
#include "quelk_sys/reply.hpp"
#include "quelk_sys/tray_rules.hpp"
#include "quelk_x11/x11_clock.hpp"
#include "quelk_x11/x11_display.hpp"
#include "x11_windows.hpp"
#include "x11_xlib.hpp"

#include <xcb/xinput.h>

namespace quelk::x11 {

namespace {

std::optional<HookButton> logical_button(Display* d, int physical) {
  unsigned char map[256];
  int n = XGetPointerMapping(d, map, sizeof map);
  int logical = (physical >= 1 && physical <= n) ? map[physical - 1] : physical;
  switch (logical) {
    case 1:
      return HookButton::Left;
    case 2:
      return HookButton::Middle;
    case 3:
      return HookButton::Right;
    default:
      return std::nullopt;  // wheel and side buttons are not recorded
  }
}

struct StartAnswer {
  bool started = false;
  std::uint32_t code = 0;
};

// Runs the watch until the stop descriptor fires, the connection ends or nobody takes events.
void watch(Display* d, int opcode, Duration clock_zero, const Sender<MouseWatchItem>& events, int stop_fd) {
  WindowFacts facts(d);
  Point last{};
  bool have_last = false;
  for (;;) {
    while (XPending(d) > 0) {
      XEvent ev;
      XNextEvent(d, &ev);
      if (ev.xcookie.type != GenericEvent || ev.xcookie.extension != opcode) continue;
      if (!XGetEventData(d, &ev.xcookie)) continue;
      int type = ev.xcookie.evtype;
      int detail = static_cast<XIRawEvent*>(ev.xcookie.data)->detail;
      XFreeEventData(d, &ev.xcookie);
      HookEvent out;
      out.time = monotonic_now() - clock_zero;
      // Raw events carry device units, not screen points: the pointer's place is asked for at once.
      Window root_ret = 0, child = 0;
      int rx = 0, ry = 0, wx = 0, wy = 0;
      unsigned state = 0;
      XQueryPointer(d, DefaultRootWindow(d), &root_ret, &child, &rx, &ry, &wx, &wy, &state);
      out.point = {rx, ry};
      if (type == XI_RawMotion) {
        if (have_last && out.point == last) continue;  // a motion below one pixel
        out.kind = HookKind::Move;
      } else {
        auto button = logical_button(d, detail);
        if (!button) continue;
        out.button = *button;
        if (type == XI_RawButtonPress) {
          out.kind = HookKind::Press;
          TopLevel top = facts.top_level(child);
          out.own_window = top.own_process ? OwnWindow::Own : OwnWindow::Other;
          if (top.window != 0) out.set_class_name(top.dock ? kDockClassName : utf8_to_utf16_units(top.window_class));
        } else {
          out.kind = HookKind::Release;
        }
      }
      last = out.point;
      have_last = true;
      if (!events.send(out)) return;  // nobody listens any more
    }
    pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) return;
    if (fds[0].revents & (POLLHUP | POLLERR)) return;
  }
}

class XWatch final : public MouseWatch {
 public:
  XWatch(int stop_fd, ThreadHandle thread, std::shared_ptr<ReplyState<Unit>> ended)
      : stop_fd_(stop_fd), thread_(std::move(thread)), ended_(std::move(ended)) {}
  ~XWatch() override { stop(); }

  void stop() override {
    if (stopped_) return;
    stopped_ = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto r = write(stop_fd_, &one, sizeof one);
    std::optional<Unit> out;
    if (ReplyReceiver<Unit>(ended_).wait_for(std::chrono::seconds(2), out)) {
      thread_.join();
      close(stop_fd_);
    } else {
      thread_.detach();  // the descriptor stays open for the thread that may still read it
    }
  }

 private:
  int stop_fd_;
  ThreadHandle thread_;
  std::shared_ptr<ReplyState<Unit>> ended_;
  bool stopped_ = false;
};

}  // namespace

Result<std::unique_ptr<MouseWatch>, MouseWatchError> XMouseWatcher::start(Duration clock_zero,
                                                                          Sender<MouseWatchItem> events) {
  int stop_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0) return err(MouseWatchError{MouseWatchError::Reason::NoThread, static_cast<std::uint32_t>(errno)});
  auto [start_tx, start_rx] = reply_pair<StartAnswer>();
  auto ended = std::make_shared<ReplyState<Unit>>();
  auto start = std::make_shared<ReplySender<StartAnswer>>(std::move(start_tx));
  auto body = [clock_zero, events, stop_fd, start, ended] {
    ReplySender<Unit> end_signal(ended);  // closes as this body returns
    auto conn = Connection::open();
    int opcode = 0;
    if (!conn || !has_xinput2(conn->get(), &opcode)) {
      start->send({false, 0});
    } else {
      Display* d = conn->get();
      // One device mask of one 32-bit word, as the request lays it out.
      struct {
        xcb_input_event_mask_t head{XCB_INPUT_DEVICE_ALL_MASTER, 1};
        std::uint32_t bits = XCB_INPUT_XI_EVENT_MASK_RAW_MOTION | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS |
                             XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
      } mask;
      static_assert(sizeof mask == sizeof(xcb_input_event_mask_t) + sizeof(std::uint32_t));
      xcb_connection_t* c = xcb_of(d);
      const int error = first_error(
          c, {xcb_input_xi_select_events_checked(c, static_cast<xcb_window_t>(DefaultRootWindow(d)), 1, &mask.head)});
      start->send({error == 0, static_cast<std::uint32_t>(error)});
      if (error == 0) watch(d, opcode, clock_zero, events, stop_fd);
    }
    events.send(WatchEnded{});
  };
  auto thread = spawn_thread("mouse-watch", std::move(body));
  if (!thread) {
    close(stop_fd);
    return err(MouseWatchError{MouseWatchError::Reason::NoThread, static_cast<std::uint32_t>(thread.error().code)});
  }
  start.reset();
  std::optional<StartAnswer> answer = start_rx.wait();
  if (!answer || !answer->started) {
    thread->join();
    close(stop_fd);
    if (!answer) return err(MouseWatchError{MouseWatchError::Reason::EndedEarly, 0});
    return err(MouseWatchError{MouseWatchError::Reason::HookRefused, answer->code});
  }
  return std::unique_ptr<MouseWatch>(std::make_unique<XWatch>(stop_fd, std::move(thread).value(), ended));
}

}  // namespace quelk::x11
