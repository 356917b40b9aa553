// Quitting: stop every activity, keep the settings, hide the windows and let the event loop end once
// nothing runs any more, or after three seconds at the latest.
#include "app/app.hpp"
#include "app/main_window.hpp"

namespace pelorin {

void App::close_recorder() {
  stop_countdown();
  if (recorder_state == RecorderState::Recording) {
    stop_recording(quelk::RecordStop::Closed);
  } else if (recorder_state == RecorderState::Playing || recorder_state == RecorderState::StoppingPlayback) {
    recorder_state = RecorderState::StoppingPlayback;
    stop_playback();
  }
  if (!recorder_shown && !recorder_window_shown()) return;
  recorder_shown = false;
  if (windows_.recorder && !windows_.recorder->window().is_minimized()) {
    const WindowPosition p = windows_.recorder->window().position();
    settings.recorder_position = quelk::ScreenPoint{p.x, p.y};
  }
  hotkey_registered[static_cast<std::size_t>(quelk::HotkeySlot::Play)] = false;
  hotkey_registered[static_cast<std::size_t>(quelk::HotkeySlot::Record)] = false;
  if (services_.release_recorder_side) services_.release_recorder_side();
}

void App::quit() {
  if (quit_state != QuitState::Running) return;
  const bool was_hidden = hidden_in_tray;
  quit_state = QuitState::Quitting;
  hide_open_box();
  pick_state = PickState::Closed;
  if (run_state == RunState::Running) {
    run_state = RunState::StopRequested;
    start_run(RunCommand::Stop, settings.click, std::nullopt);
  }
  close_recorder();
  // A minimised window has no place of its own on screen: the one stored before stays.
  if (!was_hidden) remember_main_position(*this, windows_);
  save_settings();
  if (windows_.main) (void)windows_.main->window().hide();
  if (windows_.recorder) (void)windows_.recorder->window().hide();
  refresh_busy();
  end_check();
}

void App::quit_watchdog_fired() {
  if (quit_state != QuitState::Quitting) return;
  write_log_line(
      "what the app stopped to quit did not report its end within 3 seconds, so the app ends without that report");
  loop_.quit();
}

}  // namespace pelorin
