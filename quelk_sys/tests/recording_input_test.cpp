/*
 * Tests RecordingInput, a fake input sink that reads time from a shared FakeClock. Each accepted
 * input becomes an InputRecord stamped with the clock's current time. refuse_after turns later
 * inputs into errors that are not recorded. Screen and window questions are answered from monitors
 * and windows the test sets. Held modifiers expire at a clock instant, and an on_input hook sees
 * each record after it is stored.
 */
#include <gtest/gtest.h>

#include <array>

#include "quelk_sys_testing/recording_input.hpp"

namespace quelk::testing {
namespace {

using std::chrono::milliseconds;

class RecordingInputTest : public ::testing::Test {
 protected:
  // Declared before input so it exists when input{clock} is built; member order sets construction
  // order.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  RecordingInput input{clock};
};

TEST_F(RecordingInputTest, RecordsEveryInputWithItsVirtualTime) {
  ASSERT_TRUE(input.click(ClickRequest{MouseButton::Left, false, std::nullopt}));
  clock->advance(milliseconds(10));
  ASSERT_TRUE(input.click(ClickRequest{MouseButton::Right, true, Point{5, 6}}));
  ASSERT_TRUE(input.move_to(Point{-3, 4}));
  clock->advance(milliseconds(1));
  ASSERT_TRUE(input.press(MouseButton::Middle, Point{1, 2}));
  ASSERT_TRUE(input.release(MouseButton::Middle, Point{1, 3}));
  using K = InputRecord::Kind;
  // Stamps follow the advances: 0, then 10 twice, then 11 twice. A Move carries a default
  // MouseButton.
  const std::vector<InputRecord> expected = {
      {milliseconds(0), K::Click, MouseButton::Left, false, std::nullopt},
      {milliseconds(10), K::Click, MouseButton::Right, true, Point{5, 6}},
      {milliseconds(10), K::Move, MouseButton{}, false, Point{-3, 4}},
      {milliseconds(11), K::Press, MouseButton::Middle, false, Point{1, 2}},
      {milliseconds(11), K::Release, MouseButton::Middle, false, Point{1, 3}},
  };
  EXPECT_EQ(input.records(), expected);
  EXPECT_EQ(input.count(K::Click), 2u);
}

// With refuse_after(2), the first two inputs go out. The third and all later ones return the given
// error until accept_all.
TEST_F(RecordingInputTest, RefusesOnDemandAfterNInputs) {
  input.refuse_after(2, InputError{InputError::Reason::Refused, 5});
  EXPECT_TRUE(input.click(ClickRequest{MouseButton::Left, false, std::nullopt}));
  EXPECT_TRUE(input.move_to(Point{1, 1}));
  const Status<InputError> third = input.click(ClickRequest{MouseButton::Left, false, std::nullopt});
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), (InputError{InputError::Reason::Refused, 5}));
  EXPECT_FALSE(input.release(MouseButton::Left, Point{1, 1}));
  EXPECT_EQ(input.records().size(), 2u);  // refused inputs are not recorded
  input.accept_all();
  EXPECT_TRUE(input.release(MouseButton::Left, Point{1, 1}));
}

// A zero-width virtual screen cannot place absolute coordinates, so these fail with NoScreen and
// code 0.
TEST_F(RecordingInputTest, AbsoluteInputOnAScreenWithoutSizeFailsWithoutCode) {
  input.set_virtual_screen(Rect{0, 0, 0, 1080});
  const InputError no_screen{InputError::Reason::NoScreen, 0};
  EXPECT_EQ(input.move_to(Point{1, 1}).error(), no_screen);
  EXPECT_EQ(input.press(MouseButton::Left, Point{1, 1}).error(), no_screen);
  EXPECT_EQ(input.click(ClickRequest{MouseButton::Left, false, Point{1, 1}}).error(), no_screen);
  // A click at the cursor carries no coordinates and still goes out.
  EXPECT_TRUE(input.click(ClickRequest{MouseButton::Left, false, std::nullopt}));
}

// The virtual screen spans x -1920 to 2560 (width 4480) and the taller monitor's 1440. Monitor
// edges are half-open: -1921 is off, and so is (-1, 1200), below the first monitor's 1080 rows.
// Window 22 covers 200..299, so 300 and 150 are not own. 920 lies in window 33, which counts
// because it belongs to this process, though not listed.
TEST_F(RecordingInputTest, ScreensAndWindowsAnswerLikeTheSystem) {
  input.set_monitors({Rect{-1920, 0, 1920, 1080}, Rect{0, 0, 2560, 1440}});
  EXPECT_EQ(input.virtual_screen(), (Rect{-1920, 0, 4480, 1440}));
  input.add_window(11, Rect{100, 100, 400, 300}, false);  // another program's window
  input.add_window(22, Rect{200, 200, 100, 100}, false);  // on top of it, listed as ours below
  input.add_window(33, Rect{900, 900, 50, 50}, true);     // a window of this process, not listed
  const std::array<WindowId, 1> own = {22};
  struct Case {
    Point p;
    bool on_screen;
    bool own_window;
  };
  const Case cases[] = {
      {{-1920, 0}, true, false},   {{-1921, 0}, false, false}, {{2559, 1439}, true, false},
      {{-1, 1200}, false, false},  {{150, 150}, true, false},  {{250, 250}, true, true},
      {{299, 299}, true, true},    {{300, 300}, true, false},  {{920, 920}, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(input.on_a_screen(c.p), c.on_screen) << c.p.x << "," << c.p.y;
    EXPECT_EQ(input.is_own_window_at(own, c.p), c.own_window) << c.p.x << "," << c.p.y;
  }
}

// Held for 300 ms: still down at 299, released exactly at 300.
TEST_F(RecordingInputTest, ModifiersAreHeldUntilTheirInstant) {
  EXPECT_FALSE(input.modifiers_down().any());
  input.hold_modifiers(ModifierKeys{true, false, true}, milliseconds(300));
  EXPECT_EQ(input.modifiers_down(), (ModifierKeys{true, false, true}));
  clock->advance(milliseconds(299));
  EXPECT_TRUE(input.modifiers_down().ctrl);
  clock->advance(milliseconds(1));
  EXPECT_FALSE(input.modifiers_down().any());
}

// The hook sees sizes 1 and 2, so each record is stored before the hook runs.
TEST_F(RecordingInputTest, TheHookSeesEachInputAfterItWasRecorded) {
  std::vector<std::size_t> counts;
  input.on_input([&](const InputRecord&) { counts.push_back(input.records().size()); });
  input.click(ClickRequest{MouseButton::Left, false, std::nullopt});
  input.move_to(Point{0, 0});
  EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2}));
}

}  // namespace
}  // namespace quelk::testing
