#pragma once
// The Windows icon-file format (.ico) for the program's icon resource: one 32-bit image per size,
// each a bottom-up BGRA bitmap with its AND mask, which every Windows version reads.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "quelk_sys/tray.hpp"

namespace pelorin {

// An icon file holding the pictures in the given order (each square, at most 256 pixels a side).
std::vector<std::uint8_t> icon_file(std::span<const quelk::RgbaImage> pictures);

// The sides of the pictures in the Windows program's icon resource.
inline constexpr std::array<std::uint32_t, 3> kProgramIconSides{16, 32, 48};

// The program's icon file: its drawing (app_icon_picture) at each of kProgramIconSides.
std::vector<std::uint8_t> program_icon_file();

// One picture of an icon: the bitmap as an icon file or an icon resource (RT_ICON) holds it, back to
// straight RGBA; none when the bytes are no 32-bit bitmap of the stated size.
std::optional<quelk::RgbaImage> icon_bitmap_picture(std::span<const std::uint8_t> bitmap);

}  // namespace pelorin
