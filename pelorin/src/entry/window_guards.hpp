#pragma once
// The guards of the ten windows, installed by the start-up task: the program's own clicks never land on
// its own windows, and a window brought back from the taskbar is drawn again.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch.hpp"
#include "quelk_sys/window_ops.hpp"
#include "ui_contracts/windows.hpp"

namespace pelorin {

// One of the ten windows as the guards see it.
struct WindowEntry {
  std::string log_name;  // "the main window", "the box for the speed", ...
  std::shared_ptr<WindowBase> window;
};

// The ten windows in the order of UiWindows; a window that was not made is left out.
std::vector<WindowEntry> window_list(const UiWindows& windows);

// A window's restore callback: called when the window leaves the minimised state, it posts a redraw of
// the window to the UI thread (made on that thread); a window that is gone by then is left alone.
std::function<void()> restore_callback(std::shared_ptr<AppPoster> poster, std::weak_ptr<WindowBase> window);

// Guards one window; none when it has no native window or the system refuses, each with its log line.
std::unique_ptr<quelk::WindowGuard> guard_window(quelk::WindowOps& ops, const WindowEntry& entry,
                                                 std::function<void()> on_restore,
                                                 const std::function<void(std::string_view)>& log);

// Guards every window, in the order of the list, into the handles' guard list: each one the toolkit has
// made now at once, each other one as soon as the toolkit makes it.
void guard_windows(const std::shared_ptr<quelk::WindowOps>& ops, const std::shared_ptr<AppHandles>& handles,
                   const std::shared_ptr<AppPoster>& poster, const std::function<void(std::string_view)>& log);

}  // namespace pelorin
