/*
 * Builds the UI-thread application state from its records, services and handles, and sends engine
 * reports back to the UI thread through the poster. Small helpers fall back to built-in defaults
 * where a service is absent: logging, the clock and translation. Other helpers derive the busy
 * marks of the windows from the four state enums, save the settings, and run the one-time
 * teardown. The update part keeps the updates thread's latest state and reports a new failure with
 * the stage it failed in. It shows that state in the about box and gates "Check now" and "Restart
 * now" on it.
 */
#include "app/app.hpp"

#include <algorithm>
#include <climits>

#include "app/dispatch.hpp"
#include "quelk_core/log.hpp"

namespace pelorin {

using quelk::usage::AppError;
using quelk::usage::AppErrorKind;

std::unique_ptr<App> make_app(AppRecords records, AppServices services, const AppHandles& handles, EventLoop& loop,
                              std::shared_ptr<AppPoster> poster) {
  // The constructor is private and only make_app is its friend, so `new` is used here;
  // std::make_unique could not reach it.
  return std::unique_ptr<App>(new App(std::move(records), std::move(services), handles, loop, std::move(poster)));
}

App::App(AppRecords records, AppServices services, const AppHandles& handles, EventLoop& loop,
         std::shared_ptr<AppPoster> poster)
    : settings(std::move(records.settings)),
      recording_path(std::move(records.recording_path)),
      settings_path(std::move(records.settings_path)),
      hidden_in_tray(records.waits_in_tray),
      own_windows(std::move(records.own_windows)),
      // One record of the open box's handle, which the boxes set and the notices read.
      notice_owners(handles.notice_owners ? handles.notice_owners : std::make_shared<NoticeOwners>()),
      services_(std::move(services)),
      windows_(handles.windows),
      loop_(loop),
      poster_(std::move(poster)) {
  // A missing usage reporter or tray link is replaced by a default one, so every later call can
  // dereference them without a check.
  if (!services_.usage) services_.usage = std::make_shared<UsageReporter>();
  if (!services_.tray) services_.tray = std::make_shared<TrayLink>();
  // Without a shared switch the App keeps the one its member initialiser made.
  if (services_.stop_switch) stop_switch_ = services_.stop_switch;
  // Reports of the engines come back as closures on the UI thread; once the gate has closed they are
  // dropped, a recording in them freed with them.
  report_ = [poster = poster_](WorkerReport report) {
    if (!poster) return;
    poster->post([report = std::move(report)](App& app, AppHandles&) mutable { app.on_report(std::move(report)); });
  };
}

// The `shut_down_` guard makes this call do nothing after the entry has already called shut_down.
App::~App() { shut_down(); }

void App::report_error(const AppError& error, std::optional<quelk::usage::ErrorCause> cause) {
  services_.usage->report_error(error, std::move(cause));
}

void App::write_log_line(std::string_view line) const {
  if (services_.log)
    services_.log(line);
  else
    quelk::log_line(line);
}

MonotonicReading App::clock_reading() const {
  if (services_.clock) return services_.clock();
  // The fallback is the steady clock measured from its epoch, so it always gives a reading.
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

std::string App::translate(std::string_view text) const {
  return services_.translate ? services_.translate(text) : std::string(text);
}

bool App::recorder_window_shown() const {
  return windows_.recorder && windows_.recorder->window().is_visible();
}

std::uint64_t App::recorder_handle() const {
  return recorder_window_shown() ? windows_.recorder->window().native_handle() : 0;
}

// The recorder window counts only clicking, counting down and picking as busy; the about box also
// counts any non-idle recorder state and a quit in progress. During Recording, for example, only
// the about box is busy.
void App::refresh_busy() {
  const bool clicking = run_state != RunState::Idle;
  const bool counting = recorder_state == RecorderState::CountingDown;
  if (windows_.recorder) {
    windows_.recorder->set_busy(clicking || counting || pick_state == PickState::Picking);
    windows_.recorder->set_counting_down(counting);
  }
  if (windows_.about)
    windows_.about->set_busy(clicking || recorder_state != RecorderState::Idle || pick_state == PickState::Picking ||
                             quit_state != QuitState::Running);
}

bool App::save_settings() {
  // Without a path nothing is written, logged or reported.
  if (!settings_path) return false;
  auto saved = quelk::save_settings_file(*settings_path, settings);
  if (saved) return true;
  const std::string text = saved.error().text();
  write_log_line(text);
  services_.usage->report_error(AppError::of(AppErrorKind::SettingsNotSaved),
                                quelk::usage::ErrorCause(text, {saved.error().source_text()}));
  return false;
}

void App::shut_down() {
  if (shut_down_) return;
  shut_down_ = true;
  // A run whose stamp is still held here got no end report, so its stop event is sent now with the
  // AppQuit reason.
  if (auto stamp = take_run_stamp())
    services_.usage->send(QuelkStopped{stamp->first, std::string(end_reason_text(EndReason::AppQuit)), stamp->second,
                                       std::nullopt});
  // Whatever still runs stops at its next look at the flag; the recorder is told to finish.
  stop_flag_->store(true);
  // The recorder is stopped before it is destroyed, and recorder_running() is false afterwards.
  if (recorder_) recorder_->stop(quelk::RecordStop::Closed);
  recorder_.reset();
}

}  // namespace pelorin

namespace pelorin {

void App::set_update_state(UpdateState state) {
  // Only the step into Failed counts, so a further Failed state from the thread is not reported
  // again.
  const bool newly_failed =
      state.tag == UpdateState::Tag::Failed && update_state.tag != UpdateState::Tag::Failed;
  // The step that failed is the one the state before showed: a check, a download, else the start.
  const quelk::usage::UpdateStage stage = update_state.tag == UpdateState::Tag::Checking      ? quelk::usage::UpdateStage::Check
                                          : update_state.tag == UpdateState::Tag::Downloading ? quelk::usage::UpdateStage::Download
                                                                                              : quelk::usage::UpdateStage::Start;
  update_state = std::move(state);
  // A failure whose reason is kUpdateReasonStopped is shown but not reported.
  if (newly_failed && update_state.reason != kUpdateReasonStopped) {
    AppError e = AppError::of(AppErrorKind::UpdateFailed);
    if (update_state.has_os_code) e.os_code = update_state.os_code;
    e.reason = update_state.reason;
    e.http_status = update_state.http_status;
    e.stage = stage;
    services_.usage->report_error(e, update_state.detail.empty() ? std::nullopt
                                                                 : std::optional<std::string>(update_state.detail));
  }
  show_update_state();
}

void App::show_update_state() {
  if (!windows_.about) return;
  using Tag = UpdateState::Tag;
  const Tag tag = update_state.tag;
  UpdateStateShown shown = UpdateStateShown::None;  // idle: nothing to say yet
  switch (tag) {
    case Tag::NotInstalled: shown = UpdateStateShown::NotInstalled; break;
    case Tag::Idle: shown = UpdateStateShown::None; break;
    case Tag::Checking: shown = UpdateStateShown::Checking; break;
    case Tag::UpToDate: shown = UpdateStateShown::UpToDate; break;
    case Tag::Downloading: shown = UpdateStateShown::Downloading; break;
    case Tag::Ready: shown = UpdateStateShown::Ready; break;
    case Tag::Failed: shown = UpdateStateShown::Failed; break;
  }
  windows_.about->set_update_state(shown);
  // A version is shown only while downloading or ready; every other state clears it.
  windows_.about->set_update_version(tag == Tag::Downloading || tag == Tag::Ready ? update_state.version.text()
                                                                                     : std::string());
}

}  // namespace pelorin

namespace pelorin {
namespace {

bool may_check(UpdateState::Tag tag) {
  using Tag = UpdateState::Tag;
  // This rules out a check while one runs, while a download runs, or when updates are not
  // installed.
  return tag == Tag::Idle || tag == Tag::UpToDate || tag == Tag::Ready || tag == Tag::Failed;
}

}  // namespace

void App::show_initial_update_state() {
  if (services_.updates) set_update_state(services_.updates->state());
}

void App::check_now() {
  if (quit_state != QuitState::Running || !may_check(update_state.tag) || !services_.updates) return;
  services_.updates->check_now();
}

void App::restart_now() {
  if (update_state.tag != UpdateState::Tag::Ready) return;
  // An open box is no reason to wait: the restart closes it like any quit.
  if (pick_state != PickState::Idle || quit_state != QuitState::Running || run_state != RunState::Idle ||
      recorder_state != RecorderState::Idle)
    return;
  UpdatesThread* updates = services_.updates.get();
  // The thread's own state and its refusal are read again, since update_state may lag behind them;
  // take_restart lets the restart through only once.
  if (!updates || updates->state().tag != UpdateState::Tag::Ready || updates->refused()) return;
  if (!updates->take_restart()) return;
  // A quit request hook set on the updates thread takes the place of the App's own quit.
  if (updates->quit_request)
    updates->quit_request();
  else
    quit();
}

}  // namespace pelorin
