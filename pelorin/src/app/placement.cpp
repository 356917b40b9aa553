#include "app/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelorin {
namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

std::int64_t saturate(std::int64_t v) { return std::min(v, kInt32Max); }

}  // namespace

std::int32_t outer_extent(std::int32_t logical, double scale, std::int32_t frame) {
  double scaled = std::round(static_cast<double>(logical) * scale);
  if (!(scaled >= 0)) scaled = 0;  // NaN and negatives
  scaled = std::min(scaled, 4294967295.0);
  const std::int64_t size = std::min(static_cast<std::int64_t>(scaled), kInt32Max);
  return static_cast<std::int32_t>(saturate(size + std::max(frame, 0)));
}

quelk::Point keep_inside(quelk::Point at, const quelk::Rect& work, std::int64_t width, std::int64_t height) {
  const std::int64_t x = std::max<std::int64_t>(work.x, std::min<std::int64_t>(at.x, std::int64_t{work.x} + work.width - width));
  const std::int64_t y = std::max<std::int64_t>(work.y, std::min<std::int64_t>(at.y, std::int64_t{work.y} + work.height - height));
  return quelk::Point{static_cast<std::int32_t>(saturate(x)), static_cast<std::int32_t>(saturate(y))};
}

quelk::Point place_beside(const quelk::WindowGeometry& owner, double scale, std::int32_t width, std::int32_t height) {
  const std::int64_t w = outer_extent(width, scale, owner.frame_width);
  const std::int64_t h = outer_extent(height, scale, owner.frame_height);
  const quelk::Rect& work = owner.work_area;
  const std::int64_t left = owner.outer.x, top = owner.outer.y;
  const std::int64_t right = left + owner.outer.width, bottom = top + owner.outer.height;
  const std::int64_t work_right = std::int64_t{work.x} + work.width, work_bottom = std::int64_t{work.y} + work.height;
  // Each side's place, kept inside the work area along the side; it covers nothing of the owner when the
  // window fits between the owner and the work area's edge.
  const auto at = [&](std::int64_t x, std::int64_t y) {
    return keep_inside(quelk::Point{static_cast<std::int32_t>(std::clamp(x, -kInt32Max - 1, kInt32Max)),
                                    static_cast<std::int32_t>(std::clamp(y, -kInt32Max - 1, kInt32Max))},
                       work, w, h);
  };
  const bool fits_across = w <= work.width, fits_along = h <= work.height;
  if (fits_across && bottom + h <= work_bottom) return at(left, bottom);
  if (fits_across && top - h >= work.y) return at(left, top - h);
  if (fits_along && right + w <= work_right) return at(right, top);
  if (fits_along && left - w >= work.x) return at(left - w, top);
  return at(left, bottom);
}

std::optional<WindowPosition> stored_place_on_screen(const quelk::WindowOps& ops, quelk::Point stored,
                                                     const ToolkitWindow& window, std::int32_t width,
                                                     std::int32_t height) {
  const std::optional<quelk::Rect> work = ops.work_area_at(stored);
  if (!work) return std::nullopt;
  // The frame the system adds; none known yet (a window manager frames a window only once it is shown)
  // counts as none.
  std::int32_t frame_width = 0, frame_height = 0;
  if (const auto g = ops.window_geometry(quelk::WindowId{window.native_handle()})) {
    frame_width = g->frame_width;
    frame_height = g->frame_height;
  }
  const double scale = window.scale_factor();
  const quelk::Point at =
      keep_inside(stored, *work, outer_extent(width, scale, frame_width), outer_extent(height, scale, frame_height));
  return WindowPosition{at.x, at.y};
}

std::optional<quelk::Point> place_shown_again(const quelk::WindowOps& ops, const quelk::Rect& outer) {
  const quelk::Point top_left{outer.x, outer.y};
  // The last pixel of each side; a frame wider than the screens' coordinates stops at their end.
  const auto last = [](std::int32_t start, std::int32_t size) {
    return static_cast<std::int32_t>(saturate(std::int64_t{start} + std::max(size, 1) - 1));
  };
  const std::int32_t right = last(outer.x, outer.width), bottom = last(outer.y, outer.height);
  for (const quelk::Point corner : {top_left, quelk::Point{right, outer.y}, quelk::Point{outer.x, bottom},
                                    quelk::Point{right, bottom}}) {
    const std::optional<quelk::Rect> work = ops.work_area_at(corner);
    if (!work) continue;
    const quelk::Point at = keep_inside(top_left, *work, outer.width, outer.height);
    if (at == top_left) return std::nullopt;
    return at;
  }
  const std::optional<quelk::Rect> primary = ops.work_area_at(quelk::Point{0, 0});
  if (!primary) return std::nullopt;
  const std::int64_t x = std::int64_t{primary->x} + (std::int64_t{primary->width} - outer.width) / 2;
  const std::int64_t y = std::int64_t{primary->y} + (std::int64_t{primary->height} - outer.height) / 2;
  return keep_inside(quelk::Point{static_cast<std::int32_t>(std::clamp(x, -kInt32Max - 1, kInt32Max)),
                                  static_cast<std::int32_t>(std::clamp(y, -kInt32Max - 1, kInt32Max))},
                     *primary, outer.width, outer.height);
}

void keep_shown_again_on_screen(const quelk::WindowOps& ops, ToolkitWindow& window, const quelk::Rect& outer) {
  if (const auto at = place_shown_again(ops, outer)) window.set_position(WindowPosition{at->x, at->y});
}

}  // namespace pelorin
