/*
 * Turns captured mouse steps into a checked Recording. Recording::check refuses an empty or
 * oversized list, a first step that is not at zero, times that go back, and nonzero times in an
 * untimed recording. finish_recording releases buttons still held and trims an unfinished tail
 * when the recording ended by its button or by closing. It then needs at least one press (or one
 * move when clicks are off), measures times from the first step, and passes the result through
 * check. text gives a sentence for each fault.
 */
#include <algorithm>
#include <utility>

#include "quelk_core/recording.hpp"

namespace quelk {

// The fallback covers a value outside the listed faults.
std::string_view text(RecordingFault fault) noexcept {
  switch (fault) {
    case RecordingFault::Empty:
      return "the recording holds no step";
    case RecordingFault::TooManySteps:
      return "the recording holds more steps than a recording may hold";
    case RecordingFault::TimeGoesBack:
      return "a step of the recording comes earlier than the step before it";
    case RecordingFault::LateStart:
      return "the first step of the recording does not start at zero";
    case RecordingFault::TimeWhenUntimed:
      return "a recording without delays holds a step with a time";
  }
  return "the recording is refused";
}

// The untimed test runs before the start test, so an untimed list starting at 5ns reports
// TimeWhenUntimed. Times {0, 5, 3} give TimeGoesBack, and equal times pass.
Result<Recording, RecordingFault> Recording::check(std::vector<Step> steps, bool timed) {
  if (steps.empty()) return err(RecordingFault::Empty);
  if (steps.size() > kMaxRecordingSteps) return err(RecordingFault::TooManySteps);
  const auto zero = std::chrono::nanoseconds::zero();
  if (!timed && std::any_of(steps.begin(), steps.end(), [&](const Step& s) { return s.time != zero; }))
    return err(RecordingFault::TimeWhenUntimed);
  if (steps.front().time != zero) return err(RecordingFault::LateStart);
  for (std::size_t i = 1; i < steps.size(); ++i) {
    if (steps[i].time < steps[i - 1].time) return err(RecordingFault::TimeGoesBack);
  }
  return Recording(std::move(steps), timed);
}

namespace {

// The release takes the last step's time and position, so times never go back.
Step release_at(const Step& last, MouseButton button) {
  return Step{last.time, StepAction::Up, button, last.x, last.y};
}

// Drops an unfinished tail: everything after the last ordinary click, presses on the taskbar that were
// never released, and releases for the ordinary presses still open.
void cut_tail(Capture& capture) {
  auto& steps = capture.steps;
  // cut counts the steps to keep, so cut 7 of 10 steps keeps the first 7; a cut past the size
  // keeps them all.
  if (capture.cut <= steps.size()) steps.resize(capture.cut);

  struct Open {
    std::size_t index;
    MouseButton button;
  };
  // Each release closes the latest open press of the same button, and a release with no open press
  // is ignored. What stays open are presses never released.
  std::vector<Open> open;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.action == StepAction::Down) {
      open.push_back({i, step.button});
    } else if (step.action == StepAction::Up) {
      auto latest = std::find_if(open.rbegin(), open.rend(),
                                 [&](const Open& o) { return o.button == step.button; });
      if (latest != open.rend()) open.erase(std::next(latest).base());
    }
  }

  std::vector<std::size_t> on_taskbar;
  std::vector<MouseButton> to_release;
  for (const Open& o : open) {
    // binary_search needs capture.skip sorted in ascending order.
    if (std::binary_search(capture.skip.begin(), capture.skip.end(), o.index))
      on_taskbar.push_back(o.index);
    else
      to_release.push_back(o.button);
  }
  // Erasing from the highest index down keeps the lower indices valid; the indices rise because
  // open was filled in step order.
  for (auto it = on_taskbar.rbegin(); it != on_taskbar.rend(); ++it)
    steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(*it));
  // Missing releases go at the last remaining step; when nothing remains, none are added.
  if (!steps.empty()) {
    for (MouseButton button : to_release) steps.push_back(release_at(steps.back(), button));
  }
}

}  // namespace

std::optional<Recording> finish_recording(Capture capture, RecordStop stop) {
  auto& steps = capture.steps;
  const RecordOptions& options = capture.options;

  if (!steps.empty() && !capture.held.empty()) {
    const Step last = steps.back();
    // cut moves past each release of an ordinary press but not of a taskbar press. With left
    // (ordinary) then right (taskbar) held, cut ends after the left release, so cut_tail drops the
    // right release and then removes the right press as an open taskbar press.
    for (const HeldPress& press : capture.held) {
      steps.push_back(release_at(last, press.button));
      if (!press.on_taskbar) capture.cut = steps.size();
    }
  }

  if ((stop == RecordStop::Button || stop == RecordStop::Closed) && options.clicks) cut_tail(capture);

  const StepAction needed = options.clicks ? StepAction::Down : StepAction::Move;
  if (std::none_of(steps.begin(), steps.end(), [&](const Step& s) { return s.action == needed; }))
    return std::nullopt;

  const auto zero = std::chrono::nanoseconds::zero();
  const auto first = steps.front().time;
  for (Step& step : steps) {
    // The first step becomes zero and the rest keep their offsets; max stops any earlier time from
    // going negative, and untimed recordings get all zeros.
    step.time = options.delays ? std::max(step.time - first, zero) : zero;
  }

  // The specific fault is dropped; any refusal, such as too many steps, gives nothing.
  auto checked = Recording::check(std::move(steps), options.delays);
  if (!checked) return std::nullopt;
  return std::move(checked).value();
}

}  // namespace quelk
