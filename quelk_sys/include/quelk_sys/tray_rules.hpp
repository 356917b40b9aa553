#pragma once
// The rules of the notification-area icon that do not depend on the platform: which notification of
// the icon becomes which tray event, the icon's picture as the system wants it, and the cutting of
// texts to the lengths the notification area takes. The Win32 tray window applies them to its
// messages; the X11 backend reuses the picture and the cutting.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quelk_sys/tray.hpp"

namespace quelk {

// Private messages of the tray window.
inline constexpr std::uint32_t kTrayIconMessage = 0x8001;     // WM_APP + 1: the icon's notifications
inline constexpr std::uint32_t kTrayWakeMessage = 0x8002;     // WM_APP + 2: a command or event waits
inline constexpr std::uint32_t kTrayEndMenuMessage = 0x8003;  // WM_APP + 3: close an open popup menu

// What one notification of the icon asks of the tray window.
struct TrayIconReaction {
  std::optional<TrayEvent> event;        // an event to queue for the tray thread
  std::optional<bool> balloon_shown;  // the new state of the balloon-shown flag, when it changes
  friend bool operator==(const TrayIconReaction&, const TrayIconReaction&) = default;
};

// The reaction to the icon's notification message: `event` is the low 16 bits of its lParam, `wparam`
// carries the anchor point of a context menu when the icon speaks notification version 4.
TrayIconReaction tray_icon_reaction(std::uint16_t event, std::uint64_t wparam, bool version4) noexcept;

// The longest beginning of `text` (UTF-8) that needs at most `units` UTF-16 units, cut between
// characters; a character beyond U+FFFF needs two units.
std::string cut_to_utf16_units(std::string_view text, std::size_t units);

// The UTF-16 units of a UTF-8 text; invalid bytes become U+FFFD.
std::u16string utf8_to_utf16_units(std::string_view text);

// A menu label with every "&" doubled, so that no character becomes an accelerator.
std::string escape_menu_accelerators(std::string_view label);

// An icon picture ready for the system's icon maker: BGRA pixels and the AND mask (one bit a pixel,
// most significant first, rows padded to 16-bit words, set where the pixel is fully transparent).
struct IconPicture {
  std::vector<std::uint8_t> bgra;
  std::vector<std::uint8_t> and_mask;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  static constexpr std::uint32_t kMaxSide = 256;

  // Refuses a side above 256, a picture without pixels and a byte count other than width × height × 4.
  static std::optional<IconPicture> from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                              std::uint32_t height);
  // Bytes in one row of the AND mask.
  std::size_t mask_stride() const noexcept { return ((width + 15) / 16) * 2; }
};

}  // namespace quelk
