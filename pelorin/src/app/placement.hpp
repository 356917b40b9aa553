#pragma once
// Where a window of a given logical size goes next to its owner, in physical pixels with the frame the
// system adds. Sums saturate rather than wrap, so no size or position overflows.

#include <cstdint>

#include "quelk_sys/window_ops.hpp"

namespace pelorin {

// The outer size (one side) of `logical` pixels at `scale` plus what the frame adds, saturating.
std::int32_t outer_extent(std::int32_t logical, double scale, std::int32_t frame);

// The outer place of a window of `width` x `height` logical pixels at `scale`, with the frame (and menu)
// the system adds, put just below the owner and left-aligned with it, kept inside the owner's work area;
// a window too large for the work area sits at its left and top edges.
quelk::Point place_below(const quelk::WindowGeometry& owner, double scale, std::int32_t width, std::int32_t height);

}  // namespace pelorin
