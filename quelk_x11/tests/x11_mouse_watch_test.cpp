#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <variant>

#include "quelk_x11/x11_clock.hpp"
#include "quelk_x11/x11_display.hpp"
#include "quelk_x11/x11_input.hpp"
#include "quelk_x11/x11_mouse_watch.hpp"
#include "x11_test_support.hpp"
#include "../src/x11_xlib.hpp"

namespace quelk::x11 {
namespace {

using namespace std::chrono_literals;

struct Step {
  HookKind kind;
  Point at;
  HookButton button = HookButton::Left;
};

// Sends the steps one by one with XTest, each given time to be seen on its own.
void play(XInput& input, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    MouseButton b = s.button == HookButton::Left ? MouseButton::Left
                    : s.button == HookButton::Right ? MouseButton::Right
                                                     : MouseButton::Middle;
    switch (s.kind) {
      case HookKind::Move: ASSERT_TRUE(input.move_to(s.at)); break;
      case HookKind::Press: ASSERT_TRUE(input.press(b, s.at)); break;
      case HookKind::Release: ASSERT_TRUE(input.release(b, s.at)); break;
    }
    std::this_thread::sleep_for(15ms);
  }
}

std::vector<HookEvent> drain(const Receiver<MouseWatchItem>& rx, bool until_end) {
  std::vector<HookEvent> out;
  for (;;) {
    auto item = rx.recv_for(until_end ? 3s : 300ms);
    if (!item || std::holds_alternative<WatchEnded>(*item)) break;
    out.push_back(std::get<HookEvent>(*item));
  }
  return out;
}

TEST(MouseWatchTest, ReportsAScriptedPathInOrder) {
  QUELK_NEED_DISPLAY();
  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  ASSERT_TRUE((*input)->move_to({10, 10}));
  std::this_thread::sleep_for(30ms);
  auto [tx, rx] = channel<MouseWatchItem>();
  Duration zero = monotonic_now();
  XMouseWatcher watcher;
  auto watch = watcher.start(zero, tx);
  ASSERT_TRUE(watch) << watch.error().text();

  const std::vector<Step> path = {
      {HookKind::Move, {100, 100}},
      {HookKind::Move, {200, 150}},
      {HookKind::Press, {300, 200}, HookButton::Left},
      {HookKind::Release, {300, 200}, HookButton::Left},
      {HookKind::Move, {640, 360}},
      {HookKind::Press, {640, 360}, HookButton::Right},
      {HookKind::Move, {700, 400}},
      {HookKind::Release, {700, 400}, HookButton::Right},
      {HookKind::Press, {5, 5}, HookButton::Middle},
      {HookKind::Release, {5, 5}, HookButton::Middle},
  };
  play(**input, path);
  std::this_thread::sleep_for(100ms);
  (*watch)->stop();
  auto seen = drain(rx, true);

  // Every scripted step is seen, in order; a press's move to its point may come as a move of its own.
  std::size_t next = 0;
  Duration last_time{0};
  for (const HookEvent& e : seen) {
    EXPECT_GE(e.time, last_time);
    last_time = e.time;
    if (next < path.size() && e.kind == path[next].kind && e.point == path[next].at &&
        (e.kind == HookKind::Move || e.button == path[next].button)) {
      ++next;
    } else {
      EXPECT_EQ(e.kind, HookKind::Move) << "an unscripted press or release at " << e.point.x << "," << e.point.y;
    }
    if (e.kind == HookKind::Press) {
      EXPECT_NE(e.own_window, OwnWindow::NotLooked);
    } else {
      EXPECT_EQ(e.own_window, OwnWindow::NotLooked);
      EXPECT_EQ(e.class_length, 0);
    }
  }
  EXPECT_EQ(next, path.size()) << "seen " << seen.size() << " events";
  EXPECT_LT(last_time, 10s);
}

// The presses that the mouse watch reports for a left click at the point.
std::vector<HookEvent> presses_at(Point at) {
  auto input = XInput::open();
  if (!input) {
    ADD_FAILURE() << input.error().text();
    return {};
  }
  auto [tx, rx] = channel<MouseWatchItem>();
  auto watch = XMouseWatcher().start(monotonic_now(), tx);
  if (!watch) return {};
  if (!(*input)->click({MouseButton::Left, false, at})) return {};
  std::this_thread::sleep_for(100ms);
  (*watch)->stop();
  std::vector<HookEvent> presses;
  for (const HookEvent& e : drain(rx, true)) {
    if (e.kind == HookKind::Press) presses.push_back(e);
  }
  return presses;
}

// A top-level window of a given kind under the pointer: the press reports whose it is.
struct PlaceCase {
  const char* name;
  bool with_our_pid;
  bool dock;
  const char* wm_class;
  OwnWindow owner;
  std::u16string class_name;
  PressPlace place;
};

class PressOwner : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(PressOwner, NamesTheWindowUnderThePress) {
  QUELK_NEED_DISPLAY();
  const PlaceCase& c = GetParam();
  testing::ClickListener window;  // covers the screen
  Display* d = window.display();
  if (c.with_our_pid) {
    long pid = static_cast<long>(getpid());
    XChangeProperty(d, window.window(), XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  }
  if (c.dock) {
    Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(d, window.window(), XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&dock), 1);
  }
  if (c.wm_class) {
    XClassHint hint{const_cast<char*>("pelorin"), const_cast<char*>(c.wm_class)};
    XSetClassHint(d, window.window(), &hint);
  }
  XSync(d, False);
  const auto presses = presses_at({321, 123});
  ASSERT_FALSE(presses.empty());
  for (const HookEvent& e : presses) {
    EXPECT_EQ(e.point, (Point{321, 123}));
    EXPECT_EQ(e.own_window, c.owner);
    EXPECT_EQ(std::u16string(e.class_name()), c.class_name);
    // placed as the recorder places it: an icon rectangle around the point makes a panel press Own
    EXPECT_EQ(press_place(e, std::nullopt), c.place);
    EXPECT_EQ(press_place(e, Rect{300, 100, 40, 40}), c.place == PressPlace::Taskbar ? PressPlace::Own : c.place);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PressOwner,
    ::testing::Values(PlaceCase{"another_process", false, false, "Gedit", OwnWindow::Other, u"Gedit", PressPlace::Other},
                      PlaceCase{"this_process", true, false, "Pelorin", OwnWindow::Own, u"Pelorin", PressPlace::Own},
                      PlaceCase{"no_class", false, false, nullptr, OwnWindow::Other, u"", PressPlace::Other},
                      PlaceCase{"panel", false, true, "Xfce4-panel", OwnWindow::Other,
                                std::u16string(kDockClassName), PressPlace::Taskbar},
                      PlaceCase{"long_class", false, false,
                                "A123456789B123456789C123456789D123456789E123456789F123456789G123456789",
                                OwnWindow::Other, u"A123456789B123456789C123456789D123456789E123456789F123456789G12",
                                PressPlace::Other}),
    [](const auto& info) { return std::string(info.param.name); });

// WM_CLASS as another client may write it: only a STRING of format 8 names a class, and a property of
// wider items is read as the bytes the server sent, no further.
struct RawClassCase {
  const char* name;
  const char* type;
  int format;
  std::u16string class_name;
};

class PressClass : public ::testing::TestWithParam<RawClassCase> {};

TEST_P(PressClass, ReadsWmClassAsAStringOfBytes) {
  QUELK_NEED_DISPLAY();
  const RawClassCase& c = GetParam();
  testing::ClickListener window;  // covers the screen
  Display* d = window.display();
  const std::string both("name\0Class\0", 11);
  // XChangeProperty takes the items of format 16 as shorts and of format 32 as longs.
  std::vector<short> halves((both.size() + 1) / 2);
  std::vector<long> words((both.size() + 3) / 4);
  const unsigned char* items = reinterpret_cast<const unsigned char*>(both.data());
  int count = static_cast<int>(both.size());
  if (c.format == 16) {
    std::memcpy(halves.data(), both.data(), both.size());
    items = reinterpret_cast<const unsigned char*>(halves.data());
    count = static_cast<int>(halves.size());
  } else if (c.format == 32) {
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::uint32_t word = 0;
      std::memcpy(&word, both.data() + 4 * i, std::min<std::size_t>(4, both.size() - 4 * i));
      words[i] = static_cast<long>(word);
    }
    items = reinterpret_cast<const unsigned char*>(words.data());
    count = static_cast<int>(words.size());
  }
  XChangeProperty(d, window.window(), XA_WM_CLASS, XInternAtom(d, c.type, False), c.format, PropModeReplace, items,
                  count);
  XSync(d, False);
  const auto presses = presses_at({222, 111});
  ASSERT_FALSE(presses.empty());
  for (const HookEvent& e : presses) {
    EXPECT_EQ(e.own_window, OwnWindow::Other);
    EXPECT_EQ(std::u16string(e.class_name()), c.class_name);
  }
}

INSTANTIATE_TEST_SUITE_P(Properties, PressClass,
                         ::testing::Values(RawClassCase{"string_8", "STRING", 8, u"Class"},
                                           RawClassCase{"string_16", "STRING", 16, u""},
                                           RawClassCase{"string_32", "STRING", 32, u""},
                                           RawClassCase{"utf8_string_8", "UTF8_STRING", 8, u""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MouseWatchTest, SeesClicksWhileAnotherClientHoldsThePointer) {
  QUELK_NEED_DISPLAY();
  auto grabber = Connection::open();
  ASSERT_TRUE(grabber) << grabber.error().text();
  Display* g = grabber->get();
  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  auto [tx, rx] = channel<MouseWatchItem>();
  auto watch = XMouseWatcher().start(monotonic_now(), tx);
  ASSERT_TRUE(watch);
  ASSERT_EQ(XGrabPointer(g, DefaultRootWindow(g), False, ButtonPressMask | ButtonReleaseMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime),
            GrabSuccess);
  XSync(g, False);
  ASSERT_TRUE((*input)->click({MouseButton::Right, false, Point{222, 333}}));
  std::this_thread::sleep_for(100ms);
  XUngrabPointer(g, CurrentTime);
  XSync(g, False);
  (*watch)->stop();
  int presses = 0, releases = 0;
  for (const HookEvent& e : drain(rx, true)) {
    if (e.kind == HookKind::Press && e.button == HookButton::Right && e.point == Point{222, 333}) ++presses;
    if (e.kind == HookKind::Release && e.button == HookButton::Right) ++releases;
  }
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(releases, 1);
}

TEST(MouseWatchTest, EndsByItselfWhenNobodyListensAndStopIsIdempotent) {
  QUELK_NEED_DISPLAY();
  auto input = XInput::open();
  ASSERT_TRUE(input) << input.error().text();
  auto [tx, rx] = channel<MouseWatchItem>();
  auto watch = XMouseWatcher().start(monotonic_now(), tx);
  ASSERT_TRUE(watch);
  { auto gone = std::move(rx); }  // the receiver goes
  ASSERT_TRUE((*input)->move_to({50, 50}));
  ASSERT_TRUE((*input)->move_to({60, 60}));
  auto before = std::chrono::steady_clock::now();
  (*watch)->stop();
  (*watch)->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2500ms);
}

TEST(MouseWatchTest, WithoutADisplayTheHookIsRefused) {
  const char* saved = std::getenv("DISPLAY");
  std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  auto [tx, rx] = channel<MouseWatchItem>();
  auto watch = XMouseWatcher().start(monotonic_now(), tx);
  if (!keep.empty()) setenv("DISPLAY", keep.c_str(), 1);
  ASSERT_FALSE(watch);
  EXPECT_EQ(watch.error().reason, MouseWatchError::Reason::HookRefused);
  // the channel still ends with its last item
  auto item = rx.recv_for(1s);
  ASSERT_TRUE(item);
  EXPECT_TRUE(std::holds_alternative<WatchEnded>(*item));
}

}  // namespace
}  // namespace quelk::x11
