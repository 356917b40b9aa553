#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "quelk_core/channel.hpp"
#include "quelk_x11/x11_input.hpp"
#include "quelk_x11/x11_overlay.hpp"
#include "x11_test_support.hpp"
#include "../src/x11_xlib.hpp"

namespace quelk::x11 {
namespace {

using namespace std::chrono_literals;

struct OverlayRun {
  Receiver<PickResult> results;
  Connection probe;
};

OverlayTask task_into(Sender<PickResult> tx) {
  return OverlayTask{"Click where the clicks should go \xC2\xB7 Esc to cancel", "X {x} \xC2\xB7 Y {y}",
                     PickReply([tx](PickResult r) { tx.send(r); })};
}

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

enum class Gesture { LeftClick, LeftDragged, RightClick, Escape };

struct OverlayCase {
  const char* name;
  Gesture gesture;
  PickResult expected;
};

class OverlayPick : public ::testing::TestWithParam<OverlayCase> {};

TEST_P(OverlayPick, DeliversOnce) {
  QUELK_NEED_DISPLAY();
  const OverlayCase& c = GetParam();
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
  }
  auto result = rx.recv_for(5s);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, c.expected);
  EXPECT_FALSE(rx.recv_for(200ms));
  // the grab is gone with the overlay
  EXPECT_EQ(XGrabPointer(probe->get(), DefaultRootWindow(probe->get()), False, 0, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime),
            GrabSuccess);
  XUngrabPointer(probe->get(), CurrentTime);
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, OverlayPick,
    ::testing::Values(OverlayCase{"left_click", Gesture::LeftClick, PickResult::at({512, 384})},
                      OverlayCase{"left_dragged_picks_where_it_went_down", Gesture::LeftDragged,
                                  PickResult::at({100, 900})},
                      OverlayCase{"right_click_cancels", Gesture::RightClick, PickResult::cancel()},
                      OverlayCase{"escape_cancels", Gesture::Escape, PickResult::cancel()}),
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
