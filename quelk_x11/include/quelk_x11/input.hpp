#pragma once
// Synthetic mouse input through XTest at absolute points of the root window, which spans every monitor.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "quelk_core/result.hpp"
#include "quelk_sys/input.hpp"
#include "quelk_x11/display.hpp"

namespace quelk::x11 {

// The physical button that XTest must press so that the logical button `logical` (1 left, 2 middle,
// 3 right) results under the pointer mapping `map` (index = physical button - 1). A left-handed
// mapping swaps 1 and 3; a button that no physical button gives stays itself.
unsigned physical_button(const std::vector<unsigned char>& map, unsigned logical);

// Logical X button number of a mouse button (1 left, 2 middle, 3 right).
unsigned x_button(MouseButton button);

// When this process last sent synthetic input (steady clock), for the window guard, which can tell
// the XTest device's events but not whose they are.
std::chrono::steady_clock::time_point last_own_input();

class XInput final : public Input {
 public:
  // Opens a connection of its own. Calls from several threads take turns on it.
  static Result<std::shared_ptr<XInput>, DisplayError> open();
  // The same, or, without a display, an input that refuses every click and sees no screen.
  static std::shared_ptr<XInput> open_or_refusing();

  Rect virtual_screen() const override;
  Point cursor_position() const override;
  bool on_a_screen(Point p) const override;
  bool is_own_window_at(std::span<const WindowId> own, Point p) const override;
  ModifierKeys modifiers_down() const override;

  Status<InputError> click(const ClickRequest& request) override;
  Status<InputError> move_to(Point p) override;
  Status<InputError> press(MouseButton button, Point p) override;
  Status<InputError> release(MouseButton button, Point p) override;

  std::vector<Rect> monitors() const;

 private:
  enum class Edge : std::uint8_t { Down, Up, Both };
  Status<InputError> send(const std::optional<Point>& at, MouseButton button, int clicks, Edge edge);

  mutable std::mutex mutex_;
  Connection conn_;
};

}  // namespace quelk::x11
