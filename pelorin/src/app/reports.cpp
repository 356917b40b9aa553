// Worker reports on the UI thread: every engine end brings the state, the windows, the usage events,
// the notices and the recording file up to date.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "app/app.hpp"
#include "quelk_core/atomic_write.hpp"

namespace pelorin {

using quelk::usage::AppError;
using quelk::usage::AppErrorKind;
using quelk::usage::ErrorMode;

namespace {

// Saturates at INT32_MAX so that 64-bit counts and seconds fit the window setters. For example,
// 5'000'000'000 becomes 2147483647.
constexpr std::int32_t clamp_i32(std::uint64_t v) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(v, INT32_MAX));
}

template <class T>
bool is(const Activity& a) {
  return std::holds_alternative<T>(a);
}

// Builds the ClickFailed usage error. A code of 0 means the system gave none, so os_code is left
// unset.
AppError click_failed(ErrorMode mode, std::uint32_t code) {
  AppError e = AppError::of(AppErrorKind::ClickFailed);
  if (code != 0) e.os_code = code;
  e.mode = mode;
  return e;
}

}  // namespace

void App::on_report(WorkerReport report) {
  // Both kinds are read before the report is moved into handle_report, which leaves the variant
  // unusable afterwards.
  const bool run_end = std::holds_alternative<RunEnded>(report);
  const bool playback_end = std::holds_alternative<PlaybackEnded>(report);
  handle_report(std::move(report));
  // The engine disarmed before reporting; from now on a hotkey or tray stop finds nothing to stop.
  if (run_end) stop_switch_->settle(ActivityKind::ClickRun);
  if (playback_end) stop_switch_->settle(ActivityKind::Playback);
}

// Hands out the stamp only once, since a second call finds it reset and answers nullopt. The
// elapsed time is given only when both clock readings exist and the clock has not gone back;
// otherwise the mode comes with no duration.
std::optional<std::pair<RunMode, std::optional<Duration>>> App::take_run_stamp() {
  if (!run_stamp) return std::nullopt;
  const RunStamp stamp = *run_stamp;
  run_stamp.reset();
  std::optional<Duration> elapsed;
  const MonotonicReading now = clock_reading();
  if (stamp.started && now && *now >= *stamp.started) elapsed = *now - *stamp.started;
  return std::pair{stamp.mode, elapsed};
}

void App::end_recorder_activity(Minimized minimized) {
  // The main window is raised again only if it was minimized for this activity, the pick state is
  // not Closed, it is not waiting in the tray, and it exists.
  if (minimized.main && pick_state != PickState::Closed && !hidden_in_tray && windows_.main)
    raise_shown_again(windows_.main->window());
  if (minimized.recorder && recorder_window_shown()) raise_shown_again(windows_.recorder->window());
  // Runs after the windows come back: clears the recorder's busy mark, recomputes the busy state
  // and takes the activity off the tray.
  if (windows_.main) windows_.main->set_recorder_busy(false);
  refresh_busy();
  services_.tray->show_activity(TrayActivity::None);
}

void App::show_recording_summary() {
  if (!windows_.recorder) return;
  RecorderWindow& w = *windows_.recorder;
  w.set_has_recording(recording.has_value());
  std::uint64_t presses = 0;
  std::uint64_t seconds = 0;
  if (recording) {
    const auto& steps = recording->steps();
    // The click count is the number of Down steps, so a press without its release still counts
    // once.
    presses = static_cast<std::uint64_t>(std::count_if(
        steps.begin(), steps.end(), [](const quelk::Step& s) { return s.action == quelk::StepAction::Down; }));
    if (!steps.empty()) {
      const auto ns = static_cast<std::uint64_t>(std::max<std::int64_t>(steps.back().time.count(), 0));
      // The last step's time is rounded up to whole seconds and a negative time counts as 0. For
      // example, 2'000'000'001 ns gives 3 and 2'000'000'000 ns gives 2.
      seconds = ns / 1'000'000'000u + (ns % 1'000'000'000u != 0 ? 1 : 0);
    }
  }
  w.set_click_count(clamp_i32(presses));
  w.set_duration(clamp_i32(seconds));
}

