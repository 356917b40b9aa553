#pragma once
// Synthetic mouse input through XTest at absolute points of the root window, which spans every monitor.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "quelk_core/result.hpp"
#include "quelk_sys/input.hpp"
#include "quelk_x11/x11_display.hpp"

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

// What one placement question to the server answers (x11_input.cpp).
struct PlaceAnswer;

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
  CursorPlace cursor_place(std::span<const WindowId> own) const override;
  void read_ahead(const std::optional<Point>& at) const override;
  ModifierKeys modifiers_down() const override;

  Status<InputError> click(const ClickRequest& request) override;
  Status<InputError> move_to(Point p) override;
  Status<InputError> press(MouseButton button, Point p) override;
  Status<InputError> release(MouseButton button, Point p) override;

  std::vector<Rect> monitors() const;

 private:
  enum class Edge : std::uint8_t { Down, Up, Both };
  Status<InputError> send(const std::optional<Point>& at, MouseButton button, int clicks, Edge edge);

  // The rest runs with mutex_ held.
  // Reads what the server sent this connection: a new pointer mapping, a new keyboard mapping, a
  // change to the window whose facts are kept.
  void take_events() const;
  // Whether the top-level window that holds the root's child `child` is one of `own` or this
  // process's.
  bool is_own_child(std::span<const WindowId> own, unsigned long child) const;
  // Forgets the kept window and stops listening to it (but not to `gone`, a window just destroyed).
  void forget_window(unsigned long gone) const;
  // The answer to the question asked ahead, when it was about `at` (none: the pointer) and is fresh;
  // none otherwise (then the caller asks now). The question is spent either way.
  std::optional<PlaceAnswer> take_ahead(const std::optional<Point>& at) const;
  // The monitors asked ahead for a click at `p`, when fresh; none otherwise (then the caller asks now).
  std::optional<std::vector<Rect>> take_monitors_ahead(Point p) const;
  // Whether the questions asked ahead may answer for a click at `at` now; forgets them when not.
  bool ahead_answers(const std::optional<Point>& at) const;
  // Drops the questions asked ahead; their answers are thrown away as they come.
  void forget_ahead() const;

  mutable std::mutex mutex_;
  Connection conn_;
  // The pointer mapping, read once and again only after the server announced a new one, so that a
  // click costs no round trip for it.
  mutable std::vector<unsigned char> pointer_map_;
  mutable bool pointer_map_known_ = false;
  // What was learnt about the last top-level window asked about: it stays true until the server
  // reports a change of its properties or of its place in the tree (the connection listens for those
  // on it alone), so clicking over one window asks the server once, not at every click.
  struct KnownWindow {
    unsigned long child = 0;   // the root's child
    unsigned long client = 0;  // the client below it, or itself
    bool own_process = false;
  };
  mutable std::optional<KnownWindow> known_;
  // The placement questions sent by read_ahead whose answers have not been taken.
  struct AskedAhead {
    std::optional<Point> at;                // the fixed point asked about; none for the pointer
    unsigned int sequence = 0;              // the pointer's place, or the window at the point
    std::optional<unsigned int> monitors;   // for a point: the monitors, until on_a_screen takes them
    std::chrono::steady_clock::time_point sent;
  };
  mutable std::optional<AskedAhead> ahead_;
  // Whether the server lists monitors (RandR 1.5), the one monitor question that can be asked ahead.
  bool monitors_ahead_ = false;
  unsigned long wm_state_atom_ = 0, wm_pid_atom_ = 0;
};

}  // namespace quelk::x11
