#include "app/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelorin {
namespace {

constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();

std::int64_t saturate(std::int64_t v) { return std::min(v, kIntMax); }

}  // namespace

std::int32_t outer_extent(std::int32_t logical, double scale, std::int32_t frame) {
  double scaled = std::round(static_cast<double>(logical) * scale);
  if (!(scaled >= 0)) scaled = 0;  // NaN and negatives
  scaled = std::min(scaled, 4294967295.0);
  const std::int64_t size = std::min(static_cast<std::int64_t>(scaled), kIntMax);
  return static_cast<std::int32_t>(saturate(size + std::max(frame, 0)));
}

quelk::Point place_below(const quelk::WindowGeometry& owner, double scale, std::int32_t width, std::int32_t height) {
  const std::int64_t w = outer_extent(width, scale, owner.frame_width);
  const std::int64_t h = saturate(std::int64_t{outer_extent(height, scale, owner.frame_height)} + owner.menu_height);
  const quelk::Rect& work = owner.work_area;
  const std::int64_t x = std::max<std::int64_t>(work.x, std::min<std::int64_t>(owner.outer.x, std::int64_t{work.x} + work.width - w));
  const std::int64_t y = std::max<std::int64_t>(
      work.y, std::min<std::int64_t>(std::int64_t{owner.outer.y} + owner.outer.height, std::int64_t{work.y} + work.height - h));
  return quelk::Point{static_cast<std::int32_t>(saturate(x)), static_cast<std::int32_t>(saturate(y))};
}

}  // namespace pelorin
