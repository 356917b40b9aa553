#include "entry/app_icon.hpp"

#include <array>
#include <cstdint>

namespace pelorin {
namespace {

// The arrow in thousandths of the side, tip first.
constexpr std::array<std::array<std::int64_t, 2>, 7> kArrow{{
    {324, 193}, {324, 718}, {446, 603}, {535, 807}, {618, 769}, {542, 564}, {695, 564}}};

// Even-odd rule in whole numbers: the sample counts in thousandths of a unit, the vertices in units of
// 256 thousandths, so both meet at 1000 x 256 without any rounding.
bool inside_arrow(std::int64_t x, std::int64_t y) {
  const std::int64_t sx = 1000 * x;
  const std::int64_t sy = 1000 * y;
  bool inside = false;
  for (std::size_t i = 0; i < kArrow.size(); ++i) {
    const auto& a = kArrow[i];
    const auto& b = kArrow[(i + 1) % kArrow.size()];
    const std::int64_t xa = 256 * a[0], ya = 256 * a[1];
    const std::int64_t xb = 256 * b[0], yb = 256 * b[1];
    if ((ya > sy) == (yb > sy)) continue;
    const std::int64_t d = yb - ya;
    const std::int64_t left = (sx - xa) * d;
    const std::int64_t right = (xb - xa) * (sy - ya);
    if ((d > 0 && left < right) || (d < 0 && left > right)) inside = !inside;
  }
  return inside;
}

bool on_disc(std::int64_t x, std::int64_t y) {
  return (x - 128) * (x - 128) + (y - 128) * (y - 128) <= 16384;
}

}  // namespace

quelk::RgbaImage app_icon_picture() {
  quelk::RgbaImage image;
  image.width = 32;
  image.height = 32;
  image.rgba.reserve(32 * 32 * 4);
  for (std::int64_t r = 0; r < 32; ++r) {
    for (std::int64_t c = 0; c < 32; ++c) {
      std::uint32_t g = 0, h = 0;
      for (std::int64_t j = 0; j < 4; ++j) {
        for (std::int64_t i = 0; i < 4; ++i) {
          const std::int64_t x = 8 * c + 1 + 2 * i;
          const std::int64_t y = 8 * r + 1 + 2 * j;
          if (!on_disc(x, y)) continue;
          ++g;
          if (inside_arrow(x, y)) ++h;
        }
      }
      if (g == 0) {
        image.rgba.insert(image.rgba.end(), {0, 0, 0, 0});
        continue;
      }
      const std::uint32_t t = 255 * h + g / 2;
      image.rgba.push_back(static_cast<std::uint8_t>(t / g));
      image.rgba.push_back(static_cast<std::uint8_t>((113 * (g - h) + t) / g));
      image.rgba.push_back(static_cast<std::uint8_t>((227 * (g - h) + t) / g));
      image.rgba.push_back(static_cast<std::uint8_t>((255 * g + 8) / 16));
    }
  }
  return image;
}

}  // namespace pelorin
