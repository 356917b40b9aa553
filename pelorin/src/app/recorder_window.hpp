#pragma once
// Opening the Record & Playback window from the main window: placed below the main window (or where
// it was left), the stored recording read once a run, the Play and Record hotkeys taken while it is
// open. UI thread only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/app.hpp"
#include "app/hotkey_reactions.hpp"
#include "quelk_sys/window_ops.hpp"

namespace pelorin {

// The outer place of a window of `width` × `height` logical pixels at `scale`, with the frame (and menu)
// the system adds, put just below the owner and left-aligned with it, kept inside the owner's work area.
// Sums saturate rather than wrap: a window too large for the work area sits at its left and top edges.
quelk::Point place_below(const quelk::WindowGeometry& owner, double scale, std::int32_t width, std::int32_t height);

// The outer size (one side) of `logical` pixels at `scale` plus what the frame adds, saturating.
std::int32_t outer_extent(std::int32_t logical, double scale, std::int32_t frame);

struct RecorderOpening {
  const HotkeyContext* hotkeys = nullptr;
  quelk::WindowOps* windows = nullptr;  // placement; none: the window opens where the toolkit puts it
  std::string_view website_host;
};

void open_recorder_window(App& app, const UiWindows& windows, const RecorderOpening& with);

}  // namespace pelorin
