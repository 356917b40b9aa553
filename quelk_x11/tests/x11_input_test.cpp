#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <thread>

#include "quelk_x11/x11_input.hpp"
#include "quelk_x11/x11_clock.hpp"
#include "x11_test_support.hpp"
#include "../src/x11_xlib.hpp"

namespace quelk::x11 {
namespace {

using namespace std::chrono_literals;
using testing::ClickListener;

struct ClickCase {
  const char* name;
  MouseButton button;
  int clicks;
  Point at;
  unsigned x_button;
};

class ClickSeen : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickSeen, ByAnIndependentListenerAtThePointWithTheButton) {
  QUELK_NEED_DISPLAY();
  const ClickCase& c = GetParam();
  ClickListener listener;
  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  ASSERT_TRUE((*input)->click({c.button, c.clicks == 2, c.at}));
  auto seen = listener.wait_presses(c.clicks, 2s);
  std::vector<testing::SeenButton> presses;
  int releases = 0;
  for (auto& s : seen) {
    EXPECT_EQ(s.root, c.at);
    EXPECT_EQ(s.button, c.x_button);
    EXPECT_EQ(s.sourceid, xtest_pointer_id(listener.display()));
    if (s.press) presses.push_back(s); else ++releases;
  }
  ASSERT_EQ(presses.size(), static_cast<std::size_t>(c.clicks));
  EXPECT_EQ(releases, c.clicks);
  if (c.clicks == 2) {
    // both presses of a double click arrive well inside any toolkit's double-click time
    EXPECT_LT(presses[1].when - presses[0].when, 200ms);
  }
  EXPECT_EQ((*input)->cursor_position(), c.at);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, ClickSeen,
    ::testing::Values(ClickCase{"left_single", MouseButton::Left, 1, {100, 200}, 1},
                      ClickCase{"right_single", MouseButton::Right, 1, {1919, 1079}, 3},
                      ClickCase{"middle_single", MouseButton::Middle, 1, {0, 0}, 2},
                      ClickCase{"left_double", MouseButton::Left, 2, {640, 480}, 1},
                      ClickCase{"right_double", MouseButton::Right, 2, {5, 900}, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PhysicalButton, FollowsThePointerMapping) {
  struct Case {
    std::vector<unsigned char> map;
    unsigned logical, physical;
  } cases[] = {
      {{1, 2, 3, 4, 5}, 1, 1},
      {{1, 2, 3, 4, 5}, 3, 3},
      {{3, 2, 1, 4, 5}, 1, 3},  // left-handed: the logical left button is the right-hand one
      {{3, 2, 1, 4, 5}, 3, 1},
      {{3, 2, 1, 4, 5}, 2, 2},
      {{}, 1, 1},
      {{2, 2, 3}, 1, 1},  // no physical button gives it: pressed as itself
  };
  for (const auto& c : cases) EXPECT_EQ(physical_button(c.map, c.logical), c.physical);
}

TEST(LeftHandedMapping, StillClicksTheLogicalButton) {
  QUELK_NEED_DISPLAY();
  ClickListener listener;
  Display* d = listener.display();
  unsigned char saved[64];
  int n = XGetPointerMapping(d, saved, sizeof saved);
  std::vector<unsigned char> swapped(saved, saved + n);
  std::swap(swapped[0], swapped[2]);
  ASSERT_EQ(XSetPointerMapping(d, swapped.data(), n), MappingSuccess);
  XSync(d, False);
  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  ASSERT_TRUE((*input)->click({MouseButton::Left, false, Point{300, 300}}));
  auto seen = listener.wait_presses(1, 2s);
  XSetPointerMapping(d, saved, n);
  XSync(d, False);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().button, 1u);
}

TEST(LeftHandedMapping, SetWhileTheInputIsOpenIsHeardBeforeTheNextClick) {
  QUELK_NEED_DISPLAY();
  ClickListener listener;
  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  ASSERT_TRUE((*input)->click({MouseButton::Left, false, Point{300, 300}}));
  ASSERT_EQ(listener.wait_presses(1, 2s).size(), 2u);
  Display* d = listener.display();
  unsigned char saved[64];
  int n = XGetPointerMapping(d, saved, sizeof saved);
  std::vector<unsigned char> swapped(saved, saved + n);
  std::swap(swapped[0], swapped[2]);
  ASSERT_EQ(XSetPointerMapping(d, swapped.data(), n), MappingSuccess);
  XSync(d, False);
  ASSERT_TRUE((*input)->click({MouseButton::Left, false, Point{310, 300}}));
  auto seen = listener.wait_presses(1, 2s);
  XSetPointerMapping(d, saved, n);
  XSync(d, False);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().button, 1u);
}

TEST(Screens, PointsOnAndOffTheMonitors) {
  QUELK_NEED_DISPLAY();
  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  Rect v = (*input)->virtual_screen();
  EXPECT_EQ(v.x, 0);
  EXPECT_GT(v.width, 0);
  EXPECT_GT(v.height, 0);
  EXPECT_FALSE((*input)->monitors().empty());
  const std::pair<Point, bool> cases[] = {
      {{0, 0}, true},
      {{v.width - 1, v.height - 1}, true},
      {{v.width, 0}, false},
      {{0, v.height}, false},
      {{-1, 10}, false},
      {{10, -1}, false},
  };
  for (const auto& [p, on] : cases) EXPECT_EQ((*input)->on_a_screen(p), on) << p.x << "," << p.y;
  // The same from monitors asked ahead for the point, and from those asked for another point.
  for (const auto& [p, on] : cases) {
    (*input)->read_ahead(p);
    EXPECT_EQ((*input)->on_a_screen(p), on) << "asked ahead " << p.x << "," << p.y;
    (*input)->read_ahead(Point{p.x + 1, p.y});
    EXPECT_EQ((*input)->on_a_screen(p), on) << "asked for another point " << p.x << "," << p.y;
  }
}

TEST(Input, ClickWithoutAPointStaysWhereTheCursorIs) {
  QUELK_NEED_DISPLAY();
  ClickListener listener;
  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  ASSERT_TRUE((*input)->move_to({410, 420}));
  ASSERT_TRUE((*input)->click({MouseButton::Right, false, std::nullopt}));
  auto seen = listener.wait_presses(1, 2s);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().root, (Point{410, 420}));
  EXPECT_EQ(seen.front().button, 3u);
}

