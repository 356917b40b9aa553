#include "app/recorder_window.hpp"

#include <algorithm>

#include "app/main_window.hpp"
#include "quelk_core/atomic_write.hpp"

namespace pelorin {
namespace {

using quelk::HotkeySlot;

bool busy_for_recorder(const App& app) {
  return app.box_open() || app.pick_state != PickState::Idle || app.quit_state != QuitState::Running;
}

// Reads recording.json the first time the window opens in a run. True when it was unreadable (and is
// then set aside, or forgotten when it cannot be moved).
bool read_recording_once(App& app) {
  if (app.recording_read) return false;
  app.recording_read = true;
  if (!app.recording_path) return false;
  auto loaded = quelk::load_stored_recording(*app.recording_path);
  if (loaded) {
    if (loaded.value()) app.recording = std::move(*loaded.value());
    return false;
  }
  auto moved = quelk::set_aside(*app.recording_path);
  if (moved)
    app.write_log_line("the recording file could not be read, and was moved to " + quelk::path_text(moved.value()));
  else
    app.recording_path.reset();  // nothing may be saved over a file the user could still rescue
  return true;
}

void place_recorder(const App& app, const UiWindows& windows, const quelk::WindowOps& ops) {
  ToolkitWindow& recorder = windows.recorder->window();
  if (const auto& stored = app.settings.recorder_position) {
    if (const auto at = stored_place_on_screen(ops, quelk::Point{stored->x, stored->y}, recorder,
                                               windows.recorder->window_width(), windows.recorder->window_height())) {
      recorder.set_position(*at);
      return;
    }
  }
  if (!windows.main) return;
  ToolkitWindow& main = windows.main->window();
  const std::optional<quelk::WindowGeometry> geometry = ops.window_geometry(quelk::WindowId{main.native_handle()});
  if (!geometry) return;
  const quelk::Point at = place_beside(*geometry, main.scale_factor(), windows.recorder->window_width(),
                                       windows.recorder->window_height());
  recorder.set_position(WindowPosition{at.x, at.y});
}

}  // namespace

void open_recorder_window(App& app, const UiWindows& windows, const RecorderOpening& with) {
  if (busy_for_recorder(app) || !windows.recorder || !with.hotkeys) return;
  RecorderWindow& window = *windows.recorder;
  ToolkitWindow& recorder = window.window();
  if (app.recorder_shown) {
    (void)recorder.show();
    recorder.raise();
    app.raise_recorder();
    window.refresh();
    return;
  }
  if (with.windows) place_recorder(app, windows, *with.windows);
  // A window hidden while minimised must come back in its normal state, at the size its content asks.
  if (recorder.is_minimized()) (void)recorder.show();
  recorder.set_size(window.window_width(), window.window_height());
  const bool unreadable = read_recording_once(app);

  for (HotkeySlot slot : {HotkeySlot::Play, HotkeySlot::Record})
    set_hotkey_registered(app, *with.hotkeys, slot, register_hotkey(app, *with.hotkeys, slot));
  app.recorder_shown = true;

  window.set_help_available(help_address(with.website_host, HelpPage::Help).has_value());
  app.show_recording_summary();
  RecorderStatus status = app.recording ? RecorderStatus::Recorded : RecorderStatus::NothingRecorded;
  if (app.recorder_state == RecorderState::Recording) status = RecorderStatus::Recording;
  if (app.recorder_state == RecorderState::Playing || app.recorder_state == RecorderState::StoppingPlayback)
    status = RecorderStatus::Playing;
  window.set_status(status);
  app.refresh_busy();

  const bool shown = static_cast<bool>(recorder.show());
  if (shown) {
    recorder.raise();
    app.raise_recorder();
    window.refresh();
  } else {
    (void)recorder.hide();
    app.recorder_shown = false;
    if (with.hotkeys->service) {
      with.hotkeys->service->release(HotkeySlot::Play);
      with.hotkeys->service->release(HotkeySlot::Record);
    }
    for (HotkeySlot slot : {HotkeySlot::Play, HotkeySlot::Record}) set_hotkey_registered(app, *with.hotkeys, slot, false);
  }
  if (unreadable) {
    app.report_error(quelk::usage::AppError::of(quelk::usage::AppErrorKind::RecordingUnreadable));
    app.show_notice_text(NoticeKind::RecordingUnreadable);
  }
  if (!shown) return;
  const auto registered = [&app](HotkeySlot slot) { return app.hotkey_registered[static_cast<std::size_t>(slot)]; };
  const auto own = [&](HotkeySlot slot) { return !registered(slot) && app.settings.shortcut_conflict(slot); };
  if (!registered(HotkeySlot::Play)) show_unregistered_notice(app, HotkeySlot::Play);
  // When both are refused as taken by our own hotkeys, one notice says it.
  if (!registered(HotkeySlot::Record) && !(own(HotkeySlot::Play) && own(HotkeySlot::Record)))
    show_unregistered_notice(app, HotkeySlot::Record);
}

}  // namespace pelorin
