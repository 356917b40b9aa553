/*
 * Builds Windows .ico bytes from RGBA pictures and reads one icon bitmap back into RGBA. bitmap_of
 * turns a picture into a BITMAPINFOHEADER, bottom-up BGRA rows and an AND mask. icon_file then
 * writes the 6-byte header and a 16-byte entry per picture, followed by the bitmaps in the same
 * order. icon_bitmap_picture undoes bitmap_of for one square bitmap.
 */
#include "entry/icon_file.hpp"

#include <cstddef>

#include "entry/app_icon.hpp"

namespace pelorin {
namespace {

// Little-endian, low byte first; only the low 16 bits of v are written.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Little-endian read; the caller makes sure at + 3 lies inside the span.
std::uint32_t get32(std::span<const std::uint8_t> in, std::size_t at) {
  return std::uint32_t{in[at]} | std::uint32_t{in[at + 1]} << 8 | std::uint32_t{in[at + 2]} << 16 |
         std::uint32_t{in[at + 3]} << 24;
}

constexpr std::uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER

// Rows of the AND mask are padded to whole 32-bit words.
std::uint32_t mask_row_bytes(std::uint32_t side) { return (side + 31) / 32 * 4; }

std::vector<std::uint8_t> bitmap_of(const quelk::RgbaImage& p) {
  std::vector<std::uint8_t> out;
  put32(out, kInfoHeaderSize);
  put32(out, p.width);
  // The height field counts both halves, so a 32-pixel picture writes 64.
  put32(out, p.height * 2);  // the colour rows and the mask rows
  put16(out, 1);             // planes
  put16(out, 32);            // bits a pixel
  put32(out, 0);             // BI_RGB
  const std::uint32_t colour_bytes = p.width * p.height * 4;
  const std::uint32_t mask_bytes = mask_row_bytes(p.width) * p.height;
  // For a 32-by-32 picture: 4096 colour bytes plus 4 mask bytes for each of 32 rows, 4224 in all.
  put32(out, colour_bytes + mask_bytes);
  for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution and palette: unused
  // The bottom row goes first, and each pixel is reordered from RGBA to BGRA.
  for (std::uint32_t row = p.height; row-- > 0;) {
    for (std::uint32_t col = 0; col < p.width; ++col) {
      const std::size_t at = (std::size_t{row} * p.width + col) * 4;
      out.insert(out.end(), {p.rgba[at + 2], p.rgba[at + 1], p.rgba[at], p.rgba[at + 3]});
    }
  }
  // The alpha channel decides; the mask marks the wholly clear pixels for old readers.
  for (std::uint32_t row = p.height; row-- > 0;) {
    std::vector<std::uint8_t> bits(mask_row_bytes(p.width), 0);
    for (std::uint32_t col = 0; col < p.width; ++col) {
      // A clear pixel sets its bit, most significant first: column 9 sets 0x40 in byte 1.
      if (p.rgba[(std::size_t{row} * p.width + col) * 4 + 3] == 0) bits[col / 8] |= 0x80 >> (col % 8);
    }
    out.insert(out.end(), bits.begin(), bits.end());
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> icon_file(std::span<const quelk::RgbaImage> pictures) {
  std::vector<std::vector<std::uint8_t>> bitmaps;
  for (const quelk::RgbaImage& p : pictures) bitmaps.push_back(bitmap_of(p));
  std::vector<std::uint8_t> out;
  put16(out, 0);  // reserved
  put16(out, 1);  // an icon
  put16(out, static_cast<std::uint32_t>(pictures.size()));
  // Bitmaps start after the header and the entries: with three pictures, at 6 + 48 = 54.
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    // A side of 256 is written as 0.
    out.push_back(static_cast<std::uint8_t>(pictures[i].width));
    out.push_back(static_cast<std::uint8_t>(pictures[i].height));
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);
    put16(out, 32);
    put32(out, static_cast<std::uint32_t>(bitmaps[i].size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(bitmaps[i].size());
  }
  for (const auto& b : bitmaps) out.insert(out.end(), b.begin(), b.end());
  return out;
}

std::vector<std::uint8_t> program_icon_file() {
  std::vector<quelk::RgbaImage> pictures;
  // One picture per side, so the file holds 16, 32 and 48 in that order.
  for (const std::uint32_t side : kProgramIconSides) pictures.push_back(app_icon_picture(side));
  return icon_file(pictures);
}

std::optional<quelk::RgbaImage> icon_bitmap_picture(std::span<const std::uint8_t> bitmap) {
  if (bitmap.size() < kInfoHeaderSize || get32(bitmap, 0) != kInfoHeaderSize) return std::nullopt;
  const std::uint32_t width = get32(bitmap, 4);
  const std::uint32_t rows = get32(bitmap, 8);
  // Planes in the low half and bits in the high half read as one word: 1 plane and 32 bits give
  // 0x200001.
  const std::uint32_t planes_and_bits = get32(bitmap, 12);
  // Only square pictures up to 256 wide, with the doubled height that bitmap_of writes and no
  // compression.
  if (width == 0 || width > 256 || rows != 2 * width || planes_and_bits != (32u << 16 | 1u) ||
      get32(bitmap, 16) != 0) {
    return std::nullopt;
  }
  const std::size_t colour_bytes = std::size_t{width} * width * 4;
  // The bytes must cover the header, the colour rows and the mask, although the mask is never
  // read.
  if (bitmap.size() < kInfoHeaderSize + colour_bytes + std::size_t{mask_row_bytes(width)} * width) {
    return std::nullopt;
  }
  quelk::RgbaImage p;
  p.width = width;
  p.height = width;
  p.rgba.resize(colour_bytes);
  for (std::uint32_t row = 0; row < width; ++row) {
    for (std::uint32_t col = 0; col < width; ++col) {
      // Stored rows run bottom-up, so for width 16, output row 0 comes from stored row 15.
      const std::size_t from = kInfoHeaderSize + (std::size_t{width - 1 - row} * width + col) * 4;
      const std::size_t to = (std::size_t{row} * width + col) * 4;
      p.rgba[to] = bitmap[from + 2];
      p.rgba[to + 1] = bitmap[from + 1];
      p.rgba[to + 2] = bitmap[from];
      p.rgba[to + 3] = bitmap[from + 3];
    }
  }
  return p;
}

}  // namespace pelorin
