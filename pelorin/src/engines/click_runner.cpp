/*
 * Runs the click loop on an engine thread. It first waits for the trigger's held modifiers to be
 * let go, then clicks at the fixed spot or at the cursor on a deadline-paced schedule until
 * stopped, finished, off screen or refused. It reports the end through end_engine, then logs a
 * failed click.
 */
#include "engines/click_runner.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

#include "engines/click_timing.hpp"
#include "engines/engine_end.hpp"
#include "quelk_core/log.hpp"
#include "quelk_sys/system_text.hpp"

namespace pelorin {

namespace {

bool any_flagged_down(const TriggerModifiers& flagged, const quelk::ModifierKeys& down) {
  return (flagged.ctrl && down.ctrl) || (flagged.alt && down.alt) || (flagged.shift && down.shift);
}

struct Outcome {
  EndReason reason = EndReason::Stopped;
  std::uint32_t error_code = 0;
};

}  // namespace

bool wait_modifiers_released(const std::optional<TriggerModifiers>& modifiers, quelk::PreciseTimer& timer,
                             const quelk::Input& input, const std::atomic<bool>& stop) {
  // Answers true to go on when no modifier is flagged, none is still down, or the wait limit has
  // passed. It answers false only when the stop flag is set or the timed wait is stopped.
  if (!modifiers || !(modifiers->ctrl || modifiers->alt || modifiers->shift)) return true;
  const Nanos limit = timer.elapsed() + kModifierWaitLimit;
  for (;;) {
    if (stop.load(std::memory_order_acquire)) return false;
    if (!any_flagged_down(*modifiers, input.modifiers_down())) return true;
    const Nanos now = timer.elapsed();
    if (now >= limit) return true;
    // Polls every kModifierPoll, but never waits past the limit.
    if (!timer.wait_until(std::min<Nanos>(now + kModifierPoll, limit), stop)) return false;
  }
}

RunEnded run_clicks(const RunRequest& request, quelk::Clock& clock, quelk::Input& input, std::uint64_t seed) {
  const quelk::ClickSettings& config = request.config;
  const std::atomic<bool>& stop = engine_stop_flag(request.link);
  const std::vector<quelk::WindowId>& own = request.link.own_windows;

  (void)clock.raise_thread_priority();
  auto timer = clock.make_timer();

  std::uint32_t clicks = 0;
  Outcome outcome;
  if (wait_modifiers_released(request.trigger, *timer, input, stop)) {
    const Nanos interval = millis_to_nanos(config.interval.total_millis());
    const bool double_click = config.kind == quelk::ClickKind::Double;
    Wyrand rng(seed);
    Nanos deadline = timer->elapsed();  // the first click follows at once
    for (;;) {
      if (stop.load(std::memory_order_acquire)) break;
      const Nanos now = timer->elapsed();

      std::optional<quelk::Point> at;
      bool over_own = false;
      if (config.use_spot) {
        at = quelk::Point{config.spot.x, config.spot.y};
        // The spot is checked before every click, so a monitor that goes away during the run ends
        // it with OffScreen.
        if (!input.on_a_screen(*at)) {
          outcome.reason = EndReason::OffScreen;
          break;
        }
        over_own = input.is_own_window_at(own, *at);
      } else {
        over_own = input.cursor_place(own).over_own_window;
      }

      // Over one of the program's own windows the click is left out, neither sent nor counted, and
      // the pace does not change.
      if (!over_own) {
        auto sent = input.click({config.button, double_click, at});
        if (!sent) {
          // The batch may have been cut after a press: let the button go, whatever the answer.
          (void)input.release(config.button, at ? *at : input.cursor_position());
          outcome = {EndReason::InputFailed, sent.error().code};
          break;
        }
        // The count saturates at UINT32_MAX instead of wrapping to 0.
        if (clicks != std::numeric_limits<std::uint32_t>::max()) ++clicks;
        // For example, a count of 3 ends the run right after the third click sent.
        if (config.counted && clicks >= config.count) {
          outcome.reason = EndReason::Finished;
          break;
        }
      }

      // An offset is drawn only when variation is on. The next deadline is computed from the
      // previous one and the current time.
      const double unit = config.vary ? draw_offset_unit(rng) : 0.0;
      deadline = next_click_deadline(deadline, now, click_gap(interval, config.vary, config.variation, unit));
      // When the next click is within kReadAhead, the input is asked to read ahead for the point.
      if (deadline - now <= kReadAhead) input.read_ahead(at);
      if (!timer->wait_until(deadline, stop)) break;
    }
  }
  timer.reset();

  const RunEnded ended{outcome.reason, clicks, outcome.error_code};
  // The end goes to the controller first; the log line for a failure follows.
  end_engine(request.link, ended);
  if (outcome.reason == EndReason::InputFailed) {
    quelk::log_line("a click could not be sent, " + std::to_string(clicks) + " sent before it" +
                    quelk::error_code_or_none_ending(outcome.error_code));
  }
  return ended;
}

}  // namespace pelorin
