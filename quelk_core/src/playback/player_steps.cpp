/*
 * Holds the timing and button bookkeeping for replaying a recording, with no input sent here.
 * scaled_time stretches recorded times by a speed percent, and PassSchedule turns each step into a
 * deadline within one pass, moving its base later when playback falls behind. plan_step decides
 * what one step becomes and uses HeldButtons so that a release follows only a press that was sent.
 * next_pass_number and next_pass_start move on to the following pass. Sums that could pass the
 * limit stop at Nanos::max instead.
 */
#include "quelk_core/playback/player_steps.hpp"

#include <limits>

namespace quelk::playback {

namespace {

// Stops at Nanos::max when a positive b would overflow; a b of zero or less is added as it is.
Nanos saturating_add(Nanos a, Nanos b) noexcept {
  if (b.count() > 0 && a > Nanos::max() - b) return Nanos::max();
  return a + b;
}

}  // namespace

// Percent 0 gives a deadline that never comes. For example, 1001ns at 300% gives q 3, remainder
// 101, rest 10100/300 = 33, so 333ns.
Nanos scaled_time(Nanos recorded, std::uint32_t percent) noexcept {
  if (percent == 0) return Nanos::max();
  if (recorded.count() <= 0) return Nanos::zero();
  // recorded * 100 / percent without a wider integer: (q * percent + r) * 100 / percent is
  // q * 100 + r * 100 / percent, and r * 100 stays far below the 64-bit limit.
  using Rep = Nanos::rep;
  constexpr Rep kMax = std::numeric_limits<Rep>::max();
  const Rep q = recorded.count() / percent;
  const Rep rest = (recorded.count() % percent) * 100 / percent;
  // Stops at the maximum when q * 100 + rest would pass the 64-bit limit.
  if (q > (kMax - rest) / 100) return Nanos::max();
  return Nanos(q * 100 + rest);
}

PassSchedule::PassSchedule(bool timed, Speed speed, Nanos pass_start) noexcept
    : timed_(timed), percent_(speed_percent(speed)), start_(pass_start), base_(pass_start) {}

// Timed passes measure from base_. Untimed moves are due at once, and untimed presses and releases
// are spaced kUntimedButtonSpacing after now.
Nanos PassSchedule::deadline(const Step& step, Nanos now) const noexcept {
  if (timed_) return saturating_add(base_, scaled_time(step.time, percent_));
  return step.action == StepAction::Move ? now : saturating_add(now, kUntimedButtonSpacing);
}

// Returns true only when now is later than the deadline by more than kLateShift. In that case
// base_ moves later by the whole delay, for example 40ms late moves it 40ms, so the following
// steps keep their spacing instead of rushing.
bool PassSchedule::arrived(Nanos deadline, Nanos now) noexcept {
  if (now <= deadline) return false;
  const Nanos late = now - deadline;
  if (late <= kLateShift) return false;
  base_ = saturating_add(base_, late);
  return true;
}

void HeldButtons::pressed(ScreenPoint at, MouseButton button, bool sent) { held_.push_back({at, button, sent}); }

// Matches the most recent press of the same button and reports whether it was sent. A release with
// no held press returns true, so it is still sent.
bool HeldButtons::released(MouseButton button) {
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (it->button != button) continue;
    const bool sent = it->sent;
    held_.erase(std::next(it).base());
    return sent;
  }
  return true;
}

// Returns the sent presses in the order they were made and forgets every held press, sent or not.
std::vector<HeldButton> HeldButtons::take_sent() {
  std::vector<HeldButton> out;
  for (const auto& h : held_) {
    if (h.sent) out.push_back(h);
  }
  held_.clear();
  return out;
}

// Off-screen presses are not held. A press over the program's own window is held as unsent, so its
// release becomes Nothing; a Press result is not entered into held here.
StepInput plan_step(const Step& step, HeldButtons& held, const PointQuestions& ask) {
  const ScreenPoint at{step.x, step.y};
  switch (step.action) {
    case StepAction::Move:
      return {StepInput::Kind::Move, at, step.button};
    case StepAction::Down:
      if (!ask.on_a_screen(at)) return {StepInput::Kind::OffScreen, at, step.button};
      if (ask.over_own_window(at)) {
        held.pressed(at, step.button, false);
        return {StepInput::Kind::Nothing, at, step.button};
      }
      return {StepInput::Kind::Press, at, step.button};
    case StepAction::Up:
      return {held.released(step.button) ? StepInput::Kind::Release : StepInput::Kind::Nothing, at, step.button};
  }
  // Reached only for an action value outside the three handled.
  return {StepInput::Kind::Nothing, at, step.button};
}

// Stays at the largest value instead of wrapping to 0.
std::uint32_t next_pass_number(std::uint32_t pass) noexcept {
  return pass == std::numeric_limits<std::uint32_t>::max() ? pass : pass + 1;
}

// With a gap, the next pass starts that long after now; without one, it starts kPassSpacing after
// this pass began.
Nanos next_pass_start(const std::optional<std::chrono::seconds>& gap, Nanos now, Nanos pass_start) noexcept {
  if (gap) return saturating_add(now, std::chrono::duration_cast<Nanos>(*gap));
  return saturating_add(pass_start, kPassSpacing);
}

}  // namespace quelk::playback
