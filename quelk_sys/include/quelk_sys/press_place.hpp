#pragma once
// Where a recorded press landed: on the program's own window or tray icon (left out of the
// recording), on the taskbar or notification area (kept, but marked so that playback skips it), or
// anywhere else.

#include <optional>
#include <string_view>

#include "quelk_sys/geometry.hpp"
#include "quelk_sys/mouse_watch.hpp"

namespace quelk {

// On X11 a taskbar is known by its window type, not its class: the mouse watch names a press on a
// dock window (_NET_WM_WINDOW_TYPE_DOCK, a panel) with this class.
inline constexpr std::u16string_view kDockWindowClass = u"_NET_WM_WINDOW_TYPE_DOCK";

// The window classes of the taskbar and the notification area, compared exactly (letter case counts).
inline constexpr std::u16string_view kTaskbarClasses[] = {
    u"Shell_TrayWnd",
    u"Shell_SecondaryTrayWnd",
    u"TopLevelWindowForOverflowXamlIsland",
    u"NotifyIconOverflowWindow",
    u"XamlExplorerHostIslandWindow",
    kDockWindowClass,
};

// `own_window` and `class_name` come from the mouse watch's event; `icon` is the program's tray icon
// rectangle when it is known. Moves and releases (not looked up) are Other; a press on a window of
// this process is Own whatever its class; a press on a taskbar class is Own inside the icon, else
// Taskbar. A class name longer than 64 units counts as empty.
PressPlace press_place(OwnWindow own_window, Point point, std::u16string_view class_name,
                       std::optional<Rect> icon) noexcept;

// The same for a whole event.
inline PressPlace press_place(const HookEvent& event, std::optional<Rect> icon) noexcept {
  return press_place(event.own_window, event.point, event.class_name(), icon);
}

}  // namespace quelk
