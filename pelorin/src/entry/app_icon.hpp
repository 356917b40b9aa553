#pragma once
// The program's icon, drawn in code so that the tray and the windows have one even when the program
// file carries no icon resource: a white mouse-pointer arrow on a blue disc, 32 by 32 pixels. The
// Windows program's icon resource holds the same drawing at 16, 32 and 48 pixels.

#include <cstdint>

#include "quelk_sys/tray.hpp"

namespace pelorin {

// Made afresh at every call; straight (not premultiplied) RGBA, rows from the top.
quelk::RgbaImage app_icon_picture(std::uint32_t side = 32);

}  // namespace pelorin