void App::handle_report(WorkerReport report) {
  std::visit(
      [this](auto& r) {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, RunEnded>)
          end_click_run(r);
        else if constexpr (std::is_same_v<R, PlaybackPass>)
          show_playback_pass(r);
        else if constexpr (std::is_same_v<R, PlaybackEnded>)
          end_playback(r);
        else if constexpr (std::is_same_v<R, RecordingEnded>)
          end_recording(r);
        else if constexpr (std::is_same_v<R, RecordingFailed>)
          recording_failed();
      },
      report);
  // A pass report comes in the middle of a playback, so only end reports check whether a pending
  // quit can now end the loop.
  if (!std::holds_alternative<PlaybackPass>(report)) end_check();
}

// A stop while quitting counts as the program's own end.
EndReason App::reported_reason(EndReason reason) const {
  return reason == EndReason::Stopped && quit_state != QuitState::Running ? EndReason::AppQuit : reason;
}

void App::end_click_run(const RunEnded& r) {
  if (run_state == RunState::Idle) return;  // already handled
  const auto stamp = take_run_stamp();
  // The usage event carries the reported reason, where Stopped turns into AppQuit while quitting,
  // but the error and notices below test the raw reason.
  services_.usage->send(QuelkStopped{RunMode::Clicking, std::string(end_reason_text(reported_reason(r.reason))),
                                     stamp ? stamp->second : std::nullopt, r.clicks});
  if (r.reason == EndReason::InputFailed)
    services_.usage->report_error(click_failed(ErrorMode::Clicking, r.error_code), std::nullopt);
  // The state goes idle before the notices, so a notice shown here finds the run already over.
  run_state = RunState::Idle;
  if (windows_.main) windows_.main->set_clicking(false);
  refresh_busy();
  services_.tray->show_activity(TrayActivity::None);
  if (r.reason == EndReason::OffScreen) show_plain_notice(NoticeKind::SpotOffScreen);
  if (r.reason == EndReason::InputFailed) show_plain_notice(NoticeKind::ClicksBlocked);
}

void App::show_playback_pass(const PlaybackPass& r) {
  if (windows_.recorder) windows_.recorder->set_pass(clamp_i32(r.pass));
}

quelk::FinishAction App::settle_state_after_playback(EndReason reason) {
  quelk::FinishAction action = quelk::FinishAction::Nothing;
  // Only a Finished playback from Playing takes the settings' finish action: a power action leads
  // to CountingDown, anything else to Idle. Other ends from Playing or StoppingPlayback go to Idle
  // with Nothing, and any other state is left as it is.
  if (recorder_state == RecorderState::Playing && reason == EndReason::Finished) {
    action = settings.on_finish;
    recorder_state = quelk::power_action_for(action)
                         ? RecorderState::CountingDown
                         : RecorderState::Idle;
  } else if (recorder_state == RecorderState::Playing || recorder_state == RecorderState::StoppingPlayback) {
    recorder_state = RecorderState::Idle;
  }
  return action;
}

void App::end_playback(const PlaybackEnded& r) {
  // A late or repeated end report, arriving when no playback is under way, changes nothing.
  if (!is<PlayingActivity>(activity)) return;
  const EndReason reason = reported_reason(r.reason);
  const Minimized minimized = std::get<PlayingActivity>(activity).minimized;
  // The activity is cleared before the rest of the work, so end_check, which runs after this
  // method, can end the loop during a quit.
  activity = std::monostate{};
  const quelk::FinishAction action = settle_state_after_playback(r.reason);

  const auto stamp = take_run_stamp();
  services_.usage->send(QuelkStopped{RunMode::Playback, std::string(end_reason_text(reason)),
                                     stamp ? stamp->second : std::nullopt, r.pass});
  if (r.reason == EndReason::InputFailed)
    services_.usage->report_error(click_failed(ErrorMode::Playback, r.error_code), std::nullopt);

  end_recorder_activity(minimized);
  if (windows_.recorder)
    windows_.recorder->set_status(recording ? RecorderStatus::Recorded : RecorderStatus::NothingRecorded);
  if (r.reason == EndReason::OffScreen) show_notice_text(NoticeKind::RecordedClickOffScreen);
  if (r.reason == EndReason::InputFailed) show_notice_text(NoticeKind::ClicksBlocked);

  // Runs last, after the state, usage event, windows and notices have been brought up to date. A
  // power action starts the countdown that matches the CountingDown state set above.
  if (action == quelk::FinishAction::Quit) {
    quit();
  } else if (auto power = quelk::power_action_for(action)) {
    begin_countdown(*power);
  }
}

