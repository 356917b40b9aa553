/*
 * Tests small helpers that need no system: point containment and workspace-to-screen conversion
 * for rectangles, HookEvent's fixed class-name buffer, the mapping from finish actions to power
 * actions, integrity levels from a sub-authority, the https-only check before an address reaches
 * the web opener, and the one-shot reply channel.
 */
#include <gtest/gtest.h>

#include <climits>

#include "quelk_sys/geometry.hpp"
#include "quelk_sys/mouse_watch.hpp"
#include "quelk_sys/power.hpp"
#include "quelk_sys/reply.hpp"
#include "quelk_sys/web_address.hpp"
#include "quelk_sys/window_ops.hpp"
#include "quelk_sys_testing/fake_web_opener.hpp"

namespace quelk {
namespace {

TEST(Rect, ContainsWithoutOverflow) {
  struct Case {
    Rect r;
    Point p;
    bool inside;
  };
  // A Rect is x, y, width and height, with its right and bottom edges outside it, so (10, 5)
  // misses a rect 10 wide. For {INT_MAX - 1, 0, INT_MAX, 1}, x + width overflows, yet INT_MAX must
  // count as inside. For INT_MIN with width INT_MAX the far edge is -1, so -2 is inside and
  // INT_MAX is not. A zero width holds no point.
  const Case cases[] = {
      {{0, 0, 10, 10}, {0, 0}, true},
      {{0, 0, 10, 10}, {9, 9}, true},
      {{0, 0, 10, 10}, {10, 5}, false},
      {{0, 0, 10, 10}, {-1, 5}, false},
      {{-1920, -100, 1920, 1080}, {-1, 979}, true},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {INT_MAX, 0}, false},
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {-2, -2}, true},
      {{INT_MAX - 1, 0, INT_MAX, 1}, {INT_MAX, 0}, true},
      {{0, 0, 0, 5}, {0, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.r.contains(c.p), c.inside) << c.p.x << "," << c.p.y;
  EXPECT_EQ(window_id_text(0x1a2b), "WindowId(0x1a2b)");
}

// A window's normal place moves by its own monitor's taskbar, also where most of the unmoved place lies
// on the other monitor of two: near the seam, the monitor found from it would be the wrong one.
TEST(Rect, WorkspaceToScreenMovesByTheTaskbarOfTheWindowsMonitor) {
  struct Case {
    const char* what;
    Monitor monitor;
    Rect workspace;
    Rect screen;
  };
  const Rect primary{0, 0, 1920, 1080};
  const Rect right{1920, 0, 1920, 1080};
  const Rect left{-1920, 0, 1920, 1080};
  // The window moves by the offset of the monitor's work area from its bounds: a work area
  // starting at y 40 adds 40 to y, and one starting 60 right of the monitor's left adds 60 to x.
  const Case cases[] = {
      {"taskbar at the top", {primary, {0, 40, 1920, 1040}, true}, {100, 100, 800, 600}, {100, 140, 800, 600}},
      {"taskbar on the left", {primary, {60, 0, 1860, 1080}, true}, {100, 100, 800, 600}, {160, 100, 800, 600}},
      {"monitor without a taskbar", {right, right, false}, {2000, 100, 800, 600}, {2000, 100, 800, 600}},
      // 1540..2340 on the screen: 420 of 800 on the right monitor, only 360 before the move.
      {"across the seam, second monitor to the right, its taskbar on its left",
       {right, {1980, 0, 1860, 1080}, false}, {1480, 100, 800, 600}, {1540, 100, 800, 600}},
      {"across the seam, second monitor to the right, its taskbar at the top",
       {right, {1920, 40, 1920, 1040}, false}, {1600, 100, 800, 600}, {1600, 140, 800, 600}},
      // -380..420 on the screen: 420 of 800 on the primary, only 360 before the move.
      {"across the seam, second monitor to the left, the primary's taskbar on its left",
       {primary, {60, 0, 1860, 1080}, true}, {-440, 100, 800, 600}, {-380, 100, 800, 600}},
      {"across the seam, second monitor to the left, the primary's taskbar at the top",
       {primary, {0, 40, 1920, 1040}, true}, {-300, 100, 800, 600}, {-300, 140, 800, 600}},
      {"across the seam, on the second monitor to the left, its taskbar on its left",
       {left, {-1860, 0, 1860, 1080}, false}, {-500, 100, 800, 600}, {-440, 100, 800, 600}},
      {"second monitor above and to the left, its taskbar at the top",
       {{-1920, -300, 1920, 1080}, {-1920, -260, 1920, 1040}, false}, {-1000, -200, 800, 600}, {-1000, -160, 800, 600}},
      {"saturated at the 32-bit limits",
       {{0, 0, 1920, 1080}, {100, -100, 1820, 1080}, true}, {INT_MAX - 5, INT_MIN + 5, 10, 10}, {INT_MAX, INT_MIN, 10, 10}},
  };
  // In the last case, INT_MAX - 5 plus 100 and INT_MIN + 5 minus 100 stop at the limits instead of
  // wrapping.
  for (const Case& c : cases) EXPECT_EQ(workspace_to_screen(c.workspace, c.monitor), c.screen) << c.what;
}

TEST(HookEvent, ClassNamesAreCutWhereTheSystemCutsThem) {
  HookEvent e;
  const std::u16string seventy(70, u'k');
  e.set_class_name(seventy);
  // Seventy units keep only the first 63.
  EXPECT_EQ(e.class_name(), std::u16string(63, u'k'));
  e.set_class_name(u"Shell_TrayWnd");
  EXPECT_EQ(e.class_name(), u"Shell_TrayWnd");
  EXPECT_EQ(e.class_units[13], u'\0');  // nothing of the longer name is left behind
  e.set_class_name(u"");
  EXPECT_TRUE(e.class_name().empty());
}

TEST(PowerAction, FollowsTheFinishActionLessTwo) {
  struct Case {
    FinishAction finish;
    std::optional<PowerAction> action;
  };
  // Nothing and Quit have no power action; every other finish action maps to the power action of
  // the same name.
  const Case cases[] = {
      {FinishAction::Nothing, std::nullopt},         {FinishAction::Quit, std::nullopt},
      {FinishAction::Lock, PowerAction::Lock},       {FinishAction::SignOut, PowerAction::SignOut},
      {FinishAction::ShutDown, PowerAction::ShutDown}, {FinishAction::Sleep, PowerAction::Sleep},
      {FinishAction::Hibernate, PowerAction::Hibernate},
  };
  for (const Case& c : cases) EXPECT_EQ(power_action_for(c.finish), c.action);
}

TEST(IntegrityLevel, FromTheLastSubAuthority) {
  struct Case {
    std::uint32_t sub;
    IntegrityLevel level;
  };
  // Below 0x2000 is Low, from 0x2000 Medium, at 0x3000 High, and from 0x4000 up to the largest
  // 32-bit value System.
  const Case cases[] = {
      {0x0000, IntegrityLevel::Low},  {0x1000, IntegrityLevel::Low},    {0x1fff, IntegrityLevel::Low},
      {0x2000, IntegrityLevel::Medium}, {0x2100, IntegrityLevel::Medium}, {0x3000, IntegrityLevel::High},
      {0x4000, IntegrityLevel::System}, {0xffffffff, IntegrityLevel::System},
  };
  for (const Case& c : cases) EXPECT_EQ(integrity_level_of(c.sub), c.level) << c.sub;
}

TEST(OpenWebAddress, OnlyHttpsReachesTheSystem) {
  testing::FakeWebOpener opener;
  struct Case {
    const char* address;
    bool opened;
  };
  const Case cases[] = {
      {"https://pelorin.example/help", true},
      {"http://pelorin.example/help", false},
      {"HTTPS://pelorin.example/help", false},
      {" https://pelorin.example/help", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const std::size_t before = opener.opened().size();
    const Status<OpenAddressError> result = open_web_address(opener, c.address);
    EXPECT_EQ(result.ok(), c.opened) << c.address;
    EXPECT_EQ(opener.opened().size(), before + (c.opened ? 1 : 0)) << c.address;
    if (!c.opened) {
      EXPECT_EQ(result.error().reason, OpenAddressError::Reason::NotHttps) << c.address;
    }
  }
  // An error from the opener itself comes back unchanged.
  opener.fail_with(OpenAddressError::from_code(2));
  EXPECT_EQ(open_web_address(opener, "https://pelorin.example/more").error(), OpenAddressError::from_code(2));
}

TEST(Reply, AnswersOnceOrClosesWhenDropped) {
  {
    auto [tx, rx] = reply_pair<int>();
    tx.send(7);
    tx.send(8);  // a second answer goes nowhere
    // The first send is the answer, and later sends are dropped.
    EXPECT_EQ(rx.wait(), 7);
  }
  {
    auto [tx, rx] = reply_pair<int>();
    { ReplySender<int> gone = std::move(tx); }
    // A sender destroyed without sending closes the channel, so wait answers nullopt.
    EXPECT_EQ(rx.wait(), std::nullopt);
  }
  {
    auto [tx, rx] = reply_pair<int>();
    std::optional<int> out = 1;
    // wait_for returns false when the time runs out before any answer.
    EXPECT_FALSE(rx.wait_for(std::chrono::milliseconds(1), out));  // not answered yet
    std::thread answer([sender = std::move(tx)]() mutable { sender.send(3); });
    EXPECT_TRUE(rx.wait_for(std::chrono::seconds(10), out));
    EXPECT_EQ(out, 3);
    answer.join();
  }
}

}  // namespace
}  // namespace quelk
