#pragma once
// The virtual screen that the fakes make of their monitors where a test gives none.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "quelk_sys/geometry.hpp"

namespace quelk::testing {

// The smallest rectangle that holds every one of them; empty for none.
inline Rect bounding_box(const std::vector<Rect>& rects) {
  if (rects.empty()) return Rect{};
  std::int64_t left = rects.front().x, top = rects.front().y;
  std::int64_t right = left + rects.front().width, bottom = top + rects.front().height;
  for (const Rect& r : rects) {
    left = std::min<std::int64_t>(left, r.x);
    top = std::min<std::int64_t>(top, r.y);
    right = std::max<std::int64_t>(right, std::int64_t{r.x} + r.width);
    bottom = std::max<std::int64_t>(bottom, std::int64_t{r.y} + r.height);
  }
  return Rect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(right - left),
              static_cast<std::int32_t>(bottom - top)};
}

}  // namespace quelk::testing