bool App::store_recording(const quelk::Recording& made) {
  // With no recording path, the method answers false without logging or reporting an error.
  if (!recording_path) return false;
  auto written = quelk::write_stored_recording(*recording_path, made);
  if (written) return true;
  const std::string text = written.error().text();
  write_log_line("the recording file could not be written (RecordingStore { name: \"recording.json\", "
                 "path: \"" +
                 quelk::path_text(*recording_path) + "\" }): " + text);
  std::vector<std::string> sources;
  // The file's text is added as a source only when the failure lies with the file itself.
  if (written.error().reason == quelk::RecordingNotWritten::Reason::File) sources.push_back(written.error().file.text());
  services_.usage->report_error(AppError::of(AppErrorKind::RecordingNotSaved),
                                quelk::usage::ErrorCause(text, std::move(sources)));
  return false;
}

void App::end_recording(RecordingEnded& r) {
  if (!is<RecordingActivity>(activity)) return;
  const RecordingActivity ended = std::get<RecordingActivity>(activity);
  activity = std::monostate{};
  // Only Recording goes back to Idle, so any other recorder state that was set meanwhile is kept.
  if (recorder_state == RecorderState::Recording) recorder_state = RecorderState::Idle;
  end_recorder_activity(ended.minimized);

  bool not_saved = false;
  if (r.recording) {
    // The recording is stored before it is moved into `recording`, and it replaces any earlier
    // recording even when storing failed.
    not_saved = !store_recording(*r.recording);
    recording = std::move(*r.recording);
    if (windows_.recorder) windows_.recorder->set_status(RecorderStatus::Recorded);
  } else if (windows_.recorder) {
    // With no new recording, the status tells whether clicks were being recorded and whether an
    // older recording is still kept.
    if (ended.options.clicks)
      windows_.recorder->set_status(recording ? RecorderStatus::NoClickKept : RecorderStatus::NoClick);
    else
      windows_.recorder->set_status(recording ? RecorderStatus::Recorded : RecorderStatus::NothingRecorded);
  }
  // Runs after `recording` may have changed; the limit and not-saved notices follow it.
  show_recording_summary();
  if (r.limit == quelk::RecordLimit::Hour) show_notice_text(NoticeKind::RecordingHourLimit);
  if (r.limit == quelk::RecordLimit::Steps) show_notice_text(NoticeKind::RecordingStepLimit);
  if (not_saved) show_notice_text(NoticeKind::RecordingNotSaved);
}

void App::recording_failed() {
  // Clears the activity as end_recording does, keeps any earlier recording, reports RecordFailed
  // and shows RecordRefused.
  if (!is<RecordingActivity>(activity)) return;
  const Minimized minimized = std::get<RecordingActivity>(activity).minimized;
  activity = std::monostate{};
  if (recorder_state == RecorderState::Recording) recorder_state = RecorderState::Idle;
  services_.usage->report_error(AppError::of(AppErrorKind::RecordFailed), std::nullopt);
  end_recorder_activity(minimized);
  if (windows_.recorder)
    windows_.recorder->set_status(recording ? RecorderStatus::Recorded : RecorderStatus::NothingRecorded);
  show_notice_text(NoticeKind::RecordRefused);
}

void App::end_check() {
  // Acts only while quitting with no click run, recording or playback left. Moving to LoopEndAsked
  // makes later calls do nothing, so the loop is asked to quit once.
  if (quit_state == QuitState::Quitting && run_state == RunState::Idle && !is<RecordingActivity>(activity) &&
      !is<PlayingActivity>(activity)) {
    quit_state = QuitState::LoopEndAsked;
    loop_.quit();
  }
}

}  // namespace pelorin
