/*
 * Turns a shortcut into a Windows virtual-key code and hotkey modifier flags, with 0 for any key
 * out of range.
 */
#include "quelk_sys/hotkey_keys.hpp"

namespace quelk {

std::uint32_t windows_virtual_key(ShortcutKey key) noexcept {
  switch (key.kind) {
    case ShortcutKey::Kind::F:
      // F1 to F24 map to 0x70 to 0x87 and digits to 0x30 to 0x39; letters already equal their
      // codes as uppercase ASCII.
      return key.value >= 1 && key.value <= 24 ? 0x6Fu + key.value : 0;
    case ShortcutKey::Kind::Letter:
      return key.value >= 'A' && key.value <= 'Z' ? key.value : 0;
    case ShortcutKey::Kind::Digit:
      return key.value <= 9 ? 0x30u + key.value : 0;
  }
  return 0;
}

std::uint32_t windows_hotkey_modifiers(const Shortcut& shortcut) noexcept {
  std::uint32_t mods = kHotkeyModNoRepeat;
  if (shortcut.ctrl) mods |= kHotkeyModControl;
  if (shortcut.alt) mods |= kHotkeyModAlt;
  if (shortcut.shift) mods |= kHotkeyModShift;
  return mods;
}

}  // namespace quelk
