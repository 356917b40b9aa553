/*
 * Records inputs instead of sending them: click, move_to, press and release each build an
 * InputRecord and pass it to record, which checks the screen, stamps the clock's time, applies the
 * refusal countdown, stores it and then runs the test's hook outside the lock. The query methods
 * answer from the monitors, windows, cursor and held keys the test set, all guarded by one mutex.
 */
#include "quelk_sys_testing/recording_input.hpp"

#include <algorithm>

#include "quelk_sys_testing/bounds.hpp"

namespace quelk::testing {

RecordingInput::RecordingInput(std::shared_ptr<const Clock> clock) : clock_(std::move(clock)) {}

Rect RecordingInput::virtual_screen() const {
  std::lock_guard lock(mutex_);
  if (virtual_screen_) return *virtual_screen_;
  return bounding_box(monitors_);
}

Point RecordingInput::cursor_position() const {
  std::lock_guard lock(mutex_);
  return cursor_;
}

bool RecordingInput::on_a_screen(Point p) const {
  std::lock_guard lock(mutex_);
  return std::any_of(monitors_.begin(), monitors_.end(), [&](const Rect& m) { return m.contains(p); });
}

// Walks from the last added window to the first, so the topmost window containing p decides; it
// counts as own if marked own_process or if its id is in `own`. A point outside every window gives
// false.
bool RecordingInput::is_own_window_at(std::span<const WindowId> own, Point p) const {
  std::lock_guard lock(mutex_);
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (!it->area.contains(p)) continue;
    return it->own_process || std::find(own.begin(), own.end(), it->id) != own.end();
  }
  return false;
}

// Example: keys held until 5 s read as released once the clock reaches exactly 5 s, because the
// test is >=.
ModifierKeys RecordingInput::modifiers_down() const {
  const Duration now = clock_->now();
  std::lock_guard lock(mutex_);
  if (held_until_ && now >= *held_until_) return ModifierKeys{};
  return held_;
}

Status<InputError> RecordingInput::click(const ClickRequest& request) {
  InputRecord r;
  r.kind = InputRecord::Kind::Click;
  r.button = request.button;
  r.double_click = request.double_click;
  r.at = request.at;
  // A click without a point is relative (at the cursor), so it skips the screen-size check.
  return record(r, request.at.has_value());
}

Status<InputError> RecordingInput::move_to(Point p) {
  InputRecord r;
  r.kind = InputRecord::Kind::Move;
  r.at = p;
  return record(r, true);
}

Status<InputError> RecordingInput::press(MouseButton button, Point p) {
  return button_input(InputRecord::Kind::Press, button, p);
}

Status<InputError> RecordingInput::release(MouseButton button, Point p) {
  return button_input(InputRecord::Kind::Release, button, p);
}

Status<InputError> RecordingInput::button_input(InputRecord::Kind kind, MouseButton button, Point p) {
  InputRecord r;
  r.kind = kind;
  r.button = button;
  r.at = p;
  return record(r, true);
}

Status<InputError> RecordingInput::record(InputRecord r, bool absolute) {
  if (absolute) {
    // virtual_screen takes the mutex itself, so this call must come before the lock below; a
    // std::mutex cannot be locked twice by one thread.
    const Rect screen = virtual_screen();
    if (screen.width <= 0 || screen.height <= 0) return err(InputError{InputError::Reason::NoScreen, 0});
  }
  r.time = clock_->now();
  std::function<void(const InputRecord&)> hook;
  {
    std::lock_guard lock(mutex_);
    // Example: refuse_after(2, e) lets the next two inputs be recorded, and every later one
    // returns e without being recorded or reaching the hook; accept_all removes the countdown.
    if (passes_left_) {
      if (*passes_left_ == 0) return err(refusal_);
      --*passes_left_;
    }
    records_.push_back(r);
    // The hook is copied under the lock and called after it is released, so the hook may call back
    // into this object, such as records, without deadlocking.
    hook = hook_;
  }
  if (hook) hook(r);
  return ok_unit();
}

void RecordingInput::set_monitors(std::vector<Rect> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

void RecordingInput::set_virtual_screen(Rect screen) {
  std::lock_guard lock(mutex_);
  virtual_screen_ = screen;
}

void RecordingInput::set_cursor(Point p) {
  std::lock_guard lock(mutex_);
  cursor_ = p;
}

void RecordingInput::add_window(WindowId id, Rect area, bool own_process) {
  std::lock_guard lock(mutex_);
  windows_.push_back(Window{id, area, own_process});
}

void RecordingInput::clear_windows() {
  std::lock_guard lock(mutex_);
  windows_.clear();
}

void RecordingInput::hold_modifiers(ModifierKeys keys, std::optional<Duration> until) {
  std::lock_guard lock(mutex_);
  held_ = keys;
  held_until_ = until;
}

void RecordingInput::refuse_after(std::size_t n, InputError error) {
  std::lock_guard lock(mutex_);
  passes_left_ = n;
  refusal_ = error;
}

void RecordingInput::accept_all() {
  std::lock_guard lock(mutex_);
  passes_left_.reset();
}

void RecordingInput::on_input(std::function<void(const InputRecord&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

// Allowed in a const method because read_aheads_ is mutable; the clock is read with the lock held.
void RecordingInput::read_ahead(const std::optional<Point>& at) const {
  std::lock_guard lock(mutex_);
  read_aheads_.push_back({clock_->now(), at});
}

std::vector<RecordingInput::ReadAhead> RecordingInput::read_aheads() const {
  std::lock_guard lock(mutex_);
  return read_aheads_;
}

std::vector<InputRecord> RecordingInput::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

std::size_t RecordingInput::count(InputRecord::Kind kind) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(records_.begin(), records_.end(), [&](const InputRecord& r) { return r.kind == kind; }));
}

}  // namespace quelk::testing
