#pragma once
// The location-picking overlay over Win32: a layered, topmost window of class "quelk_win.overlay" over
// the whole virtual screen, made for one pick on a thread of its own ("overlay") that nobody joins.
// The drawing rules live in quelk_sys/overlay_geometry.hpp; this side owns the window, the 32-bit
// picture, the font and the message loop.

#include <windows.h>

#include <optional>
#include <string_view>

#include "quelk_sys/overlay.hpp"

namespace quelk::win {

inline constexpr wchar_t kOverlayClass[] = L"quelk_win.overlay";

// Starts one pick; the result reaches the task's reply exactly once.
void start_overlay(OverlayTask task);

// WM_DESTROY ends the overlay thread's message loop; everything else is the default.
LRESULT CALLBACK overlay_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The UTF-16 units of a UTF-8 text without a terminating zero; none for an empty text or one longer
// than a signed 32-bit count.
std::optional<std::wstring> text_to_utf16(std::string_view text);

class Win32Overlay final : public Overlay {
 public:
  void start(OverlayTask task) override { start_overlay(std::move(task)); }
};

}  // namespace quelk::win
