#pragma once
// Synthetic mouse input and the questions the engines ask about the screen.
//
// Used by the click runner and the player. Every input carries the program's own input marker, so that
// the window guard can keep the program's own clicks away from its windows. A click, single or double,
// goes out as one batch so that no other input can come between its press and its release. Buttons are
// logical: when the user has swapped the left and right mouse buttons, the backend swaps them back, so
// the button asked for is the one that acts.
//
// All methods may be called from any thread; the engines call them from their own threads.
//
// Fakes: quelk_sys_testing's RecordingInput (records every input with its virtual time; refuses on
// demand).

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "quelk_core/result.hpp"
#include "quelk_core/settings.hpp"  // MouseButton
#include "quelk_sys/geometry.hpp"

namespace quelk {

// Why an input was not sent.
struct InputError {
  enum class Reason : std::uint8_t {
    Refused = 0,   // the system inserted fewer inputs than given; `code` is its error code (0: none given)
    NoScreen = 1,  // the virtual screen has no width or height; no code
  };
  Reason reason = Reason::Refused;
  std::uint32_t code = 0;

  // "the system refused the input" / "the virtual screen has no size", followed by
  // error_code_or_none_ending(code).
  std::string text() const;
  friend bool operator==(const InputError&, const InputError&) = default;
};

// The Ctrl, Alt and Shift keys that are down right now.
struct ModifierKeys {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool any() const noexcept { return ctrl || alt || shift; }
  friend bool operator==(const ModifierKeys&, const ModifierKeys&) = default;
};

// Where the cursor is and whether it lies over one of the program's own windows.
struct CursorPlace {
  Point point;
  bool over_own_window = false;
  friend bool operator==(const CursorPlace&, const CursorPlace&) = default;
};

// One click of the click runner.
struct ClickRequest {
  MouseButton button{};
  bool double_click = false;
  // With a point: one batch of a move to the point, then press and release there (twice for a double
  // click). Without: press and release wherever the cursor is, with no move.
  std::optional<Point> at;
};

class Input {
 public:
  virtual ~Input() = default;

  // Origin and size of the virtual screen, read anew at every call.
  virtual Rect virtual_screen() const = 0;
  // The cursor's screen point; (0, 0) when the system does not give it.
  virtual Point cursor_position() const = 0;
  // True when the point lies on a monitor (no nearest-monitor fallback).
  virtual bool on_a_screen(Point p) const = 0;
  // True when the top-level window under the point is one of `own` or belongs to this process; false
  // when there is no window under the point.
  virtual bool is_own_window_at(std::span<const WindowId> own, Point p) const = 0;
  // The cursor's point and is_own_window_at(own, point), asked before every click at the cursor. A
  // backend whose every question is a round trip to a display server answers both with one.
  virtual CursorPlace cursor_place(std::span<const WindowId> own) const {
    const Point p = cursor_position();
    return {p, is_own_window_at(own, p)};
  }
  // Says that a click follows soon, at `at` or at the cursor when absent. A backend whose placement
  // question is a round trip to a display server asks it now, and the next cursor_place (or
  // on_a_screen and is_own_window_at for that point) takes the answer, if it is still fresh, instead
  // of waiting for the server at the click. One that answers at once does nothing.
  virtual void read_ahead(const std::optional<Point>& at) const { (void)at; }
  // Which of Ctrl, Alt and Shift are held down now (the engines wait for their hotkey's modifiers).
  virtual ModifierKeys modifiers_down() const = 0;

  // One click as one batch (2 to 5 inputs).
  virtual Status<InputError> click(const ClickRequest& request) = 0;
  // An absolute move to the point.
  virtual Status<InputError> move_to(Point p) = 0;
  // A button press at the point (an absolute input that also moves there).
  virtual Status<InputError> press(MouseButton button, Point p) = 0;
  // A button release at the point; the player uses it for held buttons too.
  virtual Status<InputError> release(MouseButton button, Point p) = 0;
};

}  // namespace quelk
