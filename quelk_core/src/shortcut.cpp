/*
 * Converts keyboard shortcuts between text such as "Ctrl+Shift+F5" and a Shortcut value: up to
 * three modifier flags plus one key that is a letter, a digit or a function key. Shortcut::parse
 * strips the modifier prefixes and hands the rest to parse_key. It reports a ShortcutError when
 * the key is unknown, or when a letter or digit has no modifier. Shortcut::text writes the same
 * form back.
 */
#include "quelk_core/shortcut.hpp"

namespace quelk {

std::string ShortcutKey::text() const {
  switch (kind) {
    case Kind::F:
      return "F" + std::to_string(value);
    case Kind::Letter:
      // A letter key keeps its character code in value, so 'Q' prints as Q.
      return std::string(1, static_cast<char>(value));
    case Kind::Digit:
      return std::to_string(value);
  }
  return {};
}

std::string_view ShortcutError::text() const noexcept {
  switch (reason) {
    case Reason::NeedsModifier:
      return "a letter or a digit needs Ctrl, Alt or Shift held with it";
    case Reason::NotAKey:
      break;
  }
  return "the key is not one a shortcut can use";
}

std::string Shortcut::text() const {
  std::string out;
  if (ctrl) out += "Ctrl+";
  if (alt) out += "Alt+";
  if (shift) out += "Shift+";
  out += key.text();
  return out;
}

namespace {

bool take_prefix(std::string_view& text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  text.remove_prefix(prefix.size());
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<ShortcutKey> parse_key(std::string_view t) {
  // Only upper-case letters count, and a lone "F" is the letter F rather than a function key.
  if (t.size() == 1 && t[0] >= 'A' && t[0] <= 'Z') return ShortcutKey::letter(t[0]);
  if (t.size() == 1 && is_digit(t[0])) return ShortcutKey::digit(static_cast<std::uint8_t>(t[0] - '0'));
  if (t.size() == 2 && t[0] == 'F' && t[1] >= '1' && t[1] <= '9')
    return ShortcutKey::f(static_cast<std::uint8_t>(t[1] - '0'));
  // Two digits after F must make 10 to 24: "F12" gives 12, while "F25" and "F01" fall through to
  // nullopt.
  if (t.size() == 3 && t[0] == 'F' && t[1] >= '1' && t[1] <= '9' && is_digit(t[2])) {
    int n = (t[1] - '0') * 10 + (t[2] - '0');
    if (n >= 10 && n <= 24) return ShortcutKey::f(static_cast<std::uint8_t>(n));
  }
  return std::nullopt;
}

}  // namespace

Result<Shortcut, ShortcutError> Shortcut::parse(std::string_view text) {
  Shortcut s;
  // The prefixes are taken in the fixed order Ctrl, Alt, Shift, so "Shift+Ctrl+A" leaves "Ctrl+A"
  // for parse_key and fails as NotAKey.
  s.ctrl = take_prefix(text, "Ctrl+");
  s.alt = take_prefix(text, "Alt+");
  s.shift = take_prefix(text, "Shift+");
  auto key = parse_key(text);
  if (!key) return err(ShortcutError{ShortcutError::Reason::NotAKey});
  s.key = *key;
  if (s.key.kind != ShortcutKey::Kind::F && !s.ctrl && !s.alt && !s.shift)
    return err(ShortcutError{ShortcutError::Reason::NeedsModifier});
  return s;
}

std::string_view hotkey_slot_text(HotkeySlot slot) noexcept {
  switch (slot) {
    case HotkeySlot::Click:
      return "Click";
    case HotkeySlot::Play:
      return "Play";
    case HotkeySlot::Record:
      return "Record";
  }
  return "Click";
}

}  // namespace quelk
