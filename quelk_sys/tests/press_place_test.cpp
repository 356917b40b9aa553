/*
 * Tests press_place, which sorts a mouse press into Own, Taskbar or Other. NotLooked (moves and
 * releases) gives Other at once. A window of this process gives Own. Otherwise the class name must
 * equal one of the taskbar or notification-overflow classes exactly, whole and case-sensitive.
 * Only then does the icon rectangle choose between Own and Taskbar. The HookEvent overload reads
 * the same inputs from the event the hook filled in.
 */
#include "quelk_sys/press_place.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quelk {
namespace {

// The program's tray icon sits at (1800, 1040), 24 by 24 pixels, in the notification area.
constexpr Rect kIcon{1800, 1040, 24, 24};

// The icon rectangle is half-open: {1800, 1040} is inside, while x = 1800 + 24 = 1824 and y = 1040
// + 24 = 1064 are outside. Without a known icon, a taskbar class always gives Taskbar.
TEST(PressPlace, PlacesPressesByOwnerClassAndIcon) {
  struct Case {
    const char* name;
    OwnWindow own;
    Point point;
    std::u16string class_name;
    std::optional<Rect> icon;
    PressPlace expected;
  };
  const Case cases[] = {
      {"a move or a release is never looked up", OwnWindow::NotLooked, {1810, 1050}, u"Shell_TrayWnd", kIcon,
       PressPlace::Other},
      {"any window of this process", OwnWindow::Own, {5, 5}, u"Qt660QWindowIcon", std::nullopt, PressPlace::Own},
      {"this process wins over a taskbar class", OwnWindow::Own, {5, 5}, u"Shell_TrayWnd", kIcon, PressPlace::Own},
      {"another program's window", OwnWindow::Other, {5, 5}, u"Notepad", kIcon, PressPlace::Other},
      {"the desktop, no window", OwnWindow::Other, {5, 5}, u"", kIcon, PressPlace::Other},
      {"on the icon", OwnWindow::Other, {1810, 1050}, u"Shell_TrayWnd", kIcon, PressPlace::Own},
      {"icon's top-left pixel", OwnWindow::Other, {1800, 1040}, u"Shell_TrayWnd", kIcon, PressPlace::Own},
      {"just right of the icon", OwnWindow::Other, {1824, 1050}, u"Shell_TrayWnd", kIcon, PressPlace::Taskbar},
      {"just below the icon", OwnWindow::Other, {1810, 1064}, u"Shell_TrayWnd", kIcon, PressPlace::Taskbar},
      {"taskbar, icon unknown", OwnWindow::Other, {1810, 1050}, u"Shell_TrayWnd", std::nullopt, PressPlace::Taskbar},
      {"second monitor's taskbar", OwnWindow::Other, {-500, 1050}, u"Shell_SecondaryTrayWnd", kIcon,
       PressPlace::Taskbar},
      {"overflow island", OwnWindow::Other, {1700, 900}, u"TopLevelWindowForOverflowXamlIsland", kIcon,
       PressPlace::Taskbar},
      {"overflow window", OwnWindow::Other, {1700, 900}, u"NotifyIconOverflowWindow", kIcon, PressPlace::Taskbar},
      {"icon inside the overflow", OwnWindow::Other, {1801, 1041}, u"NotifyIconOverflowWindow", kIcon,
       PressPlace::Own},
      {"explorer host island", OwnWindow::Other, {1700, 900}, u"XamlExplorerHostIslandWindow", kIcon,
       PressPlace::Taskbar},
      {"letter case counts", OwnWindow::Other, {1810, 1050}, u"shell_traywnd", kIcon, PressPlace::Other},
      {"a longer name is another class", OwnWindow::Other, {1810, 1050}, u"Shell_TrayWndX", kIcon,
       PressPlace::Other},
      {"a prefix is another class", OwnWindow::Other, {1810, 1050}, u"Shell_Tray", kIcon, PressPlace::Other},
      {"an unpaired surrogate never matches", OwnWindow::Other, {1810, 1050}, std::u16string(u"Shell_TrayWnd") + u'\xD800',
       kIcon, PressPlace::Other},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(press_place(c.own, c.point, c.class_name, c.icon), c.expected) << c.name;
  }
}

TEST(PressPlace, ClassNameOverSixtyFourUnitsCountsAsEmpty) {
  // A view that claims more than the hook's buffer can hold is not trusted, even when it starts with
  // a taskbar name.
  std::u16string long_name = u"Shell_TrayWnd" + std::u16string(60, u'x');
  // 13 + 60 = 73 units exceeds 64, so the name counts as empty and the press is Other even on the
  // icon.
  EXPECT_EQ(press_place(OwnWindow::Other, {1810, 1050}, long_name, kIcon), PressPlace::Other);
}

// The same press gives Taskbar once the icon rectangle is elsewhere. A release with NotLooked and
// class_length 0 is Other, even on the icon.
TEST(PressPlace, ReadsTheWholeEvent) {
  HookEvent press;
  press.kind = HookKind::Press;
  press.own_window = OwnWindow::Other;
  press.point = {1805, 1045};
  press.set_class_name(u"Shell_TrayWnd");
  EXPECT_EQ(press_place(press, kIcon), PressPlace::Own);
  EXPECT_EQ(press_place(press, Rect{0, 0, 10, 10}), PressPlace::Taskbar);

  HookEvent release = press;
  release.kind = HookKind::Release;
  release.own_window = OwnWindow::NotLooked;
  release.class_length = 0;
  EXPECT_EQ(press_place(release, kIcon), PressPlace::Other);
}

// A zero width or height holds no point, so even the corner pixel falls back to Taskbar.
TEST(PressPlace, EmptyIconRectangleHoldsNoPoint) {
  EXPECT_EQ(press_place(OwnWindow::Other, {1800, 1040}, u"Shell_TrayWnd", Rect{1800, 1040, 0, 24}),
            PressPlace::Taskbar);
  EXPECT_EQ(press_place(OwnWindow::Other, {1800, 1040}, u"Shell_TrayWnd", Rect{1800, 1040, 24, 0}),
            PressPlace::Taskbar);
}

}  // namespace
}  // namespace quelk