TEST(Input, PressAndReleaseApartAndHeldModifiers) {
  QUELK_NEED_DISPLAY();
  ClickListener listener;
  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  EXPECT_FALSE((*input)->modifiers_down().any());
  testing::fake_key(listener.display(), XK_Control_L, true);
  testing::fake_key(listener.display(), XK_Shift_R, true);
  EXPECT_EQ((*input)->modifiers_down(), (ModifierKeys{true, false, true}));
  testing::fake_key(listener.display(), XK_Shift_R, false);
  testing::fake_key(listener.display(), XK_Control_L, false);
  EXPECT_FALSE((*input)->modifiers_down().any());

  ASSERT_TRUE((*input)->press(MouseButton::Middle, {50, 60}));
  ASSERT_TRUE((*input)->release(MouseButton::Middle, {70, 80}));
  auto seen = listener.wait_presses(1, 2s);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].press);
  EXPECT_EQ(seen[0].root, (Point{50, 60}));
  EXPECT_FALSE(seen[1].press);
  EXPECT_EQ(seen[1].root, (Point{70, 80}));
}

TEST(Input, OwnWindowAtAPoint) {
  QUELK_NEED_DISPLAY();
  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  // the listener's window is this process's, but carries no _NET_WM_PID: only the list names it
  ClickListener listener;
  const WindowId own[] = {listener.window()};
  EXPECT_TRUE((*input)->is_own_window_at(own, {10, 10}));
  EXPECT_FALSE((*input)->is_own_window_at({}, {10, 10}));
  Display* d = listener.display();
  long pid = static_cast<long>(getpid());
  XChangeProperty(d, listener.window(), XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XSync(d, False);
  EXPECT_TRUE((*input)->is_own_window_at({}, {10, 10}));
}

TEST(MonotonicTimerTest, DeadlinePassedOrStopSetAnswerAtOnce) {
  MonotonicClock clock;
  auto timer = clock.make_timer();
  std::atomic<bool> stop{false};
  EXPECT_TRUE(timer->wait_until(0ns, stop));
  EXPECT_TRUE(timer->wait_until(-5ms, stop));
  stop = true;
  auto before = timer->elapsed();
  EXPECT_FALSE(timer->wait_until(before + 10s, stop));
  EXPECT_LT(timer->elapsed() - before, 1s);
  // a set flag wins over a deadline already passed
  EXPECT_FALSE(timer->wait_until(0ns, stop));
}

TEST(MonotonicTimerTest, ReachesTheDeadlineNotBeforeAndSharesTheClock) {
  MonotonicClock clock;
  auto before = clock.now();
  auto timer = clock.make_timer();
  EXPECT_GE(timer->start(), before);
  EXPECT_LE(timer->start(), clock.now());
  std::atomic<bool> stop{false};
  for (auto gap : {1ms, 20ms, 45ms}) {  // below, at and above one slice
    auto deadline = timer->elapsed() + gap;
    EXPECT_TRUE(timer->wait_until(deadline, stop));
    EXPECT_GE(timer->elapsed(), deadline);
  }
}

TEST(MonotonicTimerTest, AFlagSetFromAnotherThreadEndsALongWait) {
  MonotonicClock clock;
  auto timer = clock.make_timer();
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(50ms);
    stop = true;
  });
  auto before = timer->elapsed();
  EXPECT_FALSE(timer->wait_until(before + 30s, stop));
  EXPECT_LT(timer->elapsed() - before, 5s);
  setter.join();
}

