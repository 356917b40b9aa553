#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "quelk_sys/hotkeys.hpp"
#include "quelk_x11/x11_display.hpp"
#include "quelk_x11/x11_hotkeys.hpp"
#include "x11_test_support.hpp"
#include "../src/x11_xlib.hpp"

namespace quelk::x11 {
namespace {

using namespace std::chrono_literals;

struct Presses {
  std::atomic<int> counts[3] = {0, 0, 0};
  int of(HotkeySlot s) const { return counts[static_cast<int>(s)].load(); }
  // Waits until the slot's count reaches `n`, then a little longer so that extra calls would show.
  int settle(HotkeySlot s, int n) const {
    auto until = std::chrono::steady_clock::now() + 2s;
    while (of(s) < n && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(150ms);
    return of(s);
  }
};

class HotkeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::have_display()) GTEST_SKIP() << "no DISPLAY";
    auto c = Connection::open();
    ASSERT_TRUE(c) << c.error().text();
    keys_ = std::move(c).value();
    service_ = HotkeyService::start(hotkey_port_factory(), [this](HotkeySlot s) {
      presses_.counts[static_cast<int>(s)]++;
    });
    ASSERT_TRUE(service_.running());
  }
  void TearDown() override { service_.stop(); }

  std::vector<unsigned long> mod_keys(const Shortcut& s) const {
    std::vector<unsigned long> m;
    if (s.ctrl) m.push_back(XK_Control_L);
    if (s.alt) m.push_back(XK_Alt_L);
    if (s.shift) m.push_back(XK_Shift_L);
    return m;
  }
  void tap(const Shortcut& s, std::chrono::milliseconds hold = 0ms) {
    testing::tap_chord(keys_.get(), mod_keys(s), keysym_of(s.key), hold);
  }

  Connection keys_;
  Presses presses_;
  HotkeyService service_;
};

struct PressCase {
  const char* name;
  Shortcut shortcut;
  std::chrono::milliseconds hold;  // longer than the server's auto-repeat delay: still one press
  bool caps_lock;
};

class HotkeyPress : public HotkeyTest, public ::testing::WithParamInterface<PressCase> {};

