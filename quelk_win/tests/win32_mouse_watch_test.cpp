#include "quelk_win/win32_mouse_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "hook_probe.hpp"
#include "quelk_win/win32_input.hpp"
#include "quelk_win/win32_clock.hpp"

namespace quelk::win {
namespace {

using namespace std::chrono_literals;
using testing::TestWindow;

// 70 characters: longer than the 64 units the hook asks for.
const wchar_t kLongClass[] = L"quelk_test.a_window_class_whose_name_runs_on_well_past_sixty_four_unit";

class MouseHook : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [sender, receiver] = channel<MouseWatchItem>();
    events = std::move(receiver);
    zero = clock.now();
    auto started = watcher.start(zero, std::move(sender));
    ASSERT_TRUE(started.ok()) << started.error().text();
    watch = std::move(started.value());
  }

  // The input went through this thread's queue as well: what is left there would reach the next
  // test's windows, a menu of the tray's among them, as clicks outside it.
  void TearDown() override {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }

  // Events until `count` of them arrived or nothing came for a second.
  std::vector<HookEvent> take(std::size_t count) {
    std::vector<HookEvent> got;
    while (got.size() < count) {
      auto item = events.recv_for(1s);
      if (!item) break;
      if (auto* event = std::get_if<HookEvent>(&*item)) got.push_back(*event);
    }
    return got;
  }

  Win32Clock clock;
  Win32MouseWatcher watcher;
  Win32Input input;
  Receiver<MouseWatchItem> events;
  Duration zero{};
  std::unique_ptr<MouseWatch> watch;
};

TEST_F(MouseHook, ReportsMovesPressesAndReleasesInOrder) {
  TestWindow own(kLongClass, RECT{300, 300, 600, 500});
  const Point on_own{400, 400};
  const Point on_desktop{1500, 900};
  const Point moved{700, 650};
  // The test window's own messages (and its first paint) may already have made moves.
  while (events.try_recv()) {
  }
  const Duration before = clock.now() - zero;

  ASSERT_TRUE(input.move_to(moved).ok());
  ASSERT_TRUE(input.click(ClickRequest{MouseButton::Left, false, on_own}).ok());
  ASSERT_TRUE(input.click(ClickRequest{MouseButton::Right, false, on_desktop}).ok());
  ASSERT_TRUE(input.press(MouseButton::Middle, on_desktop).ok());
  ASSERT_TRUE(input.release(MouseButton::Middle, on_desktop).ok());

  struct Expected {
    HookKind kind;
    HookButton button;
    Point point;
    OwnWindow own;
  };
  const Expected expected[] = {
      {HookKind::Move, HookButton::Left, moved, OwnWindow::NotLooked},
      {HookKind::Move, HookButton::Left, on_own, OwnWindow::NotLooked},
      {HookKind::Press, HookButton::Left, on_own, OwnWindow::Own},
      {HookKind::Release, HookButton::Left, on_own, OwnWindow::NotLooked},
      {HookKind::Move, HookButton::Left, on_desktop, OwnWindow::NotLooked},
      {HookKind::Press, HookButton::Right, on_desktop, OwnWindow::Other},
      {HookKind::Release, HookButton::Right, on_desktop, OwnWindow::NotLooked},
      {HookKind::Press, HookButton::Middle, on_desktop, OwnWindow::Other},
      {HookKind::Release, HookButton::Middle, on_desktop, OwnWindow::NotLooked},
  };
  std::vector<HookEvent> got = take(std::size(expected));
  ASSERT_EQ(got.size(), std::size(expected));
  Duration last = before;
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].kind, expected[i].kind);
    if (got[i].kind != HookKind::Move) {
      EXPECT_EQ(got[i].button, expected[i].button);
    }
    EXPECT_EQ(got[i].point, expected[i].point);
    EXPECT_EQ(got[i].own_window, expected[i].own);
    EXPECT_GE(got[i].time, last);
    last = got[i].time;
  }
  EXPECT_LE(last, clock.now() - zero);

  // The press on the program's window names its class, cut to the 63 units the system fills.
  const std::u16string long_class(kLongClass, kLongClass + 63);
  EXPECT_EQ(got[2].class_name(), long_class);
  // Over the desktop: under wine no window answers there (an empty class); on Windows the desktop's
  // root window is another process's, with its own class.
  if (HWND desktop = GetAncestor(WindowFromPoint(POINT{on_desktop.x, on_desktop.y}), GA_ROOT)) {
    wchar_t name[64];
    int n = GetClassNameW(desktop, name, 64);
    EXPECT_EQ(got[5].class_name(), std::u16string(name, name + n));
  } else {
    EXPECT_TRUE(got[5].class_name().empty());
  }
  for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 8u}) EXPECT_TRUE(got[i].class_name().empty()) << i;
}

