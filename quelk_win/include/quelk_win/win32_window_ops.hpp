#pragma once
// The controller's window operations over Win32: guarding, enabling, raising, ordering and measuring
// windows, the modal-loop test, the process's integrity level, and the icons of the app's windows.

#include <windows.h>

#include <optional>
#include <vector>

#include "quelk_sys/window_ops.hpp"

namespace quelk::win {

// The integrity level of the running process from its token; Unknown on any failure.
IntegrityLevel integrity_level();
bool is_own_process_window(HWND window);
// AdjustWindowRectExForDpi applied to an empty rectangle.
std::optional<RECT> adjust_window_rect_for_dpi(DWORD style, DWORD ex_style, bool menu, UINT dpi);
// A window's geometry; a minimised window's outer rectangle is its normal place.
std::optional<WindowGeometry> window_geometry(HWND window);
// The monitors, clipped to the virtual screen (clipped_monitors).
std::vector<Monitor> monitors();

// The small and large icon of the app's windows, destroyed with this object.
class Win32WindowIcons final : public WindowIcons {
 public:
  Win32WindowIcons(HICON small, HICON large) : small_(small), large_(large) {}
  ~Win32WindowIcons() override;
  Win32WindowIcons(const Win32WindowIcons&) = delete;
  Win32WindowIcons& operator=(const Win32WindowIcons&) = delete;
  HICON small_icon() const noexcept { return small_; }
  HICON large_icon() const noexcept { return large_; }

 private:
  HICON small_;
  HICON large_;
};

class Win32WindowOps final : public WindowOps {
 public:
  Result<std::unique_ptr<WindowGuard>, GuardError> guard(WindowId window, std::function<void()> on_restore) override;
  IntegrityLevel integrity_level() const override { return win::integrity_level(); }
  bool is_own_process_window(WindowId window) const override;
  void enable_own_window(WindowId window, bool enabled) override;
  void bring_to_front(WindowId window) override;
  void place_after(WindowId window, ZPlace place) override;
  bool is_topmost(WindowId window) const override;
  bool is_in_modal_loop(WindowId window) const override;
  std::optional<WindowGeometry> window_geometry(WindowId window) const override;
  std::vector<Monitor> monitors() const override;
  bool set_box_owner(WindowId box, WindowId owner) override;
  Rect virtual_screen() const override;
  Result<std::shared_ptr<WindowIcons>, WindowIconError> make_window_icons(const RgbaImage& picture) override;
  bool set_window_icons(WindowId window, const WindowIcons& icons) override;
};

}  // namespace quelk::win
