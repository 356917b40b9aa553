/*
 * Rectangle and monitor arithmetic on 32-bit coordinates, done in 64 bits so that no sum of a
 * position and a size overflows. Rectangles are half-open: the right and bottom edges lie outside.
 * clipped_monitors uses overlap to cut reported monitors down to the screen, and work_area_at
 * looks up a point in such a list.
 */
#include "quelk_sys/geometry.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace quelk {

bool Rect::contains(Point p) const noexcept {
  const std::int64_t dx = std::int64_t{p.x} - x;
  const std::int64_t dy = std::int64_t{p.y} - y;
  // For Rect{0, 0, 10, 10}, the point (9, 9) is inside and (10, 0) is not.
  return dx >= 0 && dy >= 0 && dx < width && dy < height;
}

std::optional<Rect> overlap(const Rect& a, const Rect& b) noexcept {
  const std::int64_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  const std::int64_t right = std::min(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const std::int64_t bottom = std::min(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  if (right <= left || bottom <= top) return std::nullopt;
  // Both ends lie within one of the rectangles, so the sizes fit in 32 bits.
  return Rect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right - left),
              static_cast<std::int32_t>(bottom - top)};
}

std::vector<Monitor> clipped_monitors(std::vector<Monitor> told, const Rect& screen) {
  std::vector<Monitor> out;
  out.reserve(told.size());
  for (Monitor& m : told) {
    const std::optional<Rect> bounds = overlap(m.bounds, screen);
    if (!bounds) continue;
    m.bounds = *bounds;
    // A work area that lies wholly outside the clipped bounds falls back to the whole bounds.
    m.work_area = overlap(m.work_area, m.bounds).value_or(m.bounds);
    out.push_back(m);
  }
  return out;
}

Rect workspace_to_screen(const Rect& workspace, const Monitor& monitor) noexcept {
  const auto moved = [](std::int32_t at, std::int32_t work, std::int32_t bounds) {
    // Shifts by the work area's offset from the monitor's corner: with bounds.x 0 and work_area.x
    // 48, a workspace x of 10 becomes 58, saturated to 32 bits.
    const std::int64_t v = std::int64_t{at} + work - bounds;
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  };
  return Rect{moved(workspace.x, monitor.work_area.x, monitor.bounds.x),
              moved(workspace.y, monitor.work_area.y, monitor.bounds.y), workspace.width, workspace.height};
}

std::optional<Rect> work_area_at(const std::vector<Monitor>& monitors, Point point) {
  // Where monitors overlap, the first one in the list that holds the point wins.
  const auto holder = std::find_if(monitors.begin(), monitors.end(), [&](const Monitor& m) { return m.bounds.contains(point); });
  if (holder == monitors.end()) return std::nullopt;
  return holder->work_area;
}

std::string window_id_text(WindowId id) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "WindowId(0x%llx)", static_cast<unsigned long long>(id));
  return buffer;
}

}  // namespace quelk
