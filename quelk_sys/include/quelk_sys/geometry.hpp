#pragma once
// Points, rectangles and window ids of the system layer.
//
// Coordinates are physical pixels of the virtual screen (all monitors): the primary monitor's top-left
// corner is (0, 0); monitors left of or above it have negative coordinates.
// A WindowId is a native window handle carried as an opaque number (an HWND on Windows, an X window id
// on X11); 0 means no window. Only the backend that made it turns it back into a handle.

#include <cstdint>
#include <string>

namespace quelk {

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  std::int32_t x = 0;  // left
  std::int32_t y = 0;  // top
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
  // left <= p.x < left + width and top <= p.y < top + height, computed without overflow.
  bool contains(Point p) const noexcept;
};

using WindowId = std::uint64_t;

// "WindowId(0x1a2b)": how logs and debug texts name a window.
std::string window_id_text(WindowId id);

}  // namespace quelk
