#include "engines/recorder.hpp"

#include <algorithm>

#include "quelk_core/log.hpp"
#include "quelk_core/thread.hpp"
#include "quelk_sys/press_place.hpp"

namespace pelorin {

namespace {

using quelk::Duration;
using quelk::MouseButton;
using quelk::Step;
using quelk::StepAction;

constexpr Duration kLastRecordableSecond = std::chrono::seconds(3599);

// Whole seconds past 3599: the hour has run out.
bool past_the_hour(Duration time) { return std::chrono::floor<std::chrono::seconds>(time) > kLastRecordableSecond; }

MouseButton to_button(quelk::HookButton b) { return static_cast<MouseButton>(static_cast<std::uint8_t>(b)); }

Step make_step(Duration time, StepAction action, MouseButton button, quelk::Point p) {
  Step s;
  s.time = time;
  s.action = action;
  s.button = button;
  s.x = p.x;
  s.y = p.y;
  return s;
}

constexpr CaptureEnd kStepLimit{quelk::RecordStop::Limit, quelk::RecordLimit::Steps};
constexpr CaptureEnd kHourLimit{quelk::RecordStop::Limit, quelk::RecordLimit::Hour};

// Waits at most until `deadline` for a thread's end, then joins it, or leaves it to end with the
// process.
void join_within(quelk::ThreadHandle& thread, std::future<void>& ended, std::chrono::steady_clock::time_point deadline) {
  if (ended.valid() && ended.wait_until(deadline) == std::future_status::ready) {
    thread.join();
  } else {
    thread.detach();
  }
}

}  // namespace

CaptureBuilder::CaptureBuilder(quelk::RecordOptions options) { capture_.options = options; }

bool CaptureBuilder::room_for(std::size_t more) const noexcept {
  return capture_.steps.size() + capture_.held.size() + more <= quelk::kMaxRecordingSteps;
}

std::optional<CaptureEnd> CaptureBuilder::take(const RecorderEvent& event) {
  if (past_the_hour(event.time)) return kHourLimit;
  Duration time = event.time;
  if (!capture_.steps.empty() && capture_.steps.back().time > time) time = capture_.steps.back().time;
  switch (event.kind) {
    case quelk::HookKind::Release: return take_release(time, event);
    case quelk::HookKind::Press: return take_press(time, event);
    case quelk::HookKind::Move: return take_move(time, event);
  }
  return std::nullopt;
}

std::optional<CaptureEnd> CaptureBuilder::take_release(Duration time, const RecorderEvent& event) {
  if (!capture_.options.clicks) return std::nullopt;
  const MouseButton button = to_button(event.button);
  if (auto it = std::find(suppressed_.begin(), suppressed_.end(), button); it != suppressed_.end()) {
    *it = suppressed_.back();
    suppressed_.pop_back();
    return std::nullopt;
  }
  bool on_taskbar = true;  // a release whose press was never seen closes no ordinary click
  for (auto it = capture_.held.rbegin(); it != capture_.held.rend(); ++it) {
    if (it->button != button) continue;
    on_taskbar = it->on_taskbar;
    capture_.held.erase(std::next(it).base());
    break;
  }
  if (!room_for(1)) return kStepLimit;
  capture_.steps.push_back(make_step(time, StepAction::Up, button, event.point));
  if (!on_taskbar) capture_.cut = capture_.steps.size();
  return std::nullopt;
}

std::optional<CaptureEnd> CaptureBuilder::take_press(Duration time, const RecorderEvent& event) {
  if (!capture_.options.clicks) return std::nullopt;
  const MouseButton button = to_button(event.button);
  if (event.place == quelk::PressPlace::Own) {
    if (std::find(suppressed_.begin(), suppressed_.end(), button) == suppressed_.end()) suppressed_.push_back(button);
    return std::nullopt;
  }
  if (!room_for(2)) return kStepLimit;  // the press and its later release
  std::erase(suppressed_, button);
  const bool on_taskbar = event.place == quelk::PressPlace::Taskbar;
  if (on_taskbar) capture_.skip.push_back(capture_.steps.size());
  capture_.steps.push_back(make_step(time, StepAction::Down, button, event.point));
  capture_.held.push_back({on_taskbar, button});
  return std::nullopt;
}

std::optional<CaptureEnd> CaptureBuilder::take_move(Duration time, const RecorderEvent& event) {
  if (last_move_ && time < *last_move_ + kMoveThinning) return std::nullopt;
  if (!capture_.options.moves) return std::nullopt;
  if (!room_for(1)) return kStepLimit;
  capture_.steps.push_back(make_step(time, StepAction::Move, MouseButton::Left, event.point));
  last_move_ = time;
  return std::nullopt;
}

std::optional<quelk::Recording> CaptureBuilder::finish(quelk::RecordStop stop) && {
  return quelk::finish_recording(std::move(capture_), stop);
}

void watch_mouse_events(quelk::Receiver<quelk::MouseWatchItem> events, quelk::Sender<RecorderMessage> to_recorder,
                        TrayIconRect tray_icon_rect, std::promise<void> ended) {
  while (auto item = events.recv()) {
    const auto* event = std::get_if<quelk::HookEvent>(&*item);
    if (!event) break;  // the watch has ended
    std::optional<quelk::Rect> icon;
    if (event->kind == quelk::HookKind::Press && tray_icon_rect) icon = tray_icon_rect();
    (void)to_recorder.send(
        RecorderEvent{event->time, event->point, event->kind, event->button, quelk::press_place(*event, icon)});
  }
  events = {};
  to_recorder = {};
  tray_icon_rect = nullptr;
  ended.set_value();
}

void record_mouse(RecordRequest request, quelk::Receiver<RecorderMessage> commands,
                  quelk::Sender<RecorderMessage> for_events, RecorderServices services) {
  // The first timer is the clock of the hour limit, the second one's start the zero of event times.
  auto hour_clock = services.clock->make_timer();
  const Duration clock_zero = services.clock->make_timer()->start();

  auto [event_sender, event_receiver] = quelk::channel<quelk::MouseWatchItem>();
  std::promise<void> events_ended;
  std::future<void> events_done = events_ended.get_future();

  const auto fail = [&](const quelk::MouseWatchError& error, quelk::ThreadHandle* events_thread) {
    if (events_thread) {
      (void)event_sender.send(quelk::WatchEnded{});
      join_within(*events_thread, events_done, std::chrono::steady_clock::now() + std::chrono::seconds(2));
    }
    if (request.report) request.report(RecordingFailed{});
    quelk::log_line(error.text());
  };

  auto events_thread = quelk::spawn_thread(
      "mouse-events", [rx = std::make_shared<quelk::Receiver<quelk::MouseWatchItem>>(std::move(event_receiver)),
                       tx = std::move(for_events), rect = services.tray_icon_rect,
                       done = std::make_shared<std::promise<void>>(std::move(events_ended))]() mutable {
        watch_mouse_events(std::move(*rx), std::move(tx), std::move(rect), std::move(*done));
      });
  if (!events_thread) {
    fail({quelk::MouseWatchError::Reason::NoThread, static_cast<std::uint32_t>(events_thread.error().code)},
         nullptr);
    return;
  }
  auto watch = services.mouse->start(clock_zero, event_sender);
  if (!watch) {
    fail(watch.error(), &*events_thread);
    return;
  }

  CaptureBuilder builder(request.options);
  CaptureEnd end;
  for (;;) {
    std::optional<RecorderMessage> message;
    if (past_the_hour(hour_clock->elapsed())) {
      message = commands.try_recv();
      if (!message) {
        end = kHourLimit;
        break;
      }
    } else {
      message = commands.recv_for(kRecorderTick);
      if (!message) continue;
    }
    if (const auto* stop = std::get_if<RecorderStop>(&*message)) {
      end = {stop->why, quelk::RecordLimit::Neither};
      break;
    }
    if (auto limit = builder.take(std::get<RecorderEvent>(*message))) {
      end = *limit;
      break;
    }
  }

  std::optional<quelk::Recording> recording = std::move(builder).finish(end.stop);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  (*watch)->stop();
  // A watch that did not end in time sent no end of its own; this one lets "mouse-events" go.
  (void)event_sender.send(quelk::WatchEnded{});
  join_within(*events_thread, events_done, deadline);
  if (request.report) request.report(RecordingEnded{std::move(recording), end.limit});
}

}  // namespace pelorin
