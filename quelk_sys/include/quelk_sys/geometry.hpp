#pragma once
// Points, rectangles and window ids of the system layer.
//
// Coordinates are physical pixels of the virtual screen (all monitors): the primary monitor's top-left
// corner is (0, 0); monitors left of or above it have negative coordinates.
// A WindowId is a native window handle carried as an opaque number (an HWND on Windows, an X window id
// on X11); 0 means no window. Only the backend that made it turns it back into a handle.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

// The pixels that two rectangles share; none when they share none. Computed without overflow.
std::optional<Rect> overlap(const Rect& a, const Rect& b) noexcept;

// A monitor: its rectangle, its work area (the monitor without the taskbar and the panels), and whether
// the system names it the primary one.
struct Monitor {
  Rect bounds;
  Rect work_area;
  bool primary = false;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// The monitors a system told, each clipped to the screen and each work area to its monitor, in the
// order told: a system may tell a monitor larger than the screen (a nested X server made smaller, until
// a client asks it to look at its outputs again) or a work area larger than its monitor (wine after a
// display change). A monitor that the screen leaves out is dropped; a work area that leaves its monitor
// out is the whole monitor.
std::vector<Monitor> clipped_monitors(std::vector<Monitor> told, const Rect& screen);

// A rectangle in the workspace coordinates of a monitor, in screen coordinates. Windows keeps a
// window's normal place in workspace coordinates: they begin at the top-left corner of the work area of
// the window's monitor where screen coordinates begin at the monitor's own, so a taskbar on the left or
// at the top of that monitor moves them, and a monitor without one has the screen's. The monitor is as
// the system tells it (not clipped); the place is saturated at the 32-bit limits.
Rect workspace_to_screen(const Rect& workspace, const Monitor& monitor) noexcept;

// The work area of the first monitor that holds the point; none when no monitor holds it.
std::optional<Rect> work_area_at(const std::vector<Monitor>& monitors, Point point);

using WindowId = std::uint64_t;

// "WindowId(0x1a2b)": how logs and debug texts name a window.
std::string window_id_text(WindowId id);

}  // namespace quelk
