// The services' error traps beside a toolkit that has put its own Xlib error handler in place, as the
// xcb platform does when it connects: the services still see the errors of their own requests (a
// hotkey that another client holds), and the toolkit still sees the errors of its connection.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <vector>

#include "quelk_sys/hotkeys.hpp"
#include "quelk_x11/x11_display.hpp"
#include "quelk_x11/x11_hotkeys.hpp"
#include "x11_test_support.hpp"
#include "../src/x11_xlib.hpp"

namespace quelk::x11 {
namespace {

// A toolkit's connection and the handler it puts in place, which notes every error it is given.
class Toolkit {
 public:
  Toolkit() : display_(XOpenDisplay(nullptr)) {
    seen().clear();
    before_ = XSetErrorHandler(&Toolkit::on_error);
  }
  ~Toolkit() {
    XSetErrorHandler(before_);
    if (display_) XCloseDisplay(display_);
  }
  Toolkit(const Toolkit&) = delete;
  Toolkit& operator=(const Toolkit&) = delete;

  Display* display() const { return display_; }
  // The codes of the errors that reached the handler for `d`.
  static std::vector<int> seen_for(Display* d) {
    std::lock_guard lock(mutex());
    std::vector<int> out;
    for (const auto& [display, code] : seen())
      if (display == d) out.push_back(code);
    return out;
  }

 private:
  static int on_error(Display* d, XErrorEvent* e) {
    std::lock_guard lock(mutex());
    seen().push_back({d, e->error_code});
    return 0;
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::pair<Display*, int>>& seen() {
    static std::vector<std::pair<Display*, int>> s;
    return s;
  }

  Display* display_;
  int (*before_)(Display*, XErrorEvent*) = nullptr;
};

// A window id that no longer names a window: any request about it is answered with BadWindow.
unsigned long gone_window(Display* d) {
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(d, w);
  XSync(d, False);
  return w;
}

struct TakenCase {
  const char* name;
  Shortcut shortcut;
  bool toolkit_first;  // the toolkit connects before the hotkey service opens its connection
};

class TakenBesideAToolkit : public ::testing::TestWithParam<TakenCase> {};

TEST_P(TakenBesideAToolkit, AHotkeyAnotherClientHoldsIsTaken) {
  QUELK_NEED_DISPLAY();
  const TakenCase& c = GetParam();
  auto holder = Connection::open();
  ASSERT_TRUE(holder);
  Display* other = holder->get();
  const KeyCode code = XKeysymToKeycode(other, keysym_of(c.shortcut.key));
  const unsigned mods = (c.shortcut.ctrl ? ControlMask : 0u) | (c.shortcut.alt ? Mod1Mask : 0u);
  XGrabKey(other, code, mods, DefaultRootWindow(other), True, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  std::optional<Toolkit> toolkit;
  if (c.toolkit_first) toolkit.emplace();
  HotkeyService service = HotkeyService::start(hotkey_port_factory(), [](HotkeySlot) {});
  ASSERT_TRUE(service.running());
  if (!c.toolkit_first) toolkit.emplace();

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(service.set(HotkeySlot::Click, c.shortcut), HotkeyOutcome::Taken);
  ::testing::internal::GetCapturedStderr();
  // A free shortcut is still had, and the grab that failed left nothing behind.
  EXPECT_EQ(service.set(HotkeySlot::Play, {ShortcutKey::f(11), true, true, true}), HotkeyOutcome::Registered);
  EXPECT_TRUE(Toolkit::seen_for(toolkit->display()).empty());
  service.stop();
  XUngrabKey(other, code, mods, DefaultRootWindow(other));
  XSync(other, False);
}

INSTANTIATE_TEST_SUITE_P(Shortcuts, TakenBesideAToolkit,
                         ::testing::Values(TakenCase{"f6_toolkit_after", {ShortcutKey::f(6)}, false},
                                           TakenCase{"f6_toolkit_first", {ShortcutKey::f(6)}, true},
                                           TakenCase{"ctrl_alt_f9_toolkit_after", {ShortcutKey::f(9), true, true},
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ErrorTrapBesideAToolkit, EachErrorReachesTheOneWhoseRequestItWas) {
  QUELK_NEED_DISPLAY();
  auto own = Connection::open();
  ASSERT_TRUE(own);
  Display* d = own->get();
  Toolkit toolkit;
  Display* tk = toolkit.display();
  ASSERT_NE(tk, nullptr);
  const unsigned long gone = gone_window(d);
  {
    ErrorTrap outer(d);
    XMapWindow(tk, gone);
    XSync(tk, False);
    XMapWindow(d, gone);
    EXPECT_EQ(outer.sync(), BadWindow);
    EXPECT_EQ(outer.sync(), 0);  // told once
    {
      ErrorTrap inner(d);
      XUnmapWindow(d, gone);
      EXPECT_EQ(inner.sync(), BadWindow);
    }
    EXPECT_EQ(outer.sync(), 0);  // the inner trap's error was its own
  }
  // Only the toolkit's own request reached its handler, and the handler is in place again.
  EXPECT_EQ(Toolkit::seen_for(tk), std::vector<int>{BadWindow});
  XUnmapWindow(tk, gone);
  XSync(tk, False);
  EXPECT_EQ(Toolkit::seen_for(tk), (std::vector<int>{BadWindow, BadWindow}));
  EXPECT_TRUE(Toolkit::seen_for(d).empty());
}

}  // namespace
}  // namespace quelk::x11