TEST_P(HotkeyPress, CallsBackOnce) {
  const PressCase& c = GetParam();
  ASSERT_EQ(service_.set(HotkeySlot::Play, c.shortcut), HotkeyOutcome::Registered);
  if (c.caps_lock) testing::tap_chord(keys_.get(), {}, XK_Caps_Lock);
  tap(c.shortcut, c.hold);
  if (c.caps_lock) testing::tap_chord(keys_.get(), {}, XK_Caps_Lock);
  EXPECT_EQ(presses_.settle(HotkeySlot::Play, 1), 1);
  EXPECT_EQ(presses_.of(HotkeySlot::Click), 0);
  // the key alone, without the shortcut's modifiers, is not the shortcut
  if (c.shortcut.ctrl || c.shortcut.alt || c.shortcut.shift) {
    testing::tap_chord(keys_.get(), {}, keysym_of(c.shortcut.key));
    EXPECT_EQ(presses_.settle(HotkeySlot::Play, 1), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shortcuts, HotkeyPress,
    ::testing::Values(PressCase{"f6_tap", {ShortcutKey::f(6)}, 0ms, false},
                      PressCase{"f6_held", {ShortcutKey::f(6)}, 1200ms, false},
                      PressCase{"ctrl_f12_held", {ShortcutKey::f(12), true}, 1200ms, false},
                      PressCase{"alt_shift_q", {ShortcutKey::letter('Q'), false, true, true}, 0ms, false},
                      PressCase{"ctrl_5_caps_lock", {ShortcutKey::digit(5), true}, 0ms, true},
                      PressCase{"ctrl_alt_shift_z_caps_lock", {ShortcutKey::letter('Z'), true, true, true}, 0ms, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HotkeyTest, AShortcutAnotherClientHoldsIsTaken) {
  Display* other = keys_.get();
  KeyCode code = XKeysymToKeycode(other, XK_F9);
  XGrabKey(other, code, ControlMask | Mod1Mask, DefaultRootWindow(other), True, GrabModeAsync, GrabModeAsync);
  XSync(other, False);
  ::testing::internal::CaptureStderr();
  Shortcut taken{ShortcutKey::f(9), true, true};
  EXPECT_EQ(service_.set(HotkeySlot::Record, taken), HotkeyOutcome::Taken);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "the shortcut Ctrl+Alt+F9 could not be registered for Record: the shortcut is already registered\n");
  XUngrabKey(other, code, ControlMask | Mod1Mask, DefaultRootWindow(other));
  XSync(other, False);
  // once the other client lets go it can be had
  EXPECT_EQ(service_.set(HotkeySlot::Record, taken), HotkeyOutcome::Registered);
}

TEST_F(HotkeyTest, TwoSlotsCannotShareAShortcut) {
  Shortcut s{ShortcutKey::f(10)};
  ASSERT_EQ(service_.set(HotkeySlot::Click, s), HotkeyOutcome::Registered);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(service_.set(HotkeySlot::Play, s), HotkeyOutcome::Taken);
  ::testing::internal::GetCapturedStderr();
  // freeing the slot that failed must not free the other's grab
  service_.release(HotkeySlot::Play);
  tap(s);
  EXPECT_EQ(presses_.settle(HotkeySlot::Click, 1), 1);
}

TEST_F(HotkeyTest, ChangingAndReleasingMoveTheGrab) {
  Shortcut first{ShortcutKey::f(6)}, second{ShortcutKey::f(8), false, false, true};
  ASSERT_EQ(service_.set(HotkeySlot::Click, first), HotkeyOutcome::Registered);
  ASSERT_EQ(service_.set(HotkeySlot::Click, second), HotkeyOutcome::Registered);
  tap(first);
  EXPECT_EQ(presses_.settle(HotkeySlot::Click, 0), 0);
  tap(second);
  EXPECT_EQ(presses_.settle(HotkeySlot::Click, 1), 1);

  service_.release(HotkeySlot::Click);
  tap(second);
  EXPECT_EQ(presses_.settle(HotkeySlot::Click, 1), 1);
  // released means the server has let go too: another client can grab it now
  Display* other = keys_.get();
  EXPECT_EQ(testing::grab_key(other, XKeysymToKeycode(other, XK_F8), ShiftMask), 0);
  XUngrabKey(other, XKeysymToKeycode(other, XK_F8), ShiftMask, DefaultRootWindow(other));
}

TEST_F(HotkeyTest, StopFreesEveryGrab) {
  ASSERT_EQ(service_.set(HotkeySlot::Click, {ShortcutKey::f(11)}), HotkeyOutcome::Registered);
  service_.stop();
  EXPECT_FALSE(service_.running());
  Display* other = keys_.get();
  EXPECT_EQ(testing::grab_key(other, XKeysymToKeycode(other, XK_F11), 0), 0);
  XUngrabKey(other, XKeysymToKeycode(other, XK_F11), 0, DefaultRootWindow(other));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(service_.set(HotkeySlot::Click, {ShortcutKey::f(11)}), HotkeyOutcome::Failed);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("the hotkey service is not running"), std::string::npos);
}

TEST_F(HotkeyTest, HighFunctionKeysUseTheirEvdevCodesWhereTheMapHasNoKeysym) {
  Display* d = keys_.get();
  if (XKeysymToKeycode(d, XK_F13) != 0) GTEST_SKIP() << "this keyboard map names F13 itself";
  for (int n : {13, 24}) {
    Shortcut s{ShortcutKey::f(static_cast<std::uint8_t>(n)), true};
    ASSERT_EQ(service_.set(HotkeySlot::Click, s), HotkeyOutcome::Registered) << n;
    KeyCode code = static_cast<KeyCode>(191 + n - 13);
    testing::fake_key(d, XK_Control_L, true);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    testing::fake_key(d, XK_Control_L, false);
    EXPECT_EQ(presses_.settle(HotkeySlot::Click, n == 13 ? 1 : 2), n == 13 ? 1 : 2) << n;
  }
}

TEST(HotkeyKeysyms, EveryKeyOfTheSetHasOne) {
  struct Case {
    ShortcutKey key;
    unsigned long sym;
  } cases[] = {
      {ShortcutKey::f(1), XK_F1},          {ShortcutKey::f(24), XK_F24},     {ShortcutKey::f(0), 0},
      {ShortcutKey::f(25), 0},             {ShortcutKey::letter('A'), XK_a}, {ShortcutKey::letter('Z'), XK_z},
      {ShortcutKey::letter('a'), 0},       {ShortcutKey::digit(0), XK_0},    {ShortcutKey::digit(9), XK_9},
      {ShortcutKey::digit(10), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(keysym_of(c.key), c.sym) << c.key.text();
}

TEST(HotkeyPortStart, WithoutADisplayTheServiceDoesNotRun) {
  const char* saved = std::getenv("DISPLAY");
  std::string keep = saved ? saved : "";
  unsetenv("DISPLAY");
  HotkeyService service = HotkeyService::start(hotkey_port_factory(), [](HotkeySlot) {});
  if (!keep.empty()) setenv("DISPLAY", keep.c_str(), 1);
  EXPECT_FALSE(service.running());
}

}  // namespace
}  // namespace quelk::x11
