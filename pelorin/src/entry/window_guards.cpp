/*
 * Installs a window guard on each of the program's windows and keeps the guards in the handles'
 * guard list. window_list names each window that exists, for log lines. guard_window asks
 * WindowOps to guard a window's native handle and logs any refusal. restore_callback gives each
 * guard a callback that posts a redraw back to the UI thread. guard_windows guards each window
 * that already has a native window at once, and registers a when_made hook for each of the rest.
 * Those hooks hold only weak pointers, so a hook that fires late does nothing once the ops, the
 * handles or the window are gone.
 */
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
  // Windows that were not made are null and are dropped here, so callers can use entry.window
  // without checking it.
  std::erase_if(all, [](const WindowEntry& e) { return !e.window; });
  return all;
}

std::function<void()> restore_callback(std::shared_ptr<AppPoster> poster, std::weak_ptr<WindowBase> window) {
  // This is the id of the thread that makes the callback, which the header says is the UI thread.
  // The posted task redraws only when it runs on that same thread.
  const std::thread::id ui = std::this_thread::get_id();
  return [poster = std::move(poster), window = std::move(window), ui] {
    if (!poster) return;
    // Posted rather than run here: the system reports the restore from inside its own handling.
    (void)poster->post([window, ui](App&, AppHandles&) {
      if (std::this_thread::get_id() != ui) return;
      // A window destroyed in the meantime fails to lock and is skipped.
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
  // 0 means there is no native window: either the entry has no window, or the toolkit has not made
  // it yet.
  if (handle == 0) {
    log(entry.log_name + " has no native window, so it is not guarded");
    return nullptr;
  }
  auto guarded = ops.guard(quelk::WindowId{handle}, std::move(on_restore));
  if (!guarded) {
    log(entry.log_name + ": " + guarded.error().text());
    return nullptr;
  }
  // The guard is moved out of the result, so ownership passes to the caller.
  return std::move(guarded).value();
}

void guard_windows(const std::shared_ptr<quelk::WindowOps>& ops, const std::shared_ptr<AppHandles>& handles,
                   const std::shared_ptr<AppPoster>& poster, const std::function<void(std::string_view)>& log) {
  // Without ops or handles, nothing is guarded and nothing is logged.
  if (!ops || !handles) return;
  for (const WindowEntry& entry : window_list(handles->windows)) {
    if (entry.window->window().has_native_window()) {
      if (auto guard = guard_window(*ops, entry, restore_callback(poster, entry.window), log))
        handles->guards.push_back(std::move(guard));
      continue;
    }
    // Made later, when it is first needed: guarded then, before it is shown.
    std::weak_ptr<quelk::WindowOps> weak_ops = ops;
    std::weak_ptr<AppHandles> weak_handles = handles;
    std::weak_ptr<WindowBase> weak_window = entry.window;
    // The hook keeps none of ops, handles or the window alive. Only the poster, the log function
    // and the name are held by copy.
    entry.window->window().when_made([weak_ops, weak_handles, weak_window, poster, log, name = entry.log_name] {
      auto o = weak_ops.lock();
      auto h = weak_handles.lock();
      auto w = weak_window.lock();
      // If any of the three is gone by the time the window is made, no guard is installed and
      // nothing is logged.
      if (!o || !h || !w) return;
      if (auto guard = guard_window(*o, WindowEntry{name, w}, restore_callback(poster, w), log))
        h->guards.push_back(std::move(guard));
    });
  }
}

}  // namespace pelorin