TEST_F(MouseHook, WheelAndOtherButtonsGiveNoEvent) {
  ASSERT_TRUE(input.move_to(Point{800, 500}).ok());
  ASSERT_EQ(take(1).size(), 1u);
  INPUT wheel{};
  wheel.type = INPUT_MOUSE;
  wheel.mi.dwFlags = MOUSEEVENTF_WHEEL;
  wheel.mi.mouseData = static_cast<DWORD>(-WHEEL_DELTA);
  INPUT x_button[2]{};
  x_button[0].type = x_button[1].type = INPUT_MOUSE;
  x_button[0].mi.dwFlags = MOUSEEVENTF_XDOWN;
  x_button[1].mi.dwFlags = MOUSEEVENTF_XUP;
  x_button[0].mi.mouseData = x_button[1].mi.mouseData = XBUTTON1;
  ASSERT_TRUE(send_inputs(std::span<const INPUT>(&wheel, 1)).ok());
  ASSERT_TRUE(send_inputs(std::span<const INPUT>(x_button, 2)).ok());
  // A move afterwards shows that the hook kept going and that nothing came in between.
  ASSERT_TRUE(input.move_to(Point{810, 510}).ok());
  std::vector<HookEvent> got = take(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, HookKind::Move);
  EXPECT_EQ(got[0].point, (Point{810, 510}));
}

TEST_F(MouseHook, StopEndsTheChannelWithWatchEnded) {
  ASSERT_TRUE(input.move_to(Point{820, 520}).ok());
  watch->stop();
  watch->stop();  // a second stop changes nothing
  bool ended = false;
  while (auto item = events.recv_for(1s)) {
    EXPECT_FALSE(ended) << "an item came after WatchEnded";
    ended = std::holds_alternative<WatchEnded>(*item);
  }
  EXPECT_TRUE(ended);
  // Input after the stop reaches nobody; the hook is gone.
  ASSERT_TRUE(input.move_to(Point{830, 530}).ok());
  EXPECT_FALSE(events.recv_for(300ms).has_value());
}

TEST(MouseWatchers, RefusedHookAnswersWithWindowsCodeAndEnds) {
  const Win32MouseWatcher::HookInstaller refuse = [](int, HOOKPROC, HINSTANCE, DWORD) -> HHOOK {
    SetLastError(ERROR_HOOK_NEEDS_HMOD);
    return nullptr;
  };
  const Win32MouseWatcher::HookInstaller all_bits = [](int, HOOKPROC, HINSTANCE, DWORD) -> HHOOK {
    SetLastError(ERROR_ACCESS_DENIED);
    return reinterpret_cast<HHOOK>(~static_cast<std::uintptr_t>(0));
  };
  struct Case {
    const char* name;
    Win32MouseWatcher::HookInstaller install;
    std::uint32_t code;
  };
  for (const Case& c : {Case{"null hook", refuse, ERROR_HOOK_NEEDS_HMOD},
                        Case{"invalid hook", all_bits, ERROR_ACCESS_DENIED}}) {
    SCOPED_TRACE(c.name);
    Win32MouseWatcher watcher(c.install);
    auto [sender, events] = channel<MouseWatchItem>();
    auto started = watcher.start(Duration{0}, std::move(sender));
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), (MouseWatchError{MouseWatchError::Reason::HookRefused, c.code}));
    EXPECT_EQ(started.error().text(), "the mouse could not be watched: Windows refused to install the mouse hook "
                                      "(Windows error code " + std::to_string(c.code) + ")");
    // The thread ended without entering its loop; its channel says so.
    auto item = events.recv_for(2s);
    ASSERT_TRUE(item.has_value());
    EXPECT_TRUE(std::holds_alternative<WatchEnded>(*item));
  }
}

TEST(MouseWatchers, TwoWatchesSeeTheSameInput) {
  // Each watch thread holds its own hook state: two at once do not mix their channels.
  Win32Clock clock;
  Win32MouseWatcher watcher;
  auto [first_sender, first] = channel<MouseWatchItem>();
  auto [second_sender, second] = channel<MouseWatchItem>();
  auto a = watcher.start(clock.now(), std::move(first_sender));
  auto b = watcher.start(clock.now(), std::move(second_sender));
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  Win32Input input;
  ASSERT_TRUE(input.move_to(Point{850, 550}).ok());
  for (auto* events : {&first, &second}) {
    auto item = events->recv_for(2s);
    ASSERT_TRUE(item.has_value());
    ASSERT_TRUE(std::holds_alternative<HookEvent>(*item));
    EXPECT_EQ(std::get<HookEvent>(*item).point, (Point{850, 550}));
  }
}

}  // namespace
}  // namespace quelk::win
