#pragma once
// What the player does with each step of a recording, free of threads and of the system: when a step is
// due at a given speed, how a late step moves the rest of its pass, which input each step asks for,
// which buttons the pass holds down and what must be released when the pass ends, however it ends.
// The player thread asks the system only whether a point lies on a monitor or over one of the
// program's windows, and sends what these rules tell it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "quelk_core/recording.hpp"
#include "quelk_core/settings.hpp"

namespace quelk::playback {

using Nanos = std::chrono::nanoseconds;

// Presses and releases of a recording made without its delays follow the step before them by this much;
// moves go at once.
inline constexpr Nanos kUntimedButtonSpacing = std::chrono::milliseconds(10);
// A step found later than this behind its deadline moves every later step of the pass by its lateness.
inline constexpr Nanos kLateShift = std::chrono::milliseconds(500);
// Without a gap, a pass begins this long after the one before it began (at the earliest).
inline constexpr Nanos kPassSpacing = std::chrono::milliseconds(10);

// A recorded time at a speed: time x 100 / percent, in 128-bit arithmetic; saturates at the largest
// duration.
Nanos scaled_time(Nanos recorded, std::uint32_t percent) noexcept;

// The deadlines of one pass on the player's clock.
class PassSchedule {
 public:
  PassSchedule(bool timed, Speed speed, Nanos pass_start) noexcept;

  // When `step` is due. `now` serves untimed recordings, whose steps count from the one before.
  Nanos deadline(const Step& step, Nanos now) const noexcept;
  // After waiting for `deadline`, at clock reading `now`: a lateness above kLateShift moves the base of
  // every later step by that lateness. True when the base moved.
  bool arrived(Nanos deadline, Nanos now) noexcept;

  Nanos start() const noexcept { return start_; }
  Nanos base() const noexcept { return base_; }

 private:
  bool timed_;
  std::uint32_t percent_;
  Nanos start_;
  Nanos base_;
};

// A press of the pass whose release has not been played yet.
struct HeldButton {
  ScreenPoint point;
  MouseButton button = MouseButton::Left;
  bool sent = false;  // false: the press was over the program's own window and was left out
  friend bool operator==(const HeldButton&, const HeldButton&) = default;
};

// The presses held down in a pass, oldest first.
class HeldButtons {
 public:
  void pressed(ScreenPoint at, MouseButton button, bool sent);
  // A recorded release of `button`: forgets the latest press of that button. True when a release must
  // be sent: the press was sent, or no press of that button is known (the recording began with it
  // down); false when the press was left out, so its release is left out too.
  bool released(MouseButton button);
  // The presses that went out and were never released, oldest first, each at its own point; the list
  // is empty afterwards. The player releases them whenever a pass ends.
  std::vector<HeldButton> take_sent();

  const std::vector<HeldButton>& held() const noexcept { return held_; }
  bool empty() const noexcept { return held_.empty(); }

 private:
  std::vector<HeldButton> held_;
};

// The input that one step asks for.
struct StepInput {
  enum class Kind : std::uint8_t {
    Move,       // an absolute move to `at`
    Press,      // a press of `button` at `at`; on success the caller records it as held and sent
    Release,    // a release of `button` at `at`
    Nothing,    // left out: a press over the program's window (held, unsent) or the release of one
    OffScreen,  // a press at a point on no monitor: the pass ends before anything of it is sent
  };
  Kind kind = Kind::Nothing;
  ScreenPoint at;
  MouseButton button = MouseButton::Left;
  friend bool operator==(const StepInput&, const StepInput&) = default;
};

// The two questions a press asks of the screen; asked only for presses, monitor first.
struct PointQuestions {
  std::function<bool(ScreenPoint)> on_a_screen;
  std::function<bool(ScreenPoint)> over_own_window;
};

// The input for `step`. A release is settled in `held` at once; a press left out is recorded as held and
// unsent; a press to send is recorded only once the caller knows it went out.
StepInput plan_step(const Step& step, HeldButtons& held, const PointQuestions& ask);

// The pass number after `pass`, staying at the largest value once there.
std::uint32_t next_pass_number(std::uint32_t pass) noexcept;

// When the next pass begins: with a gap, `now` plus the gap; without one, the pass start plus
// kPassSpacing.
Nanos next_pass_start(const std::optional<std::chrono::seconds>& gap, Nanos now, Nanos pass_start) noexcept;

}  // namespace quelk::playback
