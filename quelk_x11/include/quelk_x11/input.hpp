#pragma once
// Synthetic mouse input through XTest at absolute points of the root window, which spans every monitor.

#include <cstdint>
#include <string>
#include <vector>

#include "quelk_core/result.hpp"
#include "quelk_x11/display.hpp"

namespace quelk::x11 {

enum class PointerButton : std::uint8_t { Left = 0, Right = 1, Middle = 2 };

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool contains(Point p) const {
    return p.x >= x && p.y >= y && std::int64_t{p.x} < std::int64_t{x} + width &&
           std::int64_t{p.y} < std::int64_t{y} + height;
  }
  bool operator==(const Rect&) const = default;
};

struct InputError {
  enum class Reason : std::uint8_t { NoDisplay, NoXTest, Refused };
  Reason reason = Reason::Refused;
  std::string detail;
  std::string text() const;
};

// The physical button that XTest must press so that the logical button `logical` (1 left, 2 middle,
// 3 right) results under the pointer mapping `map` (index = physical button - 1). A left-handed
// mapping swaps 1 and 3; a button that no physical button gives stays itself.
unsigned physical_button(const std::vector<unsigned char>& map, unsigned logical);

// Logical X button number of a pointer button (1 left, 2 middle, 3 right).
unsigned x_button(PointerButton button);

class XInput {
 public:
  // Opens a connection of its own; one per engine thread.
  static Result<XInput, InputError> open();

  // One click (or two for a double click) at the point: move, presses and releases go out as one
  // flushed batch, so no other input lands between them.
  Result<Unit, InputError> click(Point at, PointerButton button, int clicks);
  Result<Unit, InputError> move_to(Point at);
  Result<Unit, InputError> press(Point at, PointerButton button);
  Result<Unit, InputError> release(Point at, PointerButton button);

  Point cursor_position() const;  // (0, 0) when the server does not say
  Rect virtual_screen() const;    // the root window
  std::vector<Rect> monitors() const;
  bool is_on_screen(Point p) const;

  _XDisplay* display() const { return conn_.get(); }

 private:
  enum class Edge : std::uint8_t { Down, Up, Both };
  Result<Unit, InputError> send(Point at, PointerButton button, int clicks, Edge edge);
  Connection conn_;
};

}  // namespace quelk::x11
