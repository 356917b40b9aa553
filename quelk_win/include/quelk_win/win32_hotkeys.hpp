#pragma once
// The Windows side of the hotkey service: RegisterHotKey without a window binds a hotkey to the
// registering thread's message queue, so the port lives on the service thread "hotkey" and waits in
// GetMessageW; other threads wake it with WM_APP posted to that thread.

#include <windows.h>

#include <cstdint>
#include <optional>

#include "quelk_sys/hotkeys.hpp"

namespace quelk::win {

// The private wake message of the service thread.
inline constexpr UINT kHotkeyWakeMessage = WM_APP;

// PostThreadMessageW(thread, WM_APP, 0, 0); the Windows error code on failure.
std::optional<std::uint32_t> post_thread_wake(DWORD thread_id);
// The same with WM_QUIT: ends a thread's message loop (the mouse hook's).
std::optional<std::uint32_t> post_thread_quit(DWORD thread_id);
// UnregisterHotKey(no window, id); the Windows error code on failure.
std::optional<std::uint32_t> unregister_hotkey(std::int32_t id);

class Win32HotkeyPort final : public HotkeyPort {
 public:
  // Makes the calling thread's message queue first, so that a wake posted at once is not lost.
  Win32HotkeyPort();
  DWORD thread_id() const noexcept { return thread_id_; }

  Status<HotkeyError> register_hotkey(std::int32_t id, const Shortcut& shortcut) override;
  void unregister_hotkey(std::int32_t id) override;
  HotkeyWake wait() override;

 private:
  DWORD thread_id_;
};

class Win32HotkeyWaker final : public HotkeyWaker {
 public:
  explicit Win32HotkeyWaker(DWORD thread_id) : thread_id_(thread_id) {}
  void wake() override { post_thread_wake(thread_id_); }

 private:
  DWORD thread_id_;
};

// The factory the hotkey service runs on its thread.
HotkeyPortFactory win32_hotkey_ports();

}  // namespace quelk::win
