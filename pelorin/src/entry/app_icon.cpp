#include "entry/app_icon.hpp"

#include <array>
#include <cstdint>

namespace pelorin {
namespace {

// The arrow in thousandths of the side, tip first.
constexpr std::array<std::array<std::int64_t, 2>, 7> kArrow{{
    {324, 193}, {324, 718}, {446, 603}, {535, 807}, {618, 769}, {542, 564}, {695, 564}}};

// Even-odd rule in whole numbers. The side of the picture is 256 * `scale` sample units; the samples
// count in thousandths of a unit, the vertices in thousandths of the side, so both meet at
// 1000 x 256 x scale without any rounding.
bool inside_arrow(std::int64_t x, std::int64_t y, std::int64_t scale) {
  const std::int64_t sx = 1000 * x;
  const std::int64_t sy = 1000 * y;
  const std::int64_t unit = 256 * scale;
  bool inside = false;
  for (std::size_t i = 0; i < kArrow.size(); ++i) {
    const auto& a = kArrow[i];
    const auto& b = kArrow[(i + 1) % kArrow.size()];
    const std::int64_t xa = unit * a[0], ya = unit * a[1];
    const std::int64_t xb = unit * b[0], yb = unit * b[1];
    if ((ya > sy) == (yb > sy)) continue;
    const std::int64_t d = yb - ya;
    const std::int64_t left = (sx - xa) * d;
    const std::int64_t right = (xb - xa) * (sy - ya);
    if ((d > 0 && left < right) || (d < 0 && left > right)) inside = !inside;
  }
  return inside;
}

bool on_disc(std::int64_t x, std::int64_t y, std::int64_t scale) {
  const std::int64_t centre = 128 * scale;
  return (x - centre) * (x - centre) + (y - centre) * (y - centre) <= 16384 * scale * scale;
}

}  // namespace

quelk::RgbaImage app_icon_picture(std::uint32_t side) {
  quelk::RgbaImage image;
  image.width = side;
  image.height = side;
  image.rgba.reserve(std::size_t{side} * side * 4);
  // Four by four samples a pixel: sample i of pixel c sits at (8c + 2i + 1) / (8 * side) of the side,
  // in units of which the side holds 256 * 8 * side / 256.
  const std::int64_t scale = 8 * std::int64_t{side};
  const std::int64_t n = side;
  for (std::int64_t r = 0; r < n; ++r) {
    for (std::int64_t c = 0; c < n; ++c) {
      std::uint32_t g = 0, h = 0;
      for (std::int64_t j = 0; j < 4; ++j) {
        for (std::int64_t i = 0; i < 4; ++i) {
          const std::int64_t x = 256 * (8 * c + 1 + 2 * i);
          const std::int64_t y = 256 * (8 * r + 1 + 2 * j);
          if (!on_disc(x, y, scale)) continue;
          ++g;
          if (inside_arrow(x, y, scale)) ++h;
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
