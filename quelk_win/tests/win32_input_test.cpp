#include "quelk_win/win32_input.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "child_process.hpp"
#include "hook_probe.hpp"

namespace quelk::win {
namespace {

using testing::HookProbe;
using testing::SeenInput;
using testing::TestWindow;

// Run before main: as "--window-child=<name>", show a window at (900, 200)-(1100, 400), signal the
// event "<name>.ready" and keep the window until the event "<name>.done" is set.
const bool g_window_child_ran = [] {
  const auto name = testing::child_role_argument(L"window-child");
  if (!name) return false;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (*name + L".ready").c_str());
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, (*name + L".done").c_str());
  {
    TestWindow window(L"quelk_test.other_process", RECT{900, 200, 1100, 400});
    SetEvent(ready);
    while (MsgWaitForMultipleObjects(1, &done, FALSE, 30000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
      TestWindow::pump();
    }
  }
  std::_Exit(0);
}();

TEST(AbsoluteCoordinate, MapsTheVirtualScreenOntoSendInputRange) {
  struct Case {
    std::int32_t position, origin, size, expected;
  };
  const Case cases[] = {
      {0, 0, 1920, 0},          {1919, 0, 1920, 65535},  {960, 0, 1920, 32785}, {-5, 0, 1920, 0},
      {5000, 0, 1920, 65535},   {-1920, -1920, 3840, 0}, {1919, -1920, 3840, 65535},
      {0, -1920, 3840, 32777},  // the primary monitor's left edge on a screen with one to its left
      {7, 0, 1, 0},             {0, 0, 0, 0},            {-3, 0, -10, 0},
      {1, 0, 2, 65535},         {1, 0, 3, 32768},        // remainders round up
      {2147483647, -2147483647 - 1, 2147483647, 65535},  // no overflow at the extremes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_absolute_coordinate(c.position, c.origin, c.size), c.expected)
        << c.position << " on " << c.origin << "+" << c.size;
  }
}

TEST(ButtonFlags, SwapsLeftAndRightOnlyWhenTheButtonsAreSwapped) {
  struct Case {
    MouseButton button;
    bool swapped;
    DWORD press, release;
  };
  const Case cases[] = {
      {MouseButton::Left, false, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
      {MouseButton::Right, false, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP},
      {MouseButton::Middle, false, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP},
      {MouseButton::Left, true, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP},
      {MouseButton::Right, true, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP},
      {MouseButton::Middle, true, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP},
  };
  for (const Case& c : cases) {
    ButtonFlags flags = button_flags(c.button, c.swapped);
    EXPECT_EQ(flags.press, c.press) << static_cast<int>(c.button) << " swapped " << c.swapped;
    EXPECT_EQ(flags.release, c.release) << static_cast<int>(c.button) << " swapped " << c.swapped;
  }
}

constexpr DWORD kAbs = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK;

TEST(ClickInputs, BuildsOneBatchPerClick) {
  const Rect screen = virtual_screen();
  ASSERT_GT(screen.width, 0);
  const Point at{screen.x + 100, screen.y + 50};
  const LONG dx = to_absolute_coordinate(at.x, screen.x, screen.width);
  const LONG dy = to_absolute_coordinate(at.y, screen.y, screen.height);
  struct Case {
    const char* name;
    ClickRequest request;
    bool swapped;
    std::vector<DWORD> flags;
    bool absolute;
  };
  const Case cases[] = {
      {"single at the cursor", {MouseButton::Left, false, std::nullopt}, false,
       {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}, false},
      {"double at the cursor", {MouseButton::Middle, true, std::nullopt}, false,
       {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP}, false},
      {"single at a point", {MouseButton::Right, false, at}, false,
       {kAbs, kAbs | MOUSEEVENTF_RIGHTDOWN, kAbs | MOUSEEVENTF_RIGHTUP}, true},
      {"double at a point", {MouseButton::Left, true, at}, false,
       {kAbs, kAbs | MOUSEEVENTF_LEFTDOWN, kAbs | MOUSEEVENTF_LEFTUP, kAbs | MOUSEEVENTF_LEFTDOWN,
        kAbs | MOUSEEVENTF_LEFTUP},
       true},
      {"swapped buttons at a point", {MouseButton::Left, false, at}, true,
       {kAbs, kAbs | MOUSEEVENTF_RIGHTDOWN, kAbs | MOUSEEVENTF_RIGHTUP}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto batch = click_inputs(c.request, c.swapped);
    ASSERT_TRUE(batch.ok());
    ASSERT_EQ(batch->count, c.flags.size());
    for (std::size_t i = 0; i < batch->count; ++i) {
      const INPUT& input = batch->inputs[i];
      EXPECT_EQ(input.type, static_cast<DWORD>(INPUT_MOUSE));
      EXPECT_EQ(input.mi.dwFlags, c.flags[i]) << i;
      EXPECT_EQ(input.mi.dwExtraInfo, kOwnInputMarker) << i;
      EXPECT_EQ(input.mi.mouseData, 0u);
      EXPECT_EQ(input.mi.time, 0u);
      EXPECT_EQ(input.mi.dx, c.absolute ? dx : 0) << i;
      EXPECT_EQ(input.mi.dy, c.absolute ? dy : 0) << i;
    }
  }
}

TEST(AbsoluteMouseInput, CarriesTheMarkerAndTheGivenButtonFlags) {
  auto input = absolute_mouse_input(Point{0, 0}, MOUSEEVENTF_MIDDLEUP);
  ASSERT_TRUE(input.ok());
  EXPECT_EQ(input->mi.dwFlags, kAbs | MOUSEEVENTF_MIDDLEUP);
  EXPECT_EQ(input->mi.dwExtraInfo, kOwnInputMarker);
  EXPECT_EQ(sizeof(INPUT), 40u);
}

// The virtual screen of the test display: one 1920 x 1080 monitor (Xvfb or a real machine) at the
// origin; tests that need a point use the middle of the primary monitor.
Point middle() { return Point{GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2}; }

class SentInput : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(probe.installed()); }
  HookProbe probe;
  Win32Input input;
};

TEST_F(SentInput, ClickReachesAHookAsOneMarkedBatch) {
  const Point at = middle();
  ASSERT_TRUE(input.click(ClickRequest{MouseButton::Left, true, at}).ok());
  std::vector<SeenInput> seen = probe.wait_for(5);
  const WPARAM expected[] = {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP};
  ASSERT_EQ(seen.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(seen[i].message, expected[i]) << i;
    EXPECT_EQ(seen[i].extra, kOwnInputMarker) << i;
    EXPECT_NE(seen[i].flags & LLMHF_INJECTED, 0u) << i;
    EXPECT_EQ(seen[i].point.x, at.x) << i;
    EXPECT_EQ(seen[i].point.y, at.y) << i;
  }
}

TEST_F(SentInput, ClickAtTheCursorDoesNotMove) {
  const Point at{middle().x - 200, middle().y + 100};
  ASSERT_TRUE(SetCursorPos(at.x, at.y));
  probe.settle();  // SetCursorPos may or may not show as a move
  probe.clear();
  ASSERT_TRUE(input.click(ClickRequest{MouseButton::Right, false, std::nullopt}).ok());
  std::vector<SeenInput> seen = probe.wait_for(2);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].message, static_cast<WPARAM>(WM_RBUTTONDOWN));
  EXPECT_EQ(seen[1].message, static_cast<WPARAM>(WM_RBUTTONUP));
  for (const SeenInput& s : seen) {
    EXPECT_EQ(s.extra, kOwnInputMarker);
    EXPECT_EQ(s.point.x, at.x);
    EXPECT_EQ(s.point.y, at.y);
  }
  EXPECT_EQ(input.cursor_position(), at);
}

