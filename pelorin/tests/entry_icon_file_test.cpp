// The Windows program's icon file: the drawing at each of its sides, written and read back, and the
// committed file that the Windows build takes as it is.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "entry/app_icon.hpp"
#include "entry/icon_file.hpp"

namespace pelorin {
namespace {

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// The bitmap of entry `i` of an icon file.
std::vector<std::uint8_t> entry_bitmap(const std::vector<std::uint8_t>& file, std::size_t i) {
  const std::size_t dir = 6 + 16 * i;
  const std::uint32_t size = u32_at(file, dir + 8);
  const std::uint32_t offset = u32_at(file, dir + 12);
  return {file.begin() + offset, file.begin() + offset + size};
}

class IconFileSides : public ::testing::TestWithParam<std::size_t> {};

TEST_P(IconFileSides, EachEntryReadsBackAsTheDrawingAtItsSide) {
  const std::vector<std::uint8_t> file = program_icon_file();
  const std::size_t i = GetParam();
  const std::uint32_t side = kProgramIconSides[i];
  ASSERT_EQ(file[4], kProgramIconSides.size());
  EXPECT_EQ(file[6 + 16 * i], side);
  EXPECT_EQ(file[6 + 16 * i + 1], side);
  const std::optional<quelk::RgbaImage> back = icon_bitmap_picture(entry_bitmap(file, i));
  ASSERT_TRUE(back);
  const quelk::RgbaImage drawn = app_icon_picture(side);
  EXPECT_EQ(back->width, side);
  EXPECT_EQ(back->height, side);
  EXPECT_EQ(back->rgba, drawn.rgba);
}

INSTANTIATE_TEST_SUITE_P(AppIcon, IconFileSides, ::testing::Values(0u, 1u, 2u));

TEST(AppIcon, DrawnAtOtherSidesTheCornersAreClearAndTheMiddleIsTheArrow) {
  for (const std::uint32_t side : kProgramIconSides) {
    const quelk::RgbaImage img = app_icon_picture(side);
    ASSERT_EQ(img.rgba.size(), std::size_t{side} * side * 4) << side;
    const auto alpha = [&](std::uint32_t r, std::uint32_t c) { return img.rgba[(r * side + c) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0) << side;
    EXPECT_EQ(alpha(side - 1, side - 1), 0) << side;
    // The middle of the picture lies inside the arrow: white and opaque.
    const std::size_t mid = (std::size_t{side / 2} * side + side / 2) * 4;
    EXPECT_EQ(img.rgba[mid], 255) << side;
    EXPECT_EQ(img.rgba[mid + 3], 255) << side;
    // The left middle is the disc's blue.
    const std::size_t left = (std::size_t{side / 2} * side + 1) * 4;
    EXPECT_EQ(img.rgba[left + 2], 227) << side;
  }
}

TEST(AppIcon, BitmapsOfAnotherShapeAreRefused) {
  const std::vector<std::uint8_t> good = entry_bitmap(program_icon_file(), 0);
  const auto changed = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> b = good;
    b[at] = value;
    return b;
  };
  const std::vector<std::vector<std::uint8_t>> bad = {
      {},
      {good.begin(), good.begin() + 39},   // not even the header
      {good.begin(), good.end() - 1},      // the mask cut short
      changed(0, 12),                      // an older header
      changed(8, 16),                      // the rows do not hold the mask
      changed(14, 24),                     // 24 bits a pixel
      changed(16, 3),                      // compressed
      changed(4, 0),                       // no width
  };
  for (std::size_t i = 0; i < bad.size(); ++i) EXPECT_FALSE(icon_bitmap_picture(bad[i])) << i;
}

TEST(AppIcon, TheCommittedWindowsIconFileMatchesTheDrawing) {
  std::ifstream in(PELORIN_ICON_FILE, std::ios::binary);
  ASSERT_TRUE(in) << PELORIN_ICON_FILE;
  const std::vector<std::uint8_t> committed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_TRUE(committed == program_icon_file())
      << PELORIN_ICON_FILE << " no longer matches the drawing: write it again with pelorin_make_icon_file";
}

}  // namespace
}  // namespace pelorin
