#pragma once
// Opening the Record & Playback window from the main window: placed below the main window (or where
// it was left), the stored recording read once a run, the Play and Record hotkeys taken while it is
// open. UI thread only.

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/app.hpp"
#include "app/hotkey_reactions.hpp"
#include "app/placement.hpp"
#include "quelk_sys/window_ops.hpp"

namespace pelorin {

struct RecorderOpening {
  const HotkeyContext* hotkeys = nullptr;
  quelk::WindowOps* windows = nullptr;  // placement; none: the window opens where the toolkit puts it
  std::string_view website_host;
};

void open_recorder_window(App& app, const UiWindows& windows, const RecorderOpening& with);

}  // namespace pelorin