TEST_F(SentInput, MovePressAndReleaseGoOutSingly) {
  const Point a{middle().x + 10, middle().y + 20};
  const Point b{middle().x + 30, middle().y + 40};
  ASSERT_TRUE(input.move_to(a).ok());
  ASSERT_TRUE(input.press(MouseButton::Middle, b).ok());
  ASSERT_TRUE(input.release(MouseButton::Middle, a).ok());
  // An absolute press or release elsewhere also moves the pointer: hooks see that move first.
  std::vector<SeenInput> seen = probe.wait_for(5);
  const SeenInput expected[] = {{WM_MOUSEMOVE, {a.x, a.y}},   {WM_MOUSEMOVE, {b.x, b.y}},
                                {WM_MBUTTONDOWN, {b.x, b.y}}, {WM_MOUSEMOVE, {a.x, a.y}},
                                {WM_MBUTTONUP, {a.x, a.y}}};
  ASSERT_EQ(seen.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(seen[i].message, expected[i].message) << i;
    EXPECT_EQ(seen[i].point.x, expected[i].point.x) << i;
    EXPECT_EQ(seen[i].point.y, expected[i].point.y) << i;
    EXPECT_EQ(seen[i].extra, kOwnInputMarker) << i;
  }
}

TEST_F(SentInput, ReleaseFollowsSwappedButtons) {
  const BOOL was_swapped = SwapMouseButton(TRUE);
  const bool swapped_now = buttons_swapped();
  SwapMouseButton(was_swapped);
  if (!swapped_now) GTEST_SKIP() << "this system does not report swapped buttons";
  const Point at = middle();
  ASSERT_TRUE(SetCursorPos(at.x, at.y));
  probe.settle();
  probe.clear();
  SwapMouseButton(TRUE);
  auto released = release_button_at(MouseButton::Left, at);
  SwapMouseButton(was_swapped);
  ASSERT_TRUE(released.ok());
  std::vector<SeenInput> seen = probe.settle();
  ASSERT_FALSE(seen.empty());
  // The hook sees the physical button: the right one, which acts as the left one when swapped.
  EXPECT_EQ(seen.back().message, static_cast<WPARAM>(WM_RBUTTONUP));
  EXPECT_EQ(seen.back().extra, kOwnInputMarker);
}

