#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "quelk_core/channel.hpp"
#include "quelk_x11/x11_input.hpp"
#include "quelk_x11/x11_overlay.hpp"
#include "x11_test_support.hpp"
#include "../src/x11_checked.hpp"
#include "../src/x11_xlib.hpp"

namespace quelk::x11 {
namespace {

using namespace std::chrono_literals;

struct OverlayRun {
  Receiver<PickResult> results;
  Connection probe;
};

constexpr const char* kHint = "Click where the clicks should go \xC2\xB7 Esc to cancel";

OverlayTask task_into(Sender<PickResult> tx) {
  return OverlayTask{kHint, "X {x} \xC2\xB7 Y {y}", PickReply([tx](PickResult r) { tx.send(r); })};
}

// The overlay's window, found as a desktop tool finds it: the top-level window with the hint as its
// title. Asked checked, so that the test's own requests meet no error handler either.
xcb_window_t overlay_window(Display* d) {
  xcb_connection_t* c = xcb_of(d);
  FirstError errors;
  const auto tree = errors.reply(xcb_query_tree_reply, c, xcb_query_tree(c, DefaultRootWindow(d)));
  if (!tree) return XCB_NONE;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    if (property8(c, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 256, errors) == kHint) return children[i];
  }
  return XCB_NONE;
}

// The other code of the process holds Xlib's error handler, and like Xlib's own it ends the process on
// any error: none of the overlay's may reach it.
class EndOnAnyXError {
 public:
  EndOnAnyXError() : before_(XSetErrorHandler(on_error)) {}
  ~EndOnAnyXError() { XSetErrorHandler(before_); }
  EndOnAnyXError(const EndOnAnyXError&) = delete;
  EndOnAnyXError& operator=(const EndOnAnyXError&) = delete;

 private:
  static int on_error(Display*, XErrorEvent* e) {
    std::fprintf(stderr, "an X error reached Xlib's error handler: code %d, request %d.%d, resource 0x%lx\n",
                 e->error_code, e->request_code, e->minor_code, e->resourceid);
    std::abort();
  }
  int (*before_)(Display*, XErrorEvent*);
};

// True once the overlay holds the pointer: another client's grab then fails.
bool overlay_is_up(Display* d) {
  for (int i = 0; i < 300; ++i) {
    int r = XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (r == GrabSuccess) {
      XUngrabPointer(d, CurrentTime);
      XSync(d, False);
    } else {
      return true;
    }
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

enum class Gesture { LeftClick, LeftDragged, RightClick, Escape, OtherClientUnmaps, OtherClientDestroysWhileMoving };

struct OverlayCase {
  const char* name;
  Gesture gesture;
  PickResult expected;
};

class OverlayPick : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(OverlayPick, DeliversOnce) {
  QUELK_NEED_DISPLAY();
  const OverlayCase& c = GetParam();
  const EndOnAnyXError other_code;
  auto probe = Connection::open();
  ASSERT_TRUE(probe);
  auto input = XInput::open();
  ASSERT_TRUE(input);
  ASSERT_TRUE((*input)->move_to({700, 500}));
  auto [tx, rx] = channel<PickResult>();
  XOverlay overlay;
  overlay.start(task_into(tx));
  ASSERT_TRUE(overlay_is_up(probe->get()));
  XInput& in = **input;
  xcb_connection_t* other = xcb_of(probe->get());
  std::atomic<bool> moving{true};
  std::thread mover;
  switch (c.gesture) {
    case Gesture::LeftClick:
      ASSERT_TRUE(in.move_to({512, 384}));
      std::this_thread::sleep_for(50ms);
      ASSERT_TRUE(in.click({MouseButton::Left, false, Point{512, 384}}));
      break;
    case Gesture::LeftDragged:
      ASSERT_TRUE(in.press(MouseButton::Left, {100, 900}));
      std::this_thread::sleep_for(30ms);
      ASSERT_TRUE(in.release(MouseButton::Left, {300, 950}));
      break;
    case Gesture::RightClick:
      ASSERT_TRUE(in.click({MouseButton::Right, false, Point{512, 384}}));
      break;
    case Gesture::Escape:
      testing::tap_chord(probe->get(), {}, XK_Escape);
      break;
    case Gesture::OtherClientUnmaps: {
      const xcb_window_t w = overlay_window(probe->get());
      ASSERT_NE(w, XCB_NONE);
      EXPECT_EQ(first_error(other, {xcb_unmap_window_checked(other, w)}), 0);
      break;
    }
    case Gesture::OtherClientDestroysWhileMoving: {
      const xcb_window_t w = overlay_window(probe->get());
      ASSERT_NE(w, XCB_NONE);
      // Moves keep coming, so that the overlay still has pictures to show after the window went.
      mover = std::thread([&] {
        for (int i = 0; moving; ++i) {
          (void)in.move_to({300 + i % 400, 200 + i % 300});
          std::this_thread::sleep_for(1ms);
        }
      });
      std::this_thread::sleep_for(200ms);
      EXPECT_EQ(first_error(other, {xcb_destroy_window_checked(other, w)}), 0);
      break;
    }
  }
  auto result = rx.recv_for(5s);
  moving = false;
  if (mover.joinable()) mover.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, c.expected);
  EXPECT_FALSE(rx.recv_for(200ms));
  // the grabs and the window are gone with the overlay
  Display* d = probe->get();
  EXPECT_EQ(XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
            GrabSuccess);
  EXPECT_EQ(XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
  XUngrabKeyboard(d, CurrentTime);
  XUngrabPointer(d, CurrentTime);
  XSync(d, False);
  EXPECT_EQ(overlay_window(d), XCB_NONE);
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, OverlayPick,
    ::testing::Values(OverlayCase{"left_click", Gesture::LeftClick, PickResult::at({512, 384})},
                      OverlayCase{"left_dragged_picks_where_it_went_down", Gesture::LeftDragged,
                                  PickResult::at({100, 900})},
                      OverlayCase{"right_click_cancels", Gesture::RightClick, PickResult::cancel()},
                      OverlayCase{"escape_cancels", Gesture::Escape, PickResult::cancel()},
                      OverlayCase{"unmapped_by_another_client_cancels", Gesture::OtherClientUnmaps,
                                  PickResult::cancel()},
                      OverlayCase{"destroyed_by_another_client_while_moving_cancels",
                                  Gesture::OtherClientDestroysWhileMoving, PickResult::cancel()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OverlayTest, OnlyOneAtATime) {
  QUELK_NEED_DISPLAY();
  auto probe = Connection::open();
  ASSERT_TRUE(probe);
  auto [tx, rx] = channel<PickResult>();
  auto [tx2, rx2] = channel<PickResult>();
  XOverlay overlay;
  overlay.start(task_into(tx));
  ASSERT_TRUE(overlay_is_up(probe->get()));
  ::testing::internal::CaptureStderr();
  overlay.start(task_into(tx2));
  auto second = rx2.recv_for(1s);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, PickResult::cancel());
  EXPECT_NE(log.find("the overlay for picking a location failed"), std::string::npos) << log;
  testing::tap_chord(probe->get(), {}, XK_Escape);
  auto first = rx.recv_for(5s);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, PickResult::cancel());
}

}  // namespace
}  // namespace quelk::x11
