#include "entry/window_guards.hpp"

#include <thread>
#include <utility>

namespace pelorin {

std::vector<WindowEntry> window_list(const UiWindows& w) {
  std::vector<WindowEntry> all = {
      {"the main window", w.main},
      {"the Record & Playback window", w.recorder},
      {"the box for the speed", w.speed},
      {"the box for the repeats", w.repeat},
      {"the box for the recording", w.recording},
      {"the box for the hotkeys", w.hotkeys},
      {"the box for the view", w.view},
      {"the box for the other settings", w.other},
      {"the notice that counts down", w.countdown},
      {"the box about the app", w.about},
  };
  std::erase_if(all, [](const WindowEntry& e) { return !e.window; });
  return all;
}

std::function<void()> restore_callback(std::shared_ptr<AppPoster> poster, std::weak_ptr<WindowBase> window) {
  const std::thread::id ui = std::this_thread::get_id();
  return [poster = std::move(poster), window = std::move(window), ui] {
    if (!poster) return;
    // Posted rather than run here: the system reports the restore from inside its own handling.
    (void)poster->post([window, ui](App&, AppHandles&) {
      if (std::this_thread::get_id() != ui) return;
      if (auto w = window.lock()) w->refresh();
    });
  };
}

std::unique_ptr<quelk::WindowGuard> guard_window(quelk::WindowOps& ops, const WindowEntry& entry,
                                                 std::function<void()> on_restore,
                                                 const std::function<void(std::string_view)>& log) {
  // Only a window the toolkit has made: making one here would put it on screen before its place is set.
  const std::uint64_t handle =
      entry.window && entry.window->window().has_native_window() ? entry.window->window().native_handle() : 0;
  if (handle == 0) {
    log(entry.log_name + " has no native window, so it is not guarded");
    return nullptr;
  }
  auto guarded = ops.guard(quelk::WindowId{handle}, std::move(on_restore));
  if (!guarded) {
    log(entry.log_name + ": " + guarded.error().text());
    return nullptr;
  }
  return std::move(guarded).value();
}

std::vector<std::unique_ptr<quelk::WindowGuard>> guard_windows(quelk::WindowOps& ops, const UiWindows& windows,
                                                                const std::shared_ptr<AppPoster>& poster,
                                                                const std::function<void(std::string_view)>& log) {
  std::vector<std::unique_ptr<quelk::WindowGuard>> guards;
  for (const WindowEntry& entry : window_list(windows))
    if (auto guard = guard_window(ops, entry, restore_callback(poster, entry.window), log))
      guards.push_back(std::move(guard));
  return guards;
}

}  // namespace pelorin
