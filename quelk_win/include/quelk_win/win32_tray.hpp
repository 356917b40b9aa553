#pragma once
// The tray icon's hidden window over Win32, made and used on the tray thread.
//
// The window's class is "quelk_win.tray." followed by the tray thread's id. Its procedure turns the
// icon's notifications (WM_APP + 1) and the "TaskbarCreated" broadcast into queued `TrayEvent`s and
// posts itself the wake message (WM_APP + 2) so that the tray thread's GetMessageW returns; WM_APP + 3
// closes an open popup menu while the tray is stopping. The event queue and the flags are state of the
// tray thread, so they need no lock.

#include <windows.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "quelk_core/result.hpp"
#include "quelk_sys/tray.hpp"
#include "quelk_sys/tray_rules.hpp"
#include "quelk_win/win32_input.hpp"

namespace quelk::win {

// The tray window's procedure.
LRESULT CALLBACK tray_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Takes the event queue away from the calling thread's tray window state: afterwards notifications
// are no longer queued and every message goes to DefWindowProcW.
std::optional<std::deque<TrayEvent>> take_tray_events();

// The icon handle from a picture: CreateIcon with one plane of 32 bits, the AND mask and BGRA pixels.
Result<HICON, DWORD> create_icon(const IconPicture& picture, HINSTANCE instance);
// The program file's own icon (resource 1) at the given size.
Result<HICON, DWORD> load_app_icon(HINSTANCE instance, int width, int height);
// Each gives the Windows error code on failure.
std::optional<DWORD> destroy_icon(HICON icon);
std::optional<DWORD> destroy_menu(HMENU menu);
std::optional<DWORD> unregister_window_class(const std::wstring& name, HINSTANCE instance);
// True when the taskbar's window ("Shell_TrayWnd") exists.
bool taskbar_exists();

// The tray window as other threads reach it.
class Win32WindowReach final : public WindowReach {
 public:
  explicit Win32WindowReach(HWND window) : window_(window) {}
  WindowId window() const override { return window_id(window_); }
  std::optional<std::uint32_t> post(TrayMessage message) const override;
  // Shell_NotifyIconGetRect for icon 1 of the window (wine answers E_NOTIMPL: none).
  std::optional<Rect> icon_rect() const override;

 private:
  HWND window_;
};

class Win32TrayHost final : public TrayHost {
 public:
  ~Win32TrayHost() override;
  Win32TrayHost(const Win32TrayHost&) = delete;
  Win32TrayHost& operator=(const Win32TrayHost&) = delete;

  std::shared_ptr<const WindowReach> reach() const override { return reach_; }
  TrayIconAdd add_icon() override;
  bool taskbar_exists() const override { return win::taskbar_exists(); }
  void notify(const std::optional<TrayBalloon>& balloon) override;
  std::optional<TrayEvent> take_event() override;
  bool wait() override;
  std::uint32_t show_menu(const std::vector<TrayMenuItem>& items, const TrayEvent& event) override;

  HWND window() const noexcept { return window_; }
  const std::wstring& class_name() const noexcept { return class_name_; }
  // The flags of the window state.
  bool uses_version4() const noexcept;
  bool menu_open() const noexcept;
  bool balloon_shown() const noexcept;
  // add_icon sets whether the icon speaks notification version 4; tests set it to drive the procedure.
  void set_uses_version4(bool version4) noexcept;

 private:
  friend class Win32TrayHostFactory;
  Win32TrayHost() = default;

  HINSTANCE instance_ = nullptr;
  std::wstring class_name_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  std::array<char16_t, 128> tip_{};
  std::shared_ptr<Win32WindowReach> reach_;
};

class Win32TrayHostFactory final : public TrayHostFactory {
 public:
  Result<std::unique_ptr<TrayHost>, TrayError> make(const RgbaImage& fallback,
                                                    const std::array<char16_t, 128>& tip) override;
  bool taskbar_exists() const override { return win::taskbar_exists(); }
};

}  // namespace quelk::win
