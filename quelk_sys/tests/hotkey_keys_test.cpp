/*
 * Checks the numbers that a ShortcutKey and its modifier flags become for Windows hotkey
 * registration, with 0 for keys outside the mapped ranges.
 */
#include "quelk_sys/hotkey_keys.hpp"

#include <gtest/gtest.h>

namespace quelk {
namespace {

TEST(WindowsVirtualKey, MapsEveryShortcutKey) {
  struct Case {
    ShortcutKey key;
    std::uint32_t expected;
  };
  // F1 to F24 run on from 0x70 (F6 = 0x70 + 5, F24 = 0x70 + 23); capital letters and digits take
  // their character codes; lower-case letters and out-of-range keys get 0.
  const Case cases[] = {
      {ShortcutKey::f(1), 0x70},     {ShortcutKey::f(6), 0x75},      {ShortcutKey::f(12), 0x7B},
      {ShortcutKey::f(13), 0x7C},    {ShortcutKey::f(24), 0x87},     {ShortcutKey::letter('A'), 0x41},
      {ShortcutKey::letter('Q'), 0x51}, {ShortcutKey::letter('Z'), 0x5A}, {ShortcutKey::digit(0), 0x30},
      {ShortcutKey::digit(9), 0x39},
      // Outside the ranges: nothing to register.
      {ShortcutKey::f(0), 0},        {ShortcutKey::f(25), 0},        {ShortcutKey::letter('a'), 0},
      {ShortcutKey::letter('@'), 0}, {ShortcutKey::digit(10), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(windows_virtual_key(c.key), c.expected) << c.key.text();
}

TEST(WindowsHotkeyModifiers, AlwaysAddsNoRepeat) {
  struct Case {
    bool ctrl, alt, shift;
    std::uint32_t expected;
  };
  // Alt adds 0x1, Ctrl 0x2 and Shift 0x4 on top of 0x4000, so Ctrl+Shift gives 0x4006.
  const Case cases[] = {
      {false, false, false, 0x4000}, {true, false, false, 0x4002}, {false, true, false, 0x4001},
      {false, false, true, 0x4004},  {true, true, true, 0x4007},   {true, false, true, 0x4006},
  };
  for (const Case& c : cases) {
    Shortcut s{ShortcutKey::f(6), c.ctrl, c.alt, c.shift};
    EXPECT_EQ(windows_hotkey_modifiers(s), c.expected) << s.text();
  }
}

}  // namespace
}  // namespace quelk
