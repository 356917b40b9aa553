#pragma once
// Watching the mouse while the program records: a thread "mouse-watch" with its own X connection
// takes XInput2 raw events of every pointer (they reach a root-window listener even while another
// client holds a grab) and reports moves, presses and releases with root-window coordinates.

#include <string_view>

#include "quelk_sys/mouse_watch.hpp"

namespace quelk::x11 {

// The class name that a press on a dock window (a panel or taskbar, _NET_WM_WINDOW_TYPE_DOCK) reports,
// whatever its WM_CLASS: on X11 the taskbar is told by its type, not by its class.
inline constexpr std::u16string_view kDockClassName = u"_NET_WM_WINDOW_TYPE_DOCK";

class XMouseWatcher final : public MouseWatcher {
 public:
  Result<std::unique_ptr<MouseWatch>, MouseWatchError> start(Duration clock_zero,
                                                             Sender<MouseWatchItem> events) override;
};

}  // namespace quelk::x11
