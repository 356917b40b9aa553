#pragma once
// The program's icon, drawn in code so that the tray and the windows have one even when the program
// file carries no icon resource: a white mouse-pointer arrow on a blue disc, 32 by 32 pixels.

#include "quelk_sys/tray.hpp"

namespace pelorin {

// Made afresh at every call; straight (not premultiplied) RGBA, rows from the top.
quelk::RgbaImage app_icon_picture();

}  // namespace pelorin
