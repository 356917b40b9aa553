#pragma once
// How a shortcut is named to Windows' RegisterHotKey: its virtual key and modifier flags. Kept apart
// from the backend so that the table is checked on every build.

#include <cstdint>

#include "quelk_core/shortcut.hpp"

namespace quelk {

// MOD_* values of RegisterHotKey.
inline constexpr std::uint32_t kHotkeyModAlt = 0x0001;
inline constexpr std::uint32_t kHotkeyModControl = 0x0002;
inline constexpr std::uint32_t kHotkeyModShift = 0x0004;
inline constexpr std::uint32_t kHotkeyModNoRepeat = 0x4000;

// F1 0x70 .. F24 0x87, 'A' 0x41 .. 'Z' 0x5A, digit d 0x30 + d; 0 for a key outside those ranges.
std::uint32_t windows_virtual_key(ShortcutKey key) noexcept;

// The shortcut's modifiers, always with MOD_NOREPEAT so that a held key gives one press.
std::uint32_t windows_hotkey_modifiers(const Shortcut& shortcut) noexcept;

}  // namespace quelk
