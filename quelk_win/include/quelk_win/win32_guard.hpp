#pragma once
// The window guard over Win32: a window subclass procedure on each of the program's windows that
// swallows the mouse-button messages caused by the program's own synthetic input (their
// GetMessageExtraInfo() is the own-input marker) while the user's clicks pass.
//
// The guard list and the guard data belong to the UI thread, which owns every guarded window; a message
// that arrives while the list is being changed goes to DefSubclassProc untouched.

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <memory>
#include <optional>

#include "quelk_core/result.hpp"
#include "quelk_sys/window_ops.hpp"
#include "quelk_win/win32_input.hpp"

namespace quelk::win {

// One guarded window's data; shared by the guard list and the guard object.
struct GuardData {
  std::function<void()> on_restore;
  bool seen_move = false;
  POINT last_move{};
  bool minimised = false;
  bool destroyed = false;
};

LRESULT CALLBACK guard_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                   DWORD_PTR ref);

// Removes an entry from the calling thread's guard list; none when there is no such entry or the list
// is in use.
std::shared_ptr<GuardData> take_guard_data(UINT_PTR id);

// A guard installed on a window of the calling thread. Destroying it removes the subclass, unless the
// window was destroyed meanwhile or its window procedure is no longer the one seen at installation.
class Win32WindowGuard final : public WindowGuard {
 public:
  Win32WindowGuard(HWND window, UINT_PTR id, std::shared_ptr<GuardData> data, LONG_PTR procedure)
      : window_(window), id_(id), data_(std::move(data)), procedure_(procedure) {}
  ~Win32WindowGuard() override;
  WindowId window() const override { return window_id(window_); }
  UINT_PTR id() const noexcept { return id_; }
  const GuardData& data() const noexcept { return *data_; }

 private:
  HWND window_;
  UINT_PTR id_;
  std::shared_ptr<GuardData> data_;
  LONG_PTR procedure_;
};

// Guards a window of the calling thread; `on_restore` runs after the window's own handling when it
// comes back from being minimised.
Result<std::unique_ptr<Win32WindowGuard>, GuardError> guard_window(HWND window, std::function<void()> on_restore);

}  // namespace quelk::win
