#pragma once
// Global hotkeys: a key from a small fixed set with the Ctrl, Alt and Shift flags, its text form
// ("Ctrl+Alt+Shift+F12", "Alt+Q") as shown in the windows and stored in settings.json, and the three
// hotkey slots.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quelk_core/result.hpp"

namespace quelk {

struct ShortcutKey {
  enum class Kind : std::uint8_t { F = 0, Letter = 1, Digit = 2 };

  Kind kind = Kind::F;
  // F: the function key's number, 1 to 24. Letter: the character 'A' to 'Z'. Digit: the number 0 to 9
  // (the number, not the character).
  std::uint8_t value = 6;

  static constexpr ShortcutKey f(std::uint8_t number) { return {Kind::F, number}; }
  static constexpr ShortcutKey letter(char upper) { return {Kind::Letter, static_cast<std::uint8_t>(upper)}; }
  static constexpr ShortcutKey digit(std::uint8_t number) { return {Kind::Digit, number}; }

  // "F6", "Q", "7".
  std::string text() const;

  friend bool operator==(const ShortcutKey&, const ShortcutKey&) = default;
};

struct ShortcutError {
  enum class Reason : std::uint8_t { NeedsModifier = 0, NotAKey = 1 };
  Reason reason = Reason::NotAKey;

  // "a letter or a digit needs Ctrl, Alt or Shift held with it" / "the key is not one a shortcut can use"
  std::string_view text() const noexcept;

  friend bool operator==(const ShortcutError&, const ShortcutError&) = default;
};

// A letter or digit key always has a modifier (the parser refuses one without); a function key may
// have none.
struct Shortcut {
  ShortcutKey key;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;

  // The modifiers in the order Ctrl, Alt, Shift, each followed by "+", then the key.
  std::string text() const;

  // The exact inverse of text(): letter case counts, nothing is trimmed, the modifiers come only in
  // the order Ctrl, Alt, Shift, each at most once.
  static Result<Shortcut, ShortcutError> parse(std::string_view text);

  friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// Which hotkey a shortcut serves. The order is the order of the shortcut fields in the settings and
// the order of precedence when two slots hold the same shortcut.
enum class HotkeySlot : std::uint8_t { Click = 0, Play = 1, Record = 2 };

inline constexpr std::array<HotkeySlot, 3> kHotkeySlots = {HotkeySlot::Click, HotkeySlot::Play,
                                                          HotkeySlot::Record};

// "Click", "Play", "Record".
std::string_view hotkey_slot_text(HotkeySlot slot) noexcept;

}  // namespace quelk