TEST(OnAScreen, KnowsTheMonitorEdges) {
  Win32Input input;
  const std::int32_t w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  const Rect screen = input.virtual_screen();
  struct Case {
    Point p;
    bool expected;
  };
  const Case cases[] = {
      {{0, 0}, true}, {{w - 1, h - 1}, true}, {{w / 2, h / 2}, true},
      {{screen.x - 1, 0}, false}, {{screen.x + screen.width, 0}, false},
      {{0, screen.y + screen.height}, false}, {{-100000, -100000}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(input.on_a_screen(c.p), c.expected) << c.p.x << "," << c.p.y;
}

TEST(IsOwnWindowAt, TellsThisProcessesWindowsFromOthers) {
  TestWindow top(L"quelk_test.own", RECT{200, 200, 500, 400});
  TestWindow child(L"quelk_test.child", RECT{10, 10, 110, 60}, top.handle());
  TestWindow listed(L"quelk_test.listed", RECT{600, 200, 700, 300});
  Win32Input input;
  const WindowId own[] = {window_id(listed.handle())};
  struct Case {
    const char* name;
    Point p;
    std::span<const WindowId> own;
    bool expected;
  };
  const Case cases[] = {
      {"a window of this process, not listed", {300, 300}, {}, true},
      {"its child window: the root counts", {215, 215}, {}, true},
      {"a listed window", {650, 250}, own, true},
      {"the desktop belongs to another process", {1500, 900}, own, false},
  };
  for (const Case& c : cases) EXPECT_EQ(input.is_own_window_at(c.own, c.p), c.expected) << c.name;
}

TEST(IsOwnWindowAt, AnotherProcesssWindowCountsOnlyWhenListed) {
  const std::wstring name = L"quelk_test.window." + std::to_wstring(GetCurrentProcessId());
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, (name + L".ready").c_str());
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, (name + L".done").c_str());
  HANDLE child = testing::start_self(L"--window-child=" + name);
  ASSERT_NE(child, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  TestWindow::pump();

  const Point over{1000, 300};
  HWND other = GetAncestor(WindowFromPoint(POINT{over.x, over.y}), GA_ROOT);
  DWORD process = 0;
  GetWindowThreadProcessId(other, &process);
  EXPECT_NE(process, GetCurrentProcessId());
  Win32Input input;
  const WindowId listed[] = {window_id(other)};
  EXPECT_FALSE(input.is_own_window_at({}, over));
  EXPECT_TRUE(input.is_own_window_at(listed, over));

  SetEvent(done);
  EXPECT_EQ(testing::finish_child(child), 0u);
  CloseHandle(ready);
  CloseHandle(done);
}

TEST(RaiseThreadPriority, RaisesTheCallingThread) {
  std::thread worker([] {
    EXPECT_EQ(raise_thread_priority(), std::nullopt);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
  });
  worker.join();
}

}  // namespace
}  // namespace quelk::win
