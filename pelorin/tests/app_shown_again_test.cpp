// A window shown again after it was hidden in place or minimised: where it stood unless the monitors
// changed meanwhile, and then whole on them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/boxes.hpp"
#include "app/main_window.hpp"
#include "app/placement.hpp"
#include "entry/shell.hpp"
#include "quelk_sys_testing/fake_overlay.hpp"
#include "quelk_sys_testing/fake_windows.hpp"
#include "support/app_fixture.hpp"

namespace pelorin {
namespace {

using quelk::Monitor;
using testing::AppTest;

// A screen of 1600 x 1000 with a panel 32 high at its top, and what it becomes with the same panel.
const Monitor kWide{{0, 0, 1600, 1000}, {0, 32, 1600, 968}};
const Monitor kShrunk{{0, 0, 1024, 768}, {0, 32, 1024, 736}};
// Two monitors side by side, each with a taskbar at its bottom.
const Monitor kLeft{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
const Monitor kRight{{1920, 0, 1280, 1024}, {1920, 0, 1280, 984}};

TEST(PlaceShownAgain, WhereTheMonitorsAreAsTheyWereItStaysElseItComesBackWholeOnThem) {
  const Monitor shorter_right{{1920, 0, 1280, 600}, {1920, 0, 1280, 560}};
  const Monitor third{{3200, 0, 1280, 1024}, {3200, 0, 1280, 1024}};
  const Monitor on_the_left{{-1280, 0, 1280, 1024}, {-1280, 0, 1280, 984}};
  Monitor named_primary = kRight;
  named_primary.primary = true;
  const Monitor far{{5000, 0, 1000, 800}, {5000, 0, 1000, 800}};
  // A monitor whose work area the system tells taller than itself, as wine did after a display change.
  const Monitor tall_work{{0, 0, 1280, 800}, {0, 0, 1280, 1052}};
  struct Case {
    const char* name;
    std::optional<std::vector<Monitor>> then;  // none: nothing noted
    std::vector<Monitor> now;                  // as the system tells them
    quelk::Rect frame;
    std::optional<quelk::Point> expected;  // none: it stays
    std::optional<quelk::Rect> screen = std::nullopt;  // none: the monitors' bounding box
  };
  const std::vector<Monitor> two{kLeft, kRight};
  const Case cases[] = {
      // The monitors as they were: exactly where it stood.
      {"unchanged, across two monitors", two, two, {1600, 300, 558, 443}, std::nullopt},
      {"unchanged, partly off the screen", std::vector{kWide}, {kWide}, {1300, 294, 558, 443}, std::nullopt},
      {"unchanged, over a panel", std::vector{kWide}, {kWide}, {200, 10, 558, 443}, std::nullopt},
      {"unchanged, partly off a monitor at negative coordinates", std::vector{kWide, on_the_left}, {kWide, on_the_left},
       {-1400, 200, 558, 443}, std::nullopt},
      // The monitors changed.
      {"changed, whole inside the work areas taken together", std::vector{kLeft, kRight, third}, two,
       {1600, 300, 558, 443}, std::nullopt},
      {"changed, moved onto the monitor that holds the most of it", two, {kLeft, shorter_right},
       {1800, 300, 558, 443}, quelk::Point{1920, 117}},
      {"changed, partly beyond a screen that shrank", std::vector{kWide}, {kShrunk}, {1002, 294, 558, 443},
       quelk::Point{466, 294}},
      {"changed, over a panel that came", std::vector{kLeft}, {kWide}, {200, 10, 558, 443}, quelk::Point{200, 32}},
      {"changed, wholly beyond a screen that shrank", std::vector{kWide}, {kShrunk}, {1100, 800, 558, 443},
       quelk::Point{233, 178}},
      {"changed, larger than the work area", std::vector{kWide}, {kShrunk}, {300, 100, 1200, 900}, quelk::Point{0, 32}},
      {"its monitor went and the one left does not hold (0, 0)", two, {kRight}, {100, 100, 558, 443},
       quelk::Point{2281, 270}},
      {"on no monitor: the one the system names primary", two, {kLeft, named_primary}, {5000, 100, 558, 443},
       quelk::Point{2281, 270}},
      {"on no monitor: the one that holds (0, 0)", two, {kRight, kLeft}, {5000, 2000, 558, 443},
       quelk::Point{681, 298}},
      {"on no monitor, none holds (0, 0): the first listed", two, {far, kRight}, {100, 100, 558, 443},
       quelk::Point{5221, 178}},
      {"at the end of the coordinates", std::vector{kLeft}, {kWide}, {2147483000, 2147483000, 558, 443},
       quelk::Point{521, 294}},
      {"a monitor larger than the screen", std::vector{kLeft}, {kWide}, {1002, 294, 558, 443}, quelk::Point{466, 294},
       quelk::Rect{0, 0, 1024, 768}},
      {"a work area taller than its monitor", std::vector{kLeft}, {tall_work}, {300, 600, 558, 443},
       quelk::Point{300, 357}},
      // Nothing noted counts as a change.
      {"nothing noted, whole on the screen", std::nullopt, {kWide}, {1002, 294, 558, 443}, std::nullopt},
      {"nothing noted, partly off the screen", std::nullopt, {kWide}, {1300, 294, 558, 443}, quelk::Point{1042, 294}},
      {"no monitor at all", std::vector{kWide}, {}, {100, 100, 558, 443}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ops = quelk::testing::FakeWindows::make();
    ops->set_monitors(c.now);
    if (c.screen) ops->set_virtual_screen(*c.screen);
    EXPECT_EQ(place_shown_again(c.frame, c.then, ops->monitors()), c.expected);
  }
}

// The state with window operations over declared windows and monitors.
class ShownAgain : public AppTest {
 protected:
  ShownAgain() {
    customize = [ops = ops](AppServices& s) {
      s.boxes = std::make_shared<BoxContext>();
      s.boxes->window_ops = ops;
    };
  }
  std::shared_ptr<quelk::testing::FakeWindows> ops = quelk::testing::FakeWindows::make();
};

const TrayPresence kWithTray{true, true};

// What takes a window out of sight, and what brings it back.
enum class Away : std::uint8_t { Pick, Tray, TrayThenNotice, MinimisedWhilePlaying, RecorderMinimisedWhilePlaying };

// Every way back of a window hidden in place, or minimised while playing, notes the monitors as it goes:
// a window the user left over a panel comes back there while they are as they were, and whole on them
// once the screen shrank meanwhile.
TEST_F(ShownAgain, AWindowComesBackWhereItStoodUnlessTheMonitorsChanged) {
  App& a = make_app();
  const quelk::Rect frame{1002, 10, 558, 443};
  for (testing::FakeToolkitWindow* w : {&windows.main->win, &windows.recorder->win}) {
    (void)w->show();
    ops->add_window(w->native_handle(), true, quelk::WindowGeometry{frame, kWide.work_area, 0, 0, 0});
  }
  struct Case {
    std::string name;
    Away away;
    bool shrinks;
  };
  std::vector<Case> cases;
  for (const auto& [name, away] : {std::pair{"pick", Away::Pick}, std::pair{"tray", Away::Tray},
                                   std::pair{"tray, then a notice", Away::TrayThenNotice},
                                   std::pair{"minimised while playing", Away::MinimisedWhilePlaying},
                                   std::pair{"Record & Playback minimised while playing", Away::RecorderMinimisedWhilePlaying}}) {
    cases.push_back({std::string(name) + ", the monitors as they were", away, false});
    cases.push_back({std::string(name) + ", the screen shrank", away, true});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ops->set_monitors({kWide});
    const bool recorder = c.away == Away::RecorderMinimisedWhilePlaying;
    testing::FakeToolkitWindow& w = recorder ? windows.recorder->win : windows.main->win;
    (void)windows.main->win.show();
    (void)w.show();
    w.pos = WindowPosition{frame.x, frame.y};
    w.set_position_calls = 0;
    a.recorder_shown = recorder;
    quelk::testing::FakeOverlay overlay;
    switch (c.away) {
      case Away::Pick:
        on_app([&](App& x) { ASSERT_TRUE(start_pick(x, windows.ui(), overlay, ops.get(), [](quelk::PickResult) {})); });
        break;
      case Away::Tray:
      case Away::TrayThenNotice:
        on_app([&](App& x) { close_main_window(x, windows.ui(), kWithTray, nullptr); });
        ASSERT_TRUE(a.hidden_in_tray);
        break;
      case Away::MinimisedWhilePlaying:
      case Away::RecorderMinimisedWhilePlaying:
        on_app([&](App& x) {
          x.minimize_for_activity(true);
          // What the toolkit tells once the window is minimised (the start-up wires it).
          x.note_minimized(w);
        });
        break;
    }
    if (c.shrinks) ops->set_monitors({kShrunk});
    switch (c.away) {
      case Away::Pick: on_app([&](App& x) { apply_pick(x, windows.ui(), quelk::PickResult::cancel()); }); break;
      case Away::Tray: on_app([&](App& x) { bring_forward(x, windows.ui()); }); break;
      case Away::TrayThenNotice:
        on_app([](App& x) { x.show_message(NoticeOwner::Main, "a notice", OutOfTray::Bring); });
        break;
      case Away::MinimisedWhilePlaying:
      case Away::RecorderMinimisedWhilePlaying:
        on_app([&](App& x) { x.end_recorder_activity(Minimized{!recorder, recorder}); });
        break;
    }
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(w.minimized);
    if (c.shrinks) {
      EXPECT_EQ(w.pos, (WindowPosition{466, 32}));
    } else {
      EXPECT_EQ(w.set_position_calls, 0);
      EXPECT_EQ(w.pos, (WindowPosition{frame.x, frame.y}));
    }
  }
}

// The program minimises its windows as an activity starts, noting where each frame stands and the
// monitors before it asks: the toolkit tells of that minimise only once the system has minimised the
// window, or never where nothing minimises it (X without a window manager). The end of the activity
// leaves a window that the user put partly past the screen's edge and over the panel where it stood
// while the monitors are as they were, and places it from the frame noted once they changed, not from
// one that the window manager is still moving away. The toolkit's word of the program's own minimise
// keeps that note; a later minimise by the user stands for itself.
TEST_F(ShownAgain, AWindowTheProgramMinimisedComesBackFromTheFrameNotedAsItWent) {
  make_app();
  const quelk::Rect frame{1300, 10, 558, 443};
  // Where openbox has the frame as it animates the minimise.
  const quelk::Rect animated{700, 900, 140, 110};
  // Where the user dragged the window after restoring it themselves.
  const quelk::Rect dragged{900, 300, 558, 443};
  // The screen made narrower, with the same panel.
  const Monitor narrower{{0, 0, 1440, 900}, {0, 32, 1440, 868}};
  struct Case {
    const char* name;
    bool recorder;
    bool told;        // the toolkit told of the program's minimise
    bool user_again;  // the user restored the window, dragged it and minimised it again meanwhile
    bool narrows;
    std::optional<WindowPosition> expected;  // none: not moved
  };
  const Case cases[] = {
      {"nothing told, the monitors as they were", false, false, false, false, std::nullopt},
      {"told, the monitors as they were", false, true, false, false, std::nullopt},
      {"nothing told, the screen narrowed", false, false, false, true, WindowPosition{882, 32}},
      {"told, the screen narrowed", false, true, false, true, WindowPosition{882, 32}},
      {"Record & Playback, nothing told, the monitors as they were", true, false, false, false, std::nullopt},
      {"Record & Playback, told, the screen narrowed", true, true, false, true, WindowPosition{882, 32}},
      {"minimised again by the user, the screen narrowed", false, true, true, true, WindowPosition{882, 300}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ops->set_monitors({kWide});
    testing::FakeToolkitWindow& w = c.recorder ? windows.recorder->win : windows.main->win;
    for (testing::FakeToolkitWindow* shown : {&windows.main->win, &windows.recorder->win}) {
      (void)shown->show();
      ops->add_window(shown->native_handle(), true, quelk::WindowGeometry{frame, kWide.work_area, 0, 0, 0});
    }
    w.pos = WindowPosition{frame.x, frame.y};
    w.set_position_calls = 0;
    Minimized minimized;
    on_app([&](App& x) {
      minimized = x.minimize_for_activity(true);
      ASSERT_EQ(minimized, (Minimized{true, true}));
      ops->add_window(w.native_handle(), true, quelk::WindowGeometry{animated, kWide.work_area, 0, 0, 0});
      if (c.told) x.note_minimized(w);
      if (c.user_again) {
        w.minimized = false;
        ops->add_window(w.native_handle(), true, quelk::WindowGeometry{dragged, kWide.work_area, 0, 0, 0});
        w.pos = WindowPosition{dragged.x, dragged.y};
        w.minimize();
        x.note_minimized(w);
      }
    });
    if (c.narrows) ops->set_monitors({narrower});
    on_app([&](App& x) { x.end_recorder_activity(minimized); });
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(w.minimized);
    if (c.expected) {
      EXPECT_EQ(w.pos, *c.expected);
    } else {
      EXPECT_EQ(w.set_position_calls, 0);
      EXPECT_EQ(w.pos, (WindowPosition{frame.x, frame.y}));
    }
  }
}

// A window that waited in the tray from the start was never on the screen: it opens where the system
// places it, whatever its handle's geometry says before that.
TEST_F(ShownAgain, AWindowNeverShownIsLeftToTheSystemsPlacing) {
  ops->set_monitors({kShrunk});
  App& a = make_app();
  windows.main->win.made = true;
  ops->add_window(windows.main->win.native_handle(), true,
                  quelk::WindowGeometry{{-10, -30, 558, 443}, kShrunk.work_area, 0, 0, 0});
  a.hidden_in_tray = true;
  on_app([&](App& x) { bring_forward(x, windows.ui()); });
  EXPECT_TRUE(windows.main->win.visible);
  EXPECT_EQ(windows.main->win.set_position_calls, 0);
}

// An X window manager takes the frame away with a window that is hidden: the frame noted as the window
// was hidden, not what the system tells of the hidden window, decides where it comes back.
TEST_F(ShownAgain, TheFrameNotedAtTheHideDecides) {
  ops->set_monitors({kWide});
  make_app();
  testing::FakeToolkitWindow& w = windows.main->win;
  (void)w.show();
  const quelk::Rect frame{1002, 294, 558, 443};
  ops->add_window(w.native_handle(), true, quelk::WindowGeometry{frame, kWide.work_area, 0, 0, 0});
  quelk::testing::FakeOverlay overlay;
  on_app([&](App& x) { ASSERT_TRUE(start_pick(x, windows.ui(), overlay, ops.get(), [](quelk::PickResult) {})); });
  // Hidden, its client area alone, 1 px inside the frame's left edge and 18 px below its top.
  ops->add_window(w.native_handle(), true, quelk::WindowGeometry{{1003, 312, 556, 424}, kShrunk.work_area, 0, 0, 0});
  ops->set_monitors({kShrunk});
  on_app([&](App& x) { apply_pick(x, windows.ui(), quelk::PickResult::cancel()); });
  EXPECT_EQ(w.pos, (WindowPosition{466, 294}));
}

}  // namespace
}  // namespace pelorin
