#pragma once
// Watching the mouse while the program records: a thread "mouse-watch" with its own X connection
// takes XInput2 raw events of every pointer (they reach a root-window listener even while another
// client holds a grab) and reports moves, presses and releases with root-window coordinates.

#include <string_view>

#include "quelk_sys/mouse_watch.hpp"
#include "quelk_sys/press_place.hpp"

namespace quelk::x11 {

// A press on a dock window (a panel or taskbar) reports kDockWindowClass whatever its WM_CLASS, so
// that press placing takes it for the taskbar.
inline constexpr std::u16string_view kDockClassName = kDockWindowClass;

class XMouseWatcher final : public MouseWatcher {
 public:
  Result<std::unique_ptr<MouseWatch>, MouseWatchError> start(Duration clock_zero,
                                                             Sender<MouseWatchItem> events) override;
};

}  // namespace quelk::x11
