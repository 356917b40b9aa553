#pragma once
// An input sink that records every input with its virtual time instead of sending it.
//
// The screen is a set of monitors (default: one 1920 x 1080 monitor at (0, 0)) and the virtual screen
// is their bounding box unless set; windows are rectangles stacked in the order added (the last on
// top), each marked as the program's own process or another's. The modifier keys can be held until a
// virtual instant. `refuse_after(n, error)` lets n inputs pass and refuses every later one; an absolute
// input on a virtual screen without size fails with NoScreen, as the real one does. `on_input` runs
// after each recorded input (outside the lock), so a test can stop a run or make the clock jump.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quelk_sys/input.hpp"
#include "quelk_sys_testing/fake_clock.hpp"

namespace quelk::testing {

struct InputRecord {
  enum class Kind : std::uint8_t { Click = 0, Move = 1, Press = 2, Release = 3 };
  Duration time{0};  // the clock's virtual time when sent
  Kind kind = Kind::Click;
  MouseButton button{};          // Click, Press, Release
  bool double_click = false;     // Click
  std::optional<Point> at;       // Click at a point; always set for Move, Press, Release
  friend bool operator==(const InputRecord&, const InputRecord&) = default;
};

class RecordingInput final : public Input {
 public:
  explicit RecordingInput(std::shared_ptr<const Clock> clock);

  Rect virtual_screen() const override;
  Point cursor_position() const override;
  bool on_a_screen(Point p) const override;
  bool is_own_window_at(std::span<const WindowId> own, Point p) const override;
  void read_ahead(const std::optional<Point>& at) const override;
  ModifierKeys modifiers_down() const override;
  Status<InputError> click(const ClickRequest& request) override;
  Status<InputError> move_to(Point p) override;
  Status<InputError> press(MouseButton button, Point p) override;
  Status<InputError> release(MouseButton button, Point p) override;

  // The monitors; the virtual screen follows them unless set_virtual_screen was called.
  void set_monitors(std::vector<Rect> monitors);
  void set_virtual_screen(Rect screen);
  void set_cursor(Point p);
  // A window on top of those added before.
  void add_window(WindowId id, Rect area, bool own_process);
  void clear_windows();
  // `keys` read as held down until the clock reaches `until` (for ever when none).
  void hold_modifiers(ModifierKeys keys, std::optional<Duration> until = std::nullopt);
  // The next n inputs pass; every later one fails with `error`.
  void refuse_after(std::size_t n, InputError error);
  void accept_all();
  void on_input(std::function<void(const InputRecord&)> hook);

  std::vector<InputRecord> records() const;
  // Each read_ahead call: the clock's virtual time and the point it named (none: the cursor).
  struct ReadAhead {
    Duration time{0};
    std::optional<Point> at;
    friend bool operator==(const ReadAhead&, const ReadAhead&) = default;
  };
  std::vector<ReadAhead> read_aheads() const;
  std::size_t count(InputRecord::Kind kind) const;

 private:
  Status<InputError> button_input(InputRecord::Kind kind, MouseButton button, Point p);
  Status<InputError> record(InputRecord record, bool absolute);

  std::shared_ptr<const Clock> clock_;
  mutable std::mutex mutex_;
  std::vector<Rect> monitors_{Rect{0, 0, 1920, 1080}};
  std::optional<Rect> virtual_screen_;
  Point cursor_;
  struct Window {
    WindowId id;
    Rect area;
    bool own_process;
  };
  std::vector<Window> windows_;
  ModifierKeys held_;
  std::optional<Duration> held_until_;
  std::optional<std::size_t> passes_left_;
  InputError refusal_;
  std::function<void(const InputRecord&)> hook_;
  std::vector<InputRecord> records_;
  mutable std::vector<ReadAhead> read_aheads_;
};

}  // namespace quelk::testing
