/*
 * Checks that Shortcut::parse accepts exactly the spellings that Shortcut::text produces and
 * refuses every other text with a reason. It also checks that Settings reports a hotkey conflict
 * against the earliest slot holding the same shortcut. Parameterised suites feed tables of
 * accepted texts, refused texts and three-slot settings. A sweep over every key and modifier set
 * checks that text() and parse() undo each other. The tables fix the grammar: modifiers in the
 * order Ctrl, Alt, Shift, each at most once, joined by '+', with exact case and no spaces.
 */
#include "quelk_core/shortcut.hpp"

#include <gtest/gtest.h>

#include <string>

#include "quelk_core/settings.hpp"

namespace {

using quelk::HotkeySlot;
using quelk::Shortcut;
using quelk::ShortcutError;
using quelk::ShortcutKey;

// One accepted case: the text and the fields it must parse to. The flags are ordered ctrl, alt,
// shift, the order Shortcut's brace initialiser takes them in.
struct Accepted {
  const char* text;
  ShortcutKey key;
  bool ctrl, alt, shift;
};

class ShortcutAccepted : public testing::TestWithParam<Accepted> {};

// Both directions are checked: parse must give the expected fields, and text() must give back the
// same string. So every text in the table has to be the canonical spelling, not merely an accepted
// one.
TEST_P(ShortcutAccepted, ParsesAndFormatsBack) {
  const auto& c = GetParam();
  auto s = Shortcut::parse(c.text);
  ASSERT_TRUE(s.ok()) << c.text;
  EXPECT_EQ(*s, (Shortcut{c.key, c.ctrl, c.alt, c.shift})) << c.text;
  EXPECT_EQ(s->text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutAccepted,
    testing::Values(Accepted{"F6", ShortcutKey::f(6), false, false, false},
                    Accepted{"F1", ShortcutKey::f(1), false, false, false},
                    Accepted{"F10", ShortcutKey::f(10), false, false, false},
                    Accepted{"F24", ShortcutKey::f(24), false, false, false},
                    Accepted{"Shift+A", ShortcutKey::letter('A'), false, false, true},
                    Accepted{"Ctrl+7", ShortcutKey::digit(7), true, false, false},
                    Accepted{"Ctrl+0", ShortcutKey::digit(0), true, false, false},
                    Accepted{"Ctrl+Alt+Shift+Z", ShortcutKey::letter('Z'), true, true, true},
                    Accepted{"Ctrl+Alt+Shift+F12", ShortcutKey::f(12), true, true, true},
                    Accepted{"Alt+Q", ShortcutKey::letter('Q'), false, true, false},
                    Accepted{"Alt+Shift+F3", ShortcutKey::f(3), false, true, true},
                    // a lone F after a modifier is the letter, not a function key
                    Accepted{"Ctrl+F", ShortcutKey::letter('F'), true, false, false}));

// One refused case: only the reason is compared, not the message.
struct Refused {
  const char* text;
  ShortcutError::Reason reason;
};

class ShortcutRefused : public testing::TestWithParam<Refused> {};

TEST_P(ShortcutRefused, GivesTheReason) {
  const auto& c = GetParam();
  auto s = Shortcut::parse(c.text);
  ASSERT_FALSE(s.ok()) << c.text;
  EXPECT_EQ(s.error().reason, c.reason) << c.text;
}

constexpr auto kNeeds = ShortcutError::Reason::NeedsModifier;
constexpr auto kNotAKey = ShortcutError::Reason::NotAKey;

// A bare letter or digit gets NeedsModifier. Everything else gets NotAKey: F0, F25 and F100 are
// out of the F1 to F24 range, F05 has a leading zero, and lowercase, wrong modifier order, a
// repeated modifier, spaces, an empty key, two letters and non-ASCII bytes are refused too.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutRefused,
    testing::Values(Refused{"A", kNeeds}, Refused{"7", kNeeds}, Refused{"F0", kNotAKey}, Refused{"F25", kNotAKey},
                    Refused{"F99", kNotAKey}, Refused{"F05", kNotAKey}, Refused{"F100", kNotAKey},
                    Refused{"a", kNotAKey}, Refused{"ctrl+A", kNotAKey}, Refused{"Alt+Ctrl+A", kNotAKey},
                    Refused{"Ctrl+Ctrl+A", kNotAKey}, Refused{"Ctrl+ A", kNotAKey}, Refused{" F6", kNotAKey},
                    Refused{"F6 ", kNotAKey}, Refused{"", kNotAKey}, Refused{"Ctrl+", kNotAKey},
                    Refused{"Shift+Ctrl+1", kNotAKey}, Refused{"f6", kNotAKey}, Refused{"Ctrl+AB", kNotAKey},
                    Refused{"Ctrl+\xC3\x84", kNotAKey}));

// These exact texts are what a user sees, so wording changes must be made here as well.
TEST(ShortcutError, Texts) {
  EXPECT_EQ(ShortcutError{kNeeds}.text(), "a letter or a digit needs Ctrl, Alt or Shift held with it");
  EXPECT_EQ(ShortcutError{kNotAKey}.text(), "the key is not one a shortcut can use");
}

// 60 keys times 8 modifier masks gives 480 shortcuts. Bit 0 is Ctrl, bit 1 Alt and bit 2 Shift, so
// mods 5 gives Ctrl+Shift. A letter or digit with mods 0 still has a text(), but parse must refuse
// it; every other combination must parse back to an equal Shortcut.
TEST(Shortcut, EveryValidShortcutRoundTrips) {
  std::vector<ShortcutKey> keys;
  for (std::uint8_t n = 1; n <= 24; ++n) keys.push_back(ShortcutKey::f(n));
  for (char c = 'A'; c <= 'Z'; ++c) keys.push_back(ShortcutKey::letter(c));
  for (std::uint8_t d = 0; d <= 9; ++d) keys.push_back(ShortcutKey::digit(d));
  for (auto key : keys) {
    for (int mods = 0; mods < 8; ++mods) {
      Shortcut s{key, (mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0};
      auto back = Shortcut::parse(s.text());
      if (key.kind != ShortcutKey::Kind::F && mods == 0) {
        EXPECT_FALSE(back.ok()) << s.text();
        continue;
      }
      ASSERT_TRUE(back.ok()) << s.text();
      EXPECT_EQ(*back, s);
    }
  }
}

// Equality compares the modifier set as well as the key, so the same digit under different
// modifiers counts as distinct.
TEST(Shortcut, ModifiersMakeDifferentShortcuts) {
  auto ctrl1 = *Shortcut::parse("Ctrl+1");
  EXPECT_NE(ctrl1, *Shortcut::parse("Alt+1"));
  EXPECT_NE(ctrl1, *Shortcut::parse("Ctrl+Shift+1"));
  EXPECT_EQ(ctrl1, *Shortcut::parse("Ctrl+1"));
}

// The numeric values 0, 1, 2 give the slot order that the conflict check uses to decide which slot
// is earlier.
TEST(HotkeySlot, TextsAndOrder) {
  EXPECT_EQ(quelk::hotkey_slot_text(HotkeySlot::Click), "Click");
  EXPECT_EQ(quelk::hotkey_slot_text(HotkeySlot::Play), "Play");
  EXPECT_EQ(quelk::hotkey_slot_text(HotkeySlot::Record), "Record");
  EXPECT_EQ(static_cast<int>(HotkeySlot::Click), 0);
  EXPECT_EQ(static_cast<int>(HotkeySlot::Play), 1);
  EXPECT_EQ(static_cast<int>(HotkeySlot::Record), 2);
}

// Expected conflicts for the Play and Record slots; Click, being first, has no expectation because
// it never conflicts.
struct ConflictCase {
  const char* click;
  const char* play;
  const char* record;
  std::optional<HotkeySlot> play_conflict;
  std::optional<HotkeySlot> record_conflict;
};

class ShortcutConflict : public testing::TestWithParam<ConflictCase> {};

// A later slot reports the earliest slot that holds the same shortcut. With all three on F6,
// Record reports Click, not Play.
TEST_P(ShortcutConflict, EarlierSlotKeepsTheShortcut) {
  const auto& c = GetParam();
  quelk::Settings s;
  s.shortcut = *Shortcut::parse(c.click);
  s.play_shortcut = *Shortcut::parse(c.play);
  s.record_shortcut = *Shortcut::parse(c.record);
  EXPECT_EQ(s.shortcut_conflict(HotkeySlot::Click), std::nullopt);
  EXPECT_EQ(s.shortcut_conflict(HotkeySlot::Play), c.play_conflict);
  EXPECT_EQ(s.shortcut_conflict(HotkeySlot::Record), c.record_conflict);
}

// In row four, Record's F6 matches only Click. In the last row, digit 1 under three different
// modifier sets gives no conflict.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortcutConflict,
    testing::Values(ConflictCase{"F6", "Ctrl+1", "Ctrl+3", std::nullopt, std::nullopt},
                    ConflictCase{"F6", "F6", "F6", HotkeySlot::Click, HotkeySlot::Click},
                    ConflictCase{"F6", "Ctrl+1", "Ctrl+1", std::nullopt, HotkeySlot::Play},
                    ConflictCase{"F6", "Ctrl+1", "F6", std::nullopt, HotkeySlot::Click},
                    ConflictCase{"Ctrl+1", "Alt+1", "Ctrl+Shift+1", std::nullopt, std::nullopt}));

}  // namespace
