#include "engines/player.hpp"

#include <string>

#include "engines/click_runner.hpp"
#include "engines/engine_end.hpp"
#include "quelk_core/log.hpp"
#include "quelk_core/playback/player_steps.hpp"
#include "quelk_sys/system_text.hpp"

namespace pelorin {

namespace {

using quelk::playback::HeldButtons;
using quelk::playback::Nanos;
using quelk::playback::PassSchedule;
using quelk::playback::StepInput;

quelk::Point to_point(quelk::ScreenPoint p) { return {p.x, p.y}; }

struct PassOutcome {
  bool completed = true;
  EndReason reason = EndReason::Stopped;
  std::uint32_t error_code = 0;
};

PassOutcome failed(const quelk::InputError& e) { return {false, EndReason::InputFailed, e.code}; }

// One pass of the recording. Whatever ends it, the buttons it still holds are released before it
// returns.
PassOutcome play_pass(const PlaybackRequest& request, quelk::PreciseTimer& timer, quelk::Input& input,
                      const std::atomic<bool>& stop, Nanos pass_start) {
  const std::vector<quelk::WindowId>& own = request.link.own_windows;
  PassSchedule schedule(request.timed, request.speed, pass_start);
  HeldButtons held;
  const quelk::playback::PointQuestions ask{
      [&](quelk::ScreenPoint p) { return input.on_a_screen(to_point(p)); },
      [&](quelk::ScreenPoint p) { return input.is_own_window_at(own, to_point(p)); }};

  PassOutcome outcome;
  for (const quelk::Step& step : request.steps) {
    const Nanos now = timer.elapsed();
    const Nanos deadline = schedule.deadline(step, now);
    // A press due soon has its monitor and its window asked for before the wait, as the click runner
    // does, so that it does not wait for the display server at its deadline.
    if (step.action == quelk::StepAction::Down && deadline - now <= kReadAhead) {
      input.read_ahead(quelk::Point{step.x, step.y});
    }
    if (!timer.wait_until(deadline, stop) || stop.load(std::memory_order_acquire)) {
      outcome = {false, EndReason::Stopped, 0};
      break;
    }
    schedule.arrived(deadline, timer.elapsed());

    const StepInput in = quelk::playback::plan_step(step, held, ask);
    const quelk::Point at = to_point(in.at);
    if (in.kind == StepInput::Kind::OffScreen) {
      outcome = {false, EndReason::OffScreen, 0};
      break;
    }
    if (in.kind == StepInput::Kind::Move) {
      if (auto r = input.move_to(at); !r) {
        outcome = failed(r.error());
        break;
      }
    } else if (in.kind == StepInput::Kind::Press) {
      if (auto r = input.press(in.button, at); !r) {
        outcome = failed(r.error());
        break;
      }
      held.pressed(in.at, in.button, true);
    } else if (in.kind == StepInput::Kind::Release) {
      if (auto r = input.release(in.button, at); !r) {
        // The button may still be down: keep it on the list so that the end of the pass tries again.
        held.pressed(in.at, in.button, true);
        outcome = failed(r.error());
        break;
      }
    }
  }

  for (const auto& h : held.take_sent()) (void)input.release(h.button, to_point(h.point));
  return outcome;
}

}  // namespace

PlaybackEnded play_recording(const PlaybackRequest& request, quelk::Clock& clock, quelk::Input& input) {
  const std::atomic<bool>& stop = engine_stop_flag(request.link);
  (void)clock.raise_thread_priority();
  auto timer = clock.make_timer();

  PlaybackEnded ended{EndReason::Stopped, 0, 0};
  if (wait_modifiers_released(request.modifiers, *timer, input, stop)) {
    std::uint32_t pass = 0;
    for (;;) {
      if (stop.load(std::memory_order_acquire)) break;
      pass = quelk::playback::next_pass_number(pass);
      if (request.link.report) request.link.report(PlaybackPass{pass});
      const Nanos pass_start = timer->elapsed();

      const PassOutcome outcome = play_pass(request, *timer, input, stop, pass_start);
      if (!outcome.completed) {
        ended.reason = outcome.reason;
        ended.error_code = outcome.error_code;
        break;
      }
      ended.pass = pass;
      if (request.counted && pass >= request.count) {
        ended.reason = EndReason::Finished;
        break;
      }
      const Nanos next = quelk::playback::next_pass_start(request.gap, timer->elapsed(), pass_start);
      if (!timer->wait_until(next, stop)) break;
    }
  }
  timer.reset();

  end_engine(request.link, ended);
  if (ended.reason == EndReason::InputFailed) {
    quelk::log_line("a step of a playback could not be sent, " + std::to_string(ended.pass) +
                    " passes played before it" + quelk::error_code_or_none_ending(ended.error_code));
  }
  return ended;
}

}  // namespace pelorin
