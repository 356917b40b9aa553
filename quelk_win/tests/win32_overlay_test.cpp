/*
 * Drives the location-picking overlay end to end on a live desktop. Each test starts an overlay
 * through start_overlay, finds its window by class name, then feeds it real mouse input or posted
 * messages. It then reads the one PickResult that the overlay's reply sends into a channel. A
 * second overlay fails while one runs, so the fixture waits in start() for the new window to
 * appear and be shown, and in TearDown for every overlay window to vanish. A last plain test
 * checks the UTF-16 conversion of the overlay texts.
 */
#include "quelk_win/win32_overlay.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "quelk_core/channel.hpp"
#include "quelk_win/win32_input.hpp"

namespace quelk::win {
namespace {

using namespace std::chrono_literals;

const char kHint[] = "Click where the clicks should go \xC2\xB7 Esc to cancel";

struct OverlayFixture : ::testing::Test {
  // Replaced on each start(), so a loop of cases reads only the current pick's result.
  Receiver<PickResult> results;
  HWND window = nullptr;

  // Starts a pick and waits for its window to appear.
  void start(std::string hint = kHint, std::string position = "X {x} \xC2\xB7 Y {y}") {
    // The reply lambda holds a copy of the sender, so the channel stays open for as long as the
    // overlay keeps its reply.
    auto [tx, rx] = channel<PickResult>();
    results = std::move(rx);
    start_overlay(OverlayTask{std::move(hint), std::move(position),
                              PickReply([tx](PickResult r) { (void)tx.send(r); })});
    const auto end = std::chrono::steady_clock::now() + 5s;
    // Both waits share one 5-second deadline, so a slow first step leaves less time for the window
    // to become visible.
    while ((window = FindWindowW(kOverlayClass, nullptr)) == nullptr && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(window, nullptr);
    // Shown after its first picture; then let it take the foreground.
    while (!IsWindowVisible(window) && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(IsWindowVisible(window));
    // Gives the shown window time to come to the foreground before any input is sent to it.
    std::this_thread::sleep_for(100ms);
  }
  // Returns an empty optional after 5 seconds without a result, which then fails the comparison in
  // the caller.
  std::optional<PickResult> result() { return results.recv_for(5s); }
  // Posting is asynchronous: the assertion only checks that the message was queued, not that the
  // overlay has handled it.
  void post(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) { ASSERT_TRUE(PostMessageW(window, message, wparam, lparam)); }
  void TearDown() override {
    // Every overlay ends before the next test starts (one at a time).
    const auto end = std::chrono::steady_clock::now() + 5s;
    // Without this wait, the next start() could find the old, closing window by class name instead
    // of the new one.
    while (FindWindowW(kOverlayClass, nullptr) != nullptr && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(50ms);
  }
};

// Each event carries MOUSEEVENTF_MOVE, so the cursor moves to p before any button flag in the same
// event takes effect. The 30 ms pause lets the overlay handle it before the next event.
void send_mouse(Point p, DWORD flags) {
  const Rect screen = virtual_screen();
  INPUT in{};
  in.type = INPUT_MOUSE;
  // Absolute input with MOUSEEVENTF_VIRTUALDESK is scaled over the whole virtual screen, so the
  // pixel is converted relative to its origin and size.
  in.mi.dx = to_absolute_coordinate(p.x, screen.x, screen.width);
  in.mi.dy = to_absolute_coordinate(p.y, screen.y, screen.height);
  in.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_VIRTUALDESK | MOUSEEVENTF_MOVE | flags;
  ASSERT_EQ(SendInput(1, &in, sizeof(in)), 1u);
  std::this_thread::sleep_for(30ms);
}

TEST_F(OverlayFixture, CoversTheVirtualScreenWithALayeredTopmostWindow) {
  start();
  RECT r{};
  GetWindowRect(window, &r);
  const Rect screen = virtual_screen();
  EXPECT_EQ((Rect{r.left, r.top, r.right - r.left, r.bottom - r.top}), screen);
  const LONG_PTR ex = GetWindowLongPtrW(window, GWL_EXSTYLE);
  // Masks out every other extended style, so only these three flags have to be set.
  EXPECT_EQ(ex & (WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST), WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
  wchar_t title[128] = {};
  GetWindowTextW(window, title, 128);
  EXPECT_EQ(std::wstring(title), L"Click where the clicks should go \u00b7 Esc to cancel");
  post(WM_KEYDOWN, VK_ESCAPE);
  EXPECT_EQ(result(), PickResult::cancel());
}

TEST_F(OverlayFixture, LeftClickPicksWhereTheButtonWentDown) {
  start();
  send_mouse({500, 400}, 0);
  // The button goes down at (500, 400) and comes up at (620, 450) after a drag; the expected pick
  // is the press point, not the release point.
  send_mouse({500, 400}, MOUSEEVENTF_LEFTDOWN);
  send_mouse({620, 450}, 0);
  send_mouse({620, 450}, MOUSEEVENTF_LEFTUP);
  EXPECT_EQ(result(), PickResult::at({500, 400}));
  // The window must already be destroyed by the time the result can be received.
  EXPECT_EQ(FindWindowW(kOverlayClass, nullptr), nullptr) << "the window and its class are gone";
}

TEST_F(OverlayFixture, KeysAndReleasesWithoutAPressDoNotEndThePick) {
  struct Case {
    const char* name;
    std::vector<std::pair<UINT, WPARAM>> ignored;
    UINT ending;
    WPARAM ending_wparam;
  };
  const Case cases[] = {
      {"escape after other keys", {{WM_KEYDOWN, 'A'}, {WM_KEYDOWN, VK_RETURN}}, WM_KEYDOWN, VK_ESCAPE},
      {"right click after stray releases", {{WM_LBUTTONUP, 0}, {WM_RBUTTONUP, 0}, {WM_RBUTTONDOWN, 0}}, WM_RBUTTONUP, 0},
      {"focus lost, then escape", {{WM_KILLFOCUS, 0}, {WM_ACTIVATE, WA_INACTIVE}}, WM_KEYDOWN, VK_ESCAPE},
  };
  for (const Case& c : cases) {
    start();
    // Every message carries the point (20, 20) in lParam, as a mouse message would.
    for (const auto& [message, wparam] : c.ignored) post(message, wparam, MAKELPARAM(20, 20));
    std::this_thread::sleep_for(200ms);
    // After 200 ms, an empty try_recv shows that none of the stray messages ended the pick.
    EXPECT_EQ(results.try_recv(), std::nullopt) << c.name;
    post(c.ending, c.ending_wparam, MAKELPARAM(20, 20));
    EXPECT_EQ(result(), PickResult::cancel()) << c.name;
    // Called by hand so that each case waits for its overlay to close before the next start(). The
    // fixture calls it again after the last case, which only waits once more.
    TearDown();
  }
}

TEST_F(OverlayFixture, WindowClosedFromOutsideEndsAsACancelWithoutALogLine) {
  ::testing::internal::CaptureStderr();
  start("", "");  // no hint box and no label: the crosshair alone
  post(WM_CLOSE);
  EXPECT_EQ(result(), PickResult::cancel());
  // Waits for the overlay to finish before reading stderr, so anything logged while it closes is
  // captured too.
  TearDown();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(OverlayFixture, SecondOverlayWhileOneRunsFailsAtTheClass) {
  start();
  ::testing::internal::CaptureStderr();
  auto [tx, rx] = channel<PickResult>();
  start_overlay(OverlayTask{"second", "", PickReply([tx](PickResult r) { (void)tx.send(r); })});
  EXPECT_EQ(rx.recv_for(5s), PickResult::cancel());
  // Lets the log line be written before the captured text is read.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "the overlay for picking a location failed: its window class could not be registered "
            "(Windows error code 1410)\n");
  // The first overlay is still running, so a full right click on it still ends its pick as a
  // cancel.
  post(WM_RBUTTONDOWN);
  post(WM_RBUTTONUP);
  EXPECT_EQ(result(), PickResult::cancel());
}

TEST(OverlayText, Utf16UnitsOfTheTexts) {
  // Empty text gives no string at all rather than an empty one, and a four-byte UTF-8 sequence
  // becomes two UTF-16 units.
  EXPECT_EQ(text_to_utf16(""), std::nullopt);
  EXPECT_EQ(text_to_utf16("X {x}"), std::wstring(L"X {x}"));
  EXPECT_EQ(text_to_utf16("\xF0\x9F\x98\x80"), std::wstring(L"\U0001F600"));
}

}  // namespace
}  // namespace quelk::win
