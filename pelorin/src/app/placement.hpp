#pragma once
// Where a window of a given logical size goes next to its owner, in physical pixels with the frame the
// system adds. Sums saturate rather than wrap, so no size or position overflows.

#include <cstdint>
#include <optional>
#include <vector>

#include "quelk_sys/window_ops.hpp"
#include "ui_contracts/toolkit_window.hpp"

namespace pelorin {

// The outer size (one side) of `logical` pixels at `scale` plus what the frame adds, saturating.
std::int32_t outer_extent(std::int32_t logical, double scale, std::int32_t frame);

// The outer place of a window of `width` x `height` logical pixels at `scale`, with the frame the
// system adds, next to its owner where it covers none of it, inside the owner's work area: below the
// owner and left-aligned with it; else above it, left-aligned; else right of it, top-aligned; else left
// of it, top-aligned. Where none of these has room, below the owner kept inside the work area, over part
// of the owner; a window too large for the work area sits at its left and top edges. Toolkit windows
// draw their menu bars inside their client areas, so no menu adds to the height.
quelk::Point place_beside(const quelk::WindowGeometry& owner, double scale, std::int32_t width, std::int32_t height);

// `at` moved the least that keeps an outer size of `width` x `height` whole inside `work`; a window
// larger than the work area sits at its left and top edges.
quelk::Point keep_inside(quelk::Point at, const quelk::Rect& work, std::int64_t width, std::int64_t height);

// Where a window of `width` x `height` logical pixels opens for a stored place: the place itself, moved
// as little as keeps the whole window inside the work area of the monitor that holds the place (a
// place stored at another scale or on a larger screen would otherwise leave part of the window out of
// reach); none when no monitor holds it.
std::optional<WindowPosition> stored_place_on_screen(const quelk::WindowOps& ops, quelk::Point stored,
                                                     const ToolkitWindow& window, std::int32_t width,
                                                     std::int32_t height);

// Where a window goes that is shown again after it was hidden in place or minimised, with its outer
// frame at `frame` then and the monitors `then` as they were when it went (none known: as though they
// changed), by the monitors `now`. None where it stays. With the monitors and their work areas as they
// were, it stays exactly where the user left it: across monitors, partly off the screen or over a panel
// alike. After they changed it stays where it lies whole inside their work areas taken together; else
// its place moves the least that makes it whole inside the work area of the monitor that holds the most
// of it; with no part on any monitor it goes to the middle of the primary monitor's work area (the one
// the system names primary, else the one holding the point (0, 0), else the first listed). A window
// larger than a work area sits at its left and top edges.
std::optional<quelk::Point> place_shown_again(const quelk::Rect& frame,
                                              const std::optional<std::vector<quelk::Monitor>>& then,
                                              const std::vector<quelk::Monitor>& now);

}  // namespace pelorin
