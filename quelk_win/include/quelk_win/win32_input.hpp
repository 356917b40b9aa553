#pragma once
// Synthetic mouse input over SendInput, at absolute points of the virtual screen (all monitors).
//
// Every input carries `kOwnInputMarker` in dwExtraInfo; the window guard compares mouse messages'
// extra information with it to tell the program's own clicks from the user's.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>

#include "quelk_core/result.hpp"
#include "quelk_sys/geometry.hpp"
#include "quelk_sys/input.hpp"

namespace quelk::win {

// The program's own input marker: the same value in every synthetic mouse input.
inline constexpr ULONG_PTR kOwnInputMarker = 0x514C4B43u;

// The virtual screen from GetSystemMetrics, read anew at every call.
Rect virtual_screen();

// Maps a position on one axis into SendInput's 0..65535: the first pixel maps to 0, the last to
// 65535, points outside are clamped to the edge; an axis shorter than 2 pixels maps everything to 0.
std::int32_t to_absolute_coordinate(std::int32_t position, std::int32_t origin, std::int32_t size) noexcept;

// Press and release flags of a logical button. With the buttons swapped (SM_SWAPBUTTON), Left and
// Right send each other's flags so that the button asked for is the one that acts.
struct ButtonFlags {
  DWORD press = 0;
  DWORD release = 0;
};
ButtonFlags button_flags(MouseButton button, bool swapped) noexcept;
// GetSystemMetrics(SM_SWAPBUTTON), read at each click and release.
bool buttons_swapped() noexcept;

// An absolute mouse input at `point` (move, absolute, whole virtual desktop, plus `button_flags`)
// with the marker; NoScreen when the virtual screen has no width or height.
Result<INPUT, InputError> absolute_mouse_input(Point point, DWORD button_flags);

// One SendInput call; Refused with GetLastError when fewer than all were inserted.
Status<InputError> send_inputs(std::span<const INPUT> inputs);

// One button-up at the point.
Status<InputError> release_button_at(MouseButton button, Point point);

// A click as one batch: with a point, a move there and then press and release with the same absolute
// coordinates (twice for a double click); without one, press and release at the cursor with no
// coordinates. At most 5 inputs.
struct InputBatch {
  INPUT inputs[5]{};
  std::size_t count = 0;
  std::span<const INPUT> view() const noexcept { return {inputs, count}; }
};
Result<InputBatch, InputError> click_inputs(const ClickRequest& request, bool swapped);

// True when the root window under the point is one of `own` or belongs to this process.
bool is_own_window_at(std::span<const WindowId> own, Point point);

// The cursor; (0, 0) when Windows does not give it.
Point cursor_position();

// SetThreadPriority(THREAD_PRIORITY_ABOVE_NORMAL) of the calling thread; the error code on failure.
std::optional<std::uint32_t> raise_thread_priority();

WindowId window_id(HWND window) noexcept;
HWND window_handle(WindowId id) noexcept;

class Win32Input final : public Input {
 public:
  Rect virtual_screen() const override;
  Point cursor_position() const override;
  bool on_a_screen(Point p) const override;
  bool is_own_window_at(std::span<const WindowId> own, Point p) const override;
  ModifierKeys modifiers_down() const override;
  Status<InputError> click(const ClickRequest& request) override;
  Status<InputError> move_to(Point p) override;
  Status<InputError> press(MouseButton button, Point p) override;
  Status<InputError> release(MouseButton button, Point p) override;
};

}  // namespace quelk::win
