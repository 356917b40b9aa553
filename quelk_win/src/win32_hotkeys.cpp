/*
 * Registers global hotkeys bound to a thread. RegisterHotKey with no window posts WM_HOTKEY to the
 * registering thread's queue, which wait reads. A port must be made on the thread that will wait,
 * since it records that thread's id. Other threads wake it or end its wait by posting a message to
 * that id.
 */
#include "quelk_win/win32_hotkeys.hpp"

#include "quelk_sys/hotkey_keys.hpp"

namespace quelk::win {

namespace {

std::optional<std::uint32_t> post_to_thread(DWORD thread_id, UINT message) {
  // None on success, otherwise the Windows error code.
  if (PostThreadMessageW(thread_id, message, 0, 0)) return std::nullopt;
  return static_cast<std::uint32_t>(GetLastError());
}

}  // namespace

std::optional<std::uint32_t> post_thread_wake(DWORD thread_id) { return post_to_thread(thread_id, kHotkeyWakeMessage); }
std::optional<std::uint32_t> post_thread_quit(DWORD thread_id) { return post_to_thread(thread_id, WM_QUIT); }

std::optional<std::uint32_t> unregister_hotkey(std::int32_t id) {
  if (UnregisterHotKey(nullptr, id)) return std::nullopt;
  return static_cast<std::uint32_t>(GetLastError());
}

Win32HotkeyPort::Win32HotkeyPort() : thread_id_(GetCurrentThreadId()) {
  MSG message;
  // Makes the thread's message queue now, so posts from other threads can land before the first
  // wait.
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

Status<HotkeyError> Win32HotkeyPort::register_hotkey(std::int32_t id, const Shortcut& shortcut) {
  if (RegisterHotKey(nullptr, id, windows_hotkey_modifiers(shortcut), windows_virtual_key(shortcut.key))) {
    return ok_unit();
  }
  DWORD code = GetLastError();
  if (code == ERROR_HOTKEY_ALREADY_REGISTERED) return err(HotkeyError::already_registered());
  return err(HotkeyError::refused(static_cast<std::uint32_t>(code)));
}

void Win32HotkeyPort::unregister_hotkey(std::int32_t id) { win::unregister_hotkey(id); }

HotkeyWake Win32HotkeyPort::wait() {
  MSG message;
  BOOL got = GetMessageW(&message, nullptr, 0, 0);
  // Zero (WM_QUIT) and -1 (failure) both end the wait for good.
  if (got <= 0) return HotkeyWake{HotkeyWake::Kind::Ended, 0};
  if (message.message == WM_HOTKEY) {
    return HotkeyWake{HotkeyWake::Kind::Pressed, static_cast<std::int32_t>(message.wParam)};
  }
  // Any other message, the wake message included, counts as a wake.
  return HotkeyWake{HotkeyWake::Kind::Woken, 0};
}

HotkeyPortFactory win32_hotkey_ports() {
  // The lambda builds the port on whichever thread calls it, and that thread is the one the waker
  // posts to.
  return []() -> std::optional<HotkeyPortStart> {
    auto port = std::make_unique<Win32HotkeyPort>();
    auto waker = std::make_shared<Win32HotkeyWaker>(port->thread_id());
    return HotkeyPortStart{std::move(port), std::move(waker)};
  };
}

}  // namespace quelk::win