TEST(Input, CursorPlaceAnswersFromOneQuestionAndHearsOfChanges) {
  QUELK_NEED_DISPLAY();
  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  // The listener's window covers the screen; it is this process's but carries no _NET_WM_PID.
  ClickListener listener;
  ASSERT_TRUE((*input)->move_to({200, 150}));
  const WindowId own[] = {listener.window()};
  EXPECT_EQ((*input)->cursor_place(own), (CursorPlace{{200, 150}, true}));
  EXPECT_EQ((*input)->cursor_place({}), (CursorPlace{{200, 150}, false}));
  // The window gains this process's mark after it was asked about: the next answer knows it.
  Display* d = listener.display();
  long pid = static_cast<long>(getpid());
  XChangeProperty(d, listener.window(), XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  XSync(d, False);
  EXPECT_TRUE((*input)->cursor_place({}).over_own_window);
  EXPECT_TRUE((*input)->is_own_window_at({}, {5, 5}));
  XDeleteProperty(d, listener.window(), XInternAtom(d, "_NET_WM_PID", False));
  XSync(d, False);
  EXPECT_FALSE((*input)->cursor_place({}).over_own_window);
}

TEST(Input, APlaceAskedAheadAnswersOnlyItsOwnQuestionAndOnlyWhileFresh) {
  QUELK_NEED_DISPLAY();
  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  // The listener's window covers the screen; it is this process's but carries no _NET_WM_PID.
  ClickListener listener;
  const WindowId own[] = {listener.window()};
  ASSERT_TRUE((*input)->move_to({200, 150}));

  // Other questions and a click between the asking and the taking each get their own answer.
  (*input)->read_ahead(std::nullopt);
  EXPECT_EQ((*input)->cursor_position(), (Point{200, 150}));
  (*input)->modifiers_down();
  ASSERT_TRUE((*input)->click({MouseButton::Left, false, std::nullopt}));
  EXPECT_EQ((*input)->cursor_place(own), (CursorPlace{{200, 150}, true}));
  EXPECT_EQ((*input)->cursor_place({}), (CursorPlace{{200, 150}, false}));

  // A question about one place never answers for another: a point off every screen has no window,
  // the cursor and a point on the listener's window have one.
  (*input)->read_ahead(Point{5000, 5000});
  EXPECT_EQ((*input)->cursor_place(own), (CursorPlace{{200, 150}, true}));
  (*input)->read_ahead(Point{5000, 5000});
  EXPECT_TRUE((*input)->is_own_window_at(own, {10, 10}));
  (*input)->read_ahead(std::nullopt);
  EXPECT_FALSE((*input)->is_own_window_at(own, {5000, 5000}));
  (*input)->read_ahead(Point{10, 10});
  EXPECT_TRUE((*input)->on_a_screen({10, 10}));
  EXPECT_TRUE((*input)->is_own_window_at(own, {10, 10}));
  EXPECT_FALSE((*input)->is_own_window_at({}, {10, 10}));

  // An answer left over from long ago (a run that stopped) is asked anew.
  (*input)->read_ahead(std::nullopt);
  ASSERT_TRUE((*input)->move_to({300, 250}));
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ((*input)->cursor_place(own), (CursorPlace{{300, 250}, true}));
}

}  // namespace
}  // namespace quelk::x11
