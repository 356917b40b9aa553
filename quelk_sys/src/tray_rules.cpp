/*
 * Holds pure rules for the tray. It turns notification events into a reaction, cuts and converts
 * UTF-8 text by UTF-16 units, doubles ampersands in menu labels, and turns RGBA pixels into BGRA
 * plus a transparency AND mask. decode_utf8 is shared by both text helpers. Each bad byte decodes
 * alone as U+FFFD with length 1, so the loops in those helpers always move forward.
 */
#include "quelk_sys/tray_rules.hpp"

namespace quelk {
namespace {

constexpr std::uint16_t kNinSelect = 0x0400;
constexpr std::uint16_t kNinKeySelect = 0x0401;
constexpr std::uint16_t kNinBalloonShow = 0x0402;
constexpr std::uint16_t kNinBalloonHide = 0x0403;
constexpr std::uint16_t kNinBalloonTimeout = 0x0404;
constexpr std::uint16_t kNinBalloonUserClick = 0x0405;
constexpr std::uint16_t kWmContextMenu = 0x007B;
constexpr std::uint16_t kWmLButtonUp = 0x0202;
constexpr std::uint16_t kWmRButtonUp = 0x0205;

// One decoded character: its code point and how many bytes it took. Invalid bytes decode one at a
// time as U+FFFD.
struct Decoded {
  char32_t code;
  std::size_t length;
};

// The caller must keep at < s.size(), because byte(at) is read without a check.
Decoded decode_utf8(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length = 0;
  char32_t code = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, code = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, code = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  // A lead byte whose sequence runs past the end counts as one bad byte.
  if (at + length > s.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // Rejects overlong forms, code points above U+10FFFF and surrogate code points, in the same way
  // as a malformed sequence.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {0xFFFD, 1};
  return {code, length};
}

}  // namespace

// version4 decides which events carry the action. In version 4 the context menu event carries its
// point in wparam, and plain button-up events give no event. Without version 4 the button-up
// events stand for select and menu, and the menu event opens at the cursor.
TrayIconReaction tray_icon_reaction(std::uint16_t event, std::uint64_t wparam, bool version4) noexcept {
  TrayIconReaction r;
  switch (event) {
    case kNinBalloonShow:
      r.balloon_shown = true;
      break;
    case kNinBalloonHide:
    case kNinBalloonTimeout:
    case kNinBalloonUserClick:
      r.balloon_shown = false;
      break;
    case kNinSelect:
    case kNinKeySelect:
      r.event = TrayEvent{TrayEvent::kSelect, 0, 0};
      break;
    case kWmContextMenu:
      if (version4) {
        // The cast to int16_t keeps negative coordinates. For example, a low word of 0xFFFF
        // becomes x = -1.
        const auto x = static_cast<std::int16_t>(wparam & 0xFFFF);
        const auto y = static_cast<std::int16_t>((wparam >> 16) & 0xFFFF);
        r.event = TrayEvent{TrayEvent::kMenuAtPoint, x, y};
      } else {
        r.event = TrayEvent{TrayEvent::kMenuAtCursor, 0, 0};
      }
      break;
    case kWmLButtonUp:
      if (!version4) r.event = TrayEvent{TrayEvent::kSelect, 0, 0};
      break;
    case kWmRButtonUp:
      if (!version4) r.event = TrayEvent{TrayEvent::kMenuAtCursor, 0, 0};
      break;
    default:
      break;
  }
  return r;
}

std::string cut_to_utf16_units(std::string_view text, std::size_t units) {
  std::size_t used = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const Decoded d = decode_utf8(text, at);
    // Code points above 0xFFFF take a surrogate pair. U+FFFD from a bad byte takes one unit.
    const std::size_t need = d.code > 0xFFFF ? 2 : 1;
    // Stops before a character that would not fit whole. With units=3 and "a😀b", a uses 1 unit and
    // 😀 uses 2, making 3. Then b would make 4, so the loop stops and "a😀" is returned.
    if (used + need > units) break;
    used += need;
    at += d.length;
  }
  // The result is a byte prefix of the input, so bad bytes are kept as they were, not replaced by
  // U+FFFD.
  return std::string(text.substr(0, at));
}

std::u16string utf8_to_utf16_units(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode_utf8(text, at);
    if (d.code > 0xFFFF) {
      // Splits the code point into a high and a low surrogate. U+1F600 gives v = 0xF600, which
      // becomes 0xD83D followed by 0xDE00.
      const char32_t v = d.code - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(d.code));
    }
    at += d.length;
  }
  return out;
}

std::string escape_menu_accelerators(std::string_view label) {
  std::string out;
  out.reserve(label.size());
  for (char c : label) {
    out.push_back(c);
    // A doubled ampersand shows as a literal "&" in a menu instead of marking the next character
    // as an accelerator.
    if (c == '&') out.push_back('&');
  }
  return out;
}

std::optional<IconPicture> IconPicture::from_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                  std::uint32_t height) {
  // Sides of zero or above kMaxSide give no picture. The bound also keeps the pixel count small.
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
  const std::size_t pixels = std::size_t{width} * height;
  // Each pixel takes exactly 4 bytes, so a buffer of any other length is refused.
  if (rgba.size() != pixels * 4) return std::nullopt;
  IconPicture p;
  p.width = width;
  p.height = height;
  p.bgra.resize(rgba.size());
  p.and_mask.assign(p.mask_stride() * height, 0);
  for (std::size_t i = 0; i < pixels; ++i) {
    p.bgra[i * 4 + 0] = rgba[i * 4 + 2];
    p.bgra[i * 4 + 1] = rgba[i * 4 + 1];
    p.bgra[i * 4 + 2] = rgba[i * 4 + 0];
    p.bgra[i * 4 + 3] = rgba[i * 4 + 3];
    // Only fully transparent pixels get their mask bit, with the most significant bit first.
    // Column 9 of a row sets byte 1 of that row to 0x80 >> 1 = 0x40.
    if (rgba[i * 4 + 3] == 0) {
      const std::size_t row = i / width;
      const std::size_t column = i % width;
      p.and_mask[row * p.mask_stride() + column / 8] |= static_cast<std::uint8_t>(0x80u >> (column % 8));
    }
  }
  return p;
}

}  // namespace quelk
