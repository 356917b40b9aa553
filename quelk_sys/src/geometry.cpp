#include "quelk_sys/geometry.hpp"

#include <cstdio>

namespace quelk {

bool Rect::contains(Point p) const noexcept {
  const std::int64_t dx = std::int64_t{p.x} - x;
  const std::int64_t dy = std::int64_t{p.y} - y;
  return dx >= 0 && dy >= 0 && dx < width && dy < height;
}

std::string window_id_text(WindowId id) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "WindowId(0x%llx)", static_cast<unsigned long long>(id));
  return buffer;
}

}  // namespace quelk
