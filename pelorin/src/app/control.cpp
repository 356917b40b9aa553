// Starting and stopping click runs, recording and playback on the UI thread.
#include <algorithm>
#include <climits>

#include "app/app.hpp"

namespace pelorin {

namespace {

// Returns true only when this call did the minimising; a window that was already minimised gives
// false.
bool minimize_window(ToolkitWindow& w) {
  if (w.is_minimized()) return false;
  w.minimize();
  return true;
}

// Saturates instead of wrapping: 5,000,000,000 becomes 4,294,967,295.
constexpr std::uint32_t clamp_u32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
}

// 86400 seconds is 24 hours, the longest gap between playback passes; a longer gap is cut to it.
constexpr std::uint64_t kLongestGapSeconds = 86400;

}  // namespace

// The old flag is set first, so any engine still holding it stops. A fresh flag is then made for
// the new activity, so a later stop meant for the old activity cannot reach the new one.
StopSwitch::Armed App::arm_stop_switch(ActivityKind kind) {
  stop_flag_->store(true);
  stop_flag_ = make_stop_flag();
  return stop_switch_->arm(kind, stop_flag_);
}

// Stop only sets the current flag and returns; the engine ends on its own and reports it. Start
// marks the window as clicking and arms the switch before the engine thread exists.
void App::start_run(RunCommand command, const quelk::ClickSettings& config, std::optional<TriggerModifiers> trigger) {
  switch (command) {
    case RunCommand::Nothing: return;
    case RunCommand::Stop: stop_flag_->store(true); return;
    case RunCommand::Start: break;
  }
  if (windows_.main) windows_.main->set_clicking(true);
  const StopSwitch::Armed armed = arm_stop_switch(ActivityKind::ClickRun);
  // Begins as an error with code 0, so a missing engine service takes the same failure path as a
  // thread that would not start.
  quelk::Status<quelk::ThreadError> started = quelk::err(quelk::ThreadError{0});
  if (services_.engines)
    started = services_.engines->start_run(
        RunRequest{config, trigger, EngineLink{armed.flag, stop_switch_, armed.generation, report_, own_windows}});
  // On failure the switch is disarmed by this generation only. The run is ended through the
  // ordinary report with InputFailed and the thread error's code, so the usual end handling
  // restores the window and tray.
  if (!started) {
    stop_switch_->disarm(armed.generation);
    report_(RunEnded{EndReason::InputFailed, 0, static_cast<std::uint32_t>(started.error().code)});
    write_log_line("the thread of a run could not be started: " + started.error().text());
  }
  run_stamp = RunStamp{clock_reading(), RunMode::Clicking};
  ClickRunStarted event;
  // A trigger is present only when a hotkey started the run.
  event.trigger = trigger ? Trigger::Hotkey : Trigger::Button;
  event.vary = config.vary;
  event.variation = config.variation;
  event.counted = config.counted;
  event.count = config.count;
  event.use_spot = config.use_spot;
  event.spot = config.spot;
  event.hours = config.interval.hours;
  event.minutes = config.interval.minutes;
  event.seconds = config.interval.seconds;
  event.millis = config.interval.millis;
  event.double_click = config.kind == quelk::ClickKind::Double;
  event.button = config.button;
  services_.usage->send(event);
  refresh_busy();
  services_.tray->show_activity(TrayActivity::Clicking);
}

// With `flag` false nothing is minimised and both entries of the result stay at their defaults.
Minimized App::minimize_for_activity(bool flag) {
  Minimized m;
  if (!flag) return m;
  // A main window that waits in the tray stays there: minimising a hidden window would show it in the
  // taskbar, and nothing would restore it when the activity ends.
  const auto minimize = [this](ToolkitWindow& w) {
    note_own_minimize(w);
    return minimize_window(w);
  };
  if (windows_.main && !hidden_in_tray) m.main = minimize(windows_.main->window());
  // The Record & Playback window is minimised only while it is shown.
  if (recorder_window_shown()) m.recorder = minimize(windows_.recorder->window());
  return m;
}

// An empty text means "no shortcut to mention"; announce_start and the hotkey labels rely on that.
std::string App::shortcut_text_if_registered(quelk::HotkeySlot slot) const {
  if (!hotkey_registered[static_cast<std::size_t>(slot)]) return {};
  return settings.shortcut_of(slot).text();
}

// The balloon appears only when notifications are on. With no registered shortcut the plain text
// is used; otherwise the `with_key` text has its placeholder filled with the shortcut's text.
void App::announce_start(TrayActivity activity_now, quelk::HotkeySlot slot, std::string_view plain,
                         std::string_view with_key) {
  if (settings.notify) {
    const std::string key = shortcut_text_if_registered(slot);
    services_.tray->show_balloon(key.empty() ? translate(plain) : fill_placeholders(translate(with_key), key));
  }
  if (windows_.main) windows_.main->set_recorder_busy(true);
  refresh_busy();
  services_.tray->show_activity(activity_now);
}

