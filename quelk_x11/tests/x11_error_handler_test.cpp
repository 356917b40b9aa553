// The services' X errors beside other code of the process that uses Xlib's error handler, one slot for
// the whole process: a toolkit that sets its handler once as it connects, and libraries that swap theirs
// in for a moment around a request of their own, on a thread and a display of their own. Each error of
// a service is seen by the service, none reaches the other code's handler, and the slot holds what the
// other code left there.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "quelk_sys/hotkeys.hpp"
#include "quelk_x11/x11_display.hpp"
#include "quelk_x11/x11_hotkeys.hpp"
#include "x11_test_support.hpp"
#include "../src/x11_windows.hpp"
#include "../src/x11_xlib.hpp"

namespace quelk::x11 {
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);

// A window id that no longer names a window: any request about it is answered with BadWindow.
Window gone_window(Display* d) {
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(d, w);
  XSync(d, False);
  return w;
}

// Xlib tells the handler in the slot only by setting another; nothing else runs while this looks.
ErrorHandler handler_in_place() {
  const ErrorHandler now = XSetErrorHandler(nullptr);
  XSetErrorHandler(now);
  return now;
}

enum class Others : std::uint8_t { Nothing, SetOnce, SwapInALoop };

// The other code of the process, on a thread and an X connection of its own. Its handler counts the
// errors it is given: those of its own requests, and any of another connection, which it should never
// see.
class OtherCode {
 public:
  explicit OtherCode(Others what) : what_(what) {
    counts() = {};
    if (what_ == Others::Nothing) return;
    // Opened as the services open theirs: a busy server refuses a connection now and then.
    auto conn = Connection::open();
    EXPECT_TRUE(conn) << conn.error().text();
    if (!conn) return;
    conn_ = std::move(conn).value();
    display_ = conn_.get();
    gone_ = gone_window(display_);
    thread_ = std::thread([this] { run(); });
  }
  ~OtherCode() { stop(); }
  OtherCode(const OtherCode&) = delete;
  OtherCode& operator=(const OtherCode&) = delete;

  // The services are halfway through their work: a toolkit that connects now sets its handler.
  void halfway() { halfway_ = true; }
  void stop() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    thread_.join();
    conn_ = Connection();
  }
  static int on_error(Display* d, XErrorEvent*) {
    std::lock_guard lock(mutex());
    (d == counts().display ? counts().own : counts().foreign)++;
    return 0;
  }
  static int own_errors() {
    std::lock_guard lock(mutex());
    return counts().own;
  }
  static int foreign_errors() {
    std::lock_guard lock(mutex());
    return counts().foreign;
  }

 private:
  struct Counts {
    Display* display = nullptr;
    int own = 0, foreign = 0;
  };
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static Counts& counts() {
    static Counts c;
    return c;
  }
  void fail_a_request() {
    XMapWindow(display_, gone_);
    XSync(display_, False);
  }
  void run() {
    {
      std::lock_guard lock(mutex());
      counts().display = display_;
    }
    if (what_ == Others::SetOnce) {
      while (!halfway_ && !stopping_) std::this_thread::yield();
      XSetErrorHandler(on_error);
      fail_a_request();
      return;
    }
    while (!stopping_) {
      const ErrorHandler old = XSetErrorHandler(on_error);
      fail_a_request();
      XSetErrorHandler(old);
    }
  }

  Others what_;
  Connection conn_;
  Display* display_ = nullptr;
  Window gone_ = 0;
  std::atomic<bool> halfway_{false}, stopping_{false};
  std::thread thread_;
};

enum class Fault : std::uint8_t { HeldKey, GoneWindow };

struct ErrorCase {
  const char* name;
  Others others;
  Fault fault;
};

class ErrorsBesideOtherCode : public ::testing::TestWithParam<ErrorCase> {};

constexpr int kRounds = 200;

// Each round meets one X error of a service; the number of rounds in which the service saw it.
int rounds_seen(Fault fault, OtherCode& other) {
  int seen = 0;
  if (fault == Fault::HeldKey) {
    auto holder = Connection::open();
    EXPECT_TRUE(holder) << holder.error().text();
    if (!holder) return 0;
    Display* h = holder->get();
    const KeyCode f6 = XKeysymToKeycode(h, XK_F6);
    EXPECT_EQ(testing::grab_key(h, f6, 0), 0);
    HotkeyService service = HotkeyService::start(hotkey_port_factory(), [](HotkeySlot) {});
    EXPECT_TRUE(service.running());
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < kRounds; ++i) {
      if (i == kRounds / 2) other.halfway();
      seen += service.set(HotkeySlot::Click, {ShortcutKey::f(6)}) == HotkeyOutcome::Taken ? 1 : 0;
    }
    ::testing::internal::GetCapturedStderr();
    // The held-key refusals left no grab behind: a free key is still had.
    EXPECT_EQ(service.set(HotkeySlot::Click, {ShortcutKey::f(7)}), HotkeyOutcome::Registered);
    service.stop();
    return seen;
  }
  auto own = Connection::open();
  EXPECT_TRUE(own) << own.error().text();
  if (!own) return 0;
  const Window gone = gone_window(own->get());
  const WindowFacts facts(own->get());
  for (int i = 0; i < kRounds; ++i) {
    if (i == kRounds / 2) other.halfway();
    // Unseen, the error would leave the window standing as its own client.
    seen += facts.top_level(gone).window == 0 ? 1 : 0;
  }
  return seen;
}

TEST_P(ErrorsBesideOtherCode, EachErrorIsSeenByTheServiceAlone) {
  QUELK_NEED_DISPLAY();
  const ErrorCase& c = GetParam();
  const ErrorHandler before = handler_in_place();
  OtherCode other(c.others);
  EXPECT_EQ(rounds_seen(c.fault, other), kRounds);
  other.stop();
  EXPECT_EQ(OtherCode::foreign_errors(), 0);
  if (c.others != Others::Nothing) {
    EXPECT_GT(OtherCode::own_errors(), 0);  // its own errors still reach it
  }
  EXPECT_EQ(handler_in_place(), c.others == Others::SetOnce ? &OtherCode::on_error : before);
  XSetErrorHandler(before);
}

INSTANTIATE_TEST_SUITE_P(
    Others, ErrorsBesideOtherCode,
    ::testing::Values(ErrorCase{"held_key_alone", Others::Nothing, Fault::HeldKey},
                      ErrorCase{"held_key_toolkit_connects", Others::SetOnce, Fault::HeldKey},
                      ErrorCase{"held_key_library_swaps", Others::SwapInALoop, Fault::HeldKey},
                      ErrorCase{"gone_window_alone", Others::Nothing, Fault::GoneWindow},
                      ErrorCase{"gone_window_toolkit_connects", Others::SetOnce, Fault::GoneWindow},
                      ErrorCase{"gone_window_library_swaps", Others::SwapInALoop, Fault::GoneWindow}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelk::x11