// Any earlier recorder is told it was closed and dropped before the new one starts. If the thread
// fails, RecordingFailed is reported and `recorder_` stays empty. The window status, activity and
// announcement follow in either case.
void App::start_recording() {
  const quelk::RecordOptions options = settings.record;
  const Minimized minimized = minimize_for_activity(settings.minimize_recording);
  if (recorder_) recorder_->stop(quelk::RecordStop::Closed);
  recorder_.reset();
  quelk::Result<std::unique_ptr<RecorderControl>, quelk::ThreadError> started = quelk::err(quelk::ThreadError{0});
  if (services_.engines) started = services_.engines->start_recorder(RecordRequest{options, report_});
  if (started) {
    recorder_ = std::move(started.value());
  } else {
    report_(RecordingFailed{});
    write_log_line("the thread of a recording could not be started: " + started.error().text());
  }
  if (windows_.recorder) windows_.recorder->set_status(RecorderStatus::Recording);
  activity = RecordingActivity{options, minimized};
  announce_start(TrayActivity::Recording, quelk::HotkeySlot::Record, "Recording.", "Recording. Press {} to finish.");
}

void App::stop_recording(quelk::RecordStop why) {
  if (recorder_) recorder_->stop(why);
}

// Callers set the Playing state before calling. With nothing recorded, that state (or
// StoppingPlayback) is put back to Idle so the recorder is not left stuck.
void App::start_playback(Trigger by) {
  if (!recording) {
    if (recorder_state == RecorderState::Playing || recorder_state == RecorderState::StoppingPlayback)
      recorder_state = RecorderState::Idle;
    return;
  }
  const quelk::PlaybackSettings& pb = settings.playback;
  bool gap_on = pb.gap_on;
  std::uint32_t gap_h = pb.gap_hours, gap_m = pb.gap_minutes, gap_s = pb.gap_seconds;
  std::optional<std::chrono::seconds> gap;
  // Worked example: 0 h 1 m 30 s gives a 90 s gap. 25 h gives 90000 s, over the limit, so both the
  // gap and the reported parts become 24:00:00. A total of 0 leaves no gap, which means no wait
  // between passes.
  if (gap_on) {
    // Sums in 64 bits so three 32-bit parts cannot overflow.
    const std::uint64_t total = std::uint64_t{gap_h} * 3600 + std::uint64_t{gap_m} * 60 + gap_s;
    if (total > kLongestGapSeconds) {
      gap_h = 24;
      gap_m = 0;
      gap_s = 0;
      gap = std::chrono::seconds(kLongestGapSeconds);
    } else if (total > 0) {
      gap = std::chrono::seconds(total);
    }
  }
  const Minimized minimized = minimize_for_activity(settings.minimize_playing);
  std::optional<TriggerModifiers> modifiers;
  const bool by_hotkey = by == Trigger::Hotkey;
  // Modifiers are passed only for a hotkey start, so the engine waits for the keys of the play
  // shortcut to be released.
  if (by_hotkey) {
    const quelk::Shortcut& sc = settings.play_shortcut;
    modifiers = TriggerModifiers{sc.ctrl, sc.alt, sc.shift};
  }
  const StopSwitch::Armed armed = arm_stop_switch(ActivityKind::Playback);
  PlaybackRequest request;
  request.steps = recording->steps();
  request.timed = recording->timed();
  request.counted = pb.counted;
  request.count = pb.count;
  request.gap = gap;
  request.speed = pb.speed;
  request.modifiers = modifiers;
  request.link = EngineLink{armed.flag, stop_switch_, armed.generation, report_, own_windows};
  quelk::Status<quelk::ThreadError> started = quelk::err(quelk::ThreadError{0});
  if (services_.engines) started = services_.engines->start_playback(std::move(request));
  // The same failure path as a click run, reported as PlaybackEnded.
  if (!started) {
    stop_switch_->disarm(armed.generation);
    report_(PlaybackEnded{EndReason::InputFailed, 0, static_cast<std::uint32_t>(started.error().code)});
    write_log_line("the thread of a playback could not be started: " + started.error().text());
  }

  run_stamp = RunStamp{clock_reading(), RunMode::Playback};
  const auto& steps = recording->steps();
  PlaybackStarted event;
  event.on_finish = settings.on_finish;
  event.by_hotkey = by_hotkey;
  event.counted = pb.counted;
  event.count = pb.count;
  event.gap_on = gap_on;
  event.gap_hours = gap_h;
  event.gap_minutes = gap_m;
  event.gap_seconds = gap_s;
  event.speed = pb.speed;
  // The length is the time of the last step, or 0 for an empty recording. Presses count only Down
  // steps.
  event.length = steps.empty() ? Duration{0} : steps.back().time;
  event.steps = clamp_u32(steps.size());
  event.presses = clamp_u32(static_cast<std::uint64_t>(std::count_if(
      steps.begin(), steps.end(), [](const quelk::Step& s) { return s.action == quelk::StepAction::Down; })));
  services_.usage->send(event);

  if (windows_.recorder) {
    windows_.recorder->set_pass(1);
    // A counted playback shows its count, clamped to the window's 32-bit signed field; an
    // uncounted one shows 0.
    windows_.recorder->set_passes(pb.counted ? static_cast<std::int32_t>(std::min<std::uint32_t>(pb.count, INT32_MAX))
                                             : 0);
    windows_.recorder->set_status(RecorderStatus::Playing);
  }
  activity = PlayingActivity{minimized};
  announce_start(TrayActivity::Playing, quelk::HotkeySlot::Play, "Playing.", "Playing. Press {} to stop.");
}

// Only sets the flag; the playback thread ends and reports the end itself.
void App::stop_playback() { stop_flag_->store(true); }

// The action the countdown would have run is discarded.
void App::cancel_countdown() { (void)stop_countdown(); }

}  // namespace pelorin
