#pragma once
// The application state: everything the controller knows, owned by the UI thread. Other threads reach
// it only through closures posted to the UI thread (UiDispatch::run_on_app and AppPoster), and read
// nothing of it but the shared stop flag and the stop switch.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/engine_starter.hpp"
#include "app/event_loop.hpp"
#include "app/notices.hpp"
#include "app/stop_switch.hpp"
#include "app/tray_link.hpp"
#include "app/worker.hpp"
#include "quelk_core/recording.hpp"
#include "quelk_core/settings.hpp"
#include "quelk_core/usage/sharing_answer.hpp"
#include "quelk_sys/power.hpp"
#include "quelk_sys/window_ops.hpp"
#include "services/updates.hpp"
#include "services/usage.hpp"
#include "ui_contracts/windows.hpp"

namespace pelorin {

class UiDispatch;
class AppPoster;

using Duration = std::chrono::nanoseconds;
// A reading of the monotonic clock; none when the clock gave no reading.
using MonotonicReading = std::optional<Duration>;

enum class RecorderState : std::uint8_t {
  Idle = 0,
  Recording = 1,
  Playing = 2,           // the action after playback still pending
  StoppingPlayback = 3,  // the action after playback called off
  CountingDown = 4,
};
enum class RunState : std::uint8_t { Idle = 0, Running = 1, StopRequested = 2 };
enum class PickState : std::uint8_t { Idle = 0, Picking = 1, Closed = 2 };
enum class QuitState : std::uint8_t { Running = 0, Quitting = 1, LoopEndAsked = 2 };

// A window's outer frame as it went out of sight (none for a window that the user or another program
// minimised, whose frame is read as it comes back), and the monitors then.
struct NotedPlace {
  std::optional<quelk::Rect> frame;
  std::vector<quelk::Monitor> monitors;
  // The program minimised the window itself and the toolkit has not told of that minimise yet: when it
  // does, this note stands.
  bool minimise_untold = false;
};

// Which windows an activity's start minimised, so that its end restores exactly those.
struct Minimized {
  bool main = false;
  bool recorder = false;
  friend bool operator==(const Minimized&, const Minimized&) = default;
};

struct RecordingActivity {
  quelk::RecordOptions options;
  Minimized minimized;
};
struct PlayingActivity {
  Minimized minimized;
};
struct CountdownActivity {
  MonotonicReading first;
  MonotonicReading last;
  std::uint32_t seconds_left = 10;
  quelk::PowerAction action = quelk::PowerAction::Lock;
};
using Activity = std::variant<std::monostate, RecordingActivity, PlayingActivity, CountdownActivity>;

struct RunStamp {
  MonotonicReading started;
  RunMode mode = RunMode::Clicking;
};

// The owner of a notice box: the box that is open (its native handle, 0 when none), else the
// Record & Playback window, else the main window.
struct NoticeOwners {
  std::uint64_t open_box = 0;
};

// Where a notice's box belongs.
enum class NoticeOwner : std::uint8_t { Front = 0, Main = 1 };
// Whether a notice of the main window brings that window out of the tray where it waits.
enum class OutOfTray : std::uint8_t { Bring = 0, Leave = 1 };

// The one open option box (or box about the app), with what the controller keeps while it is open.
struct OpenBox {
  enum class State : std::int8_t {
    None = -1,       // no box is open
    Hotkeys = 0,     // a hotkeys box, no row waits for a key
    Capturing = 1,   // a hotkeys box whose row `capture_row` waits for a key
    Other = 2,       // any other box
  };
  // A row of the hotkeys box: its slot and the shortcut typed for it; none while nothing was typed.
  struct HotkeyRow {
    quelk::HotkeySlot slot = quelk::HotkeySlot::Click;
    std::optional<quelk::Shortcut> pending;
  };
  State state = State::None;
  std::size_t capture_row = 0;
  std::vector<HotkeyRow> rows;
  // What the box's rows show now, so that a refresh only rewrites the rows that changed.
  std::vector<pelorin::HotkeyRow> rows_model;
  // Notices about what happened as the box closes; shown once it has closed.
  std::vector<NoticeKind> pending_notices;
  BoxKind kind = BoxKind::Speed;

  // An open box of `kind` without rows.
  static OpenBox plain(BoxKind kind) {
    OpenBox b;
    b.kind = kind;
    b.state = kind == BoxKind::ClickHotkeys || kind == BoxKind::RecorderHotkeys ? State::Hotkeys : State::Other;
    return b;
  }
  bool is_open() const { return state != State::None; }
  bool is_hotkeys() const { return state == State::Hotkeys || state == State::Capturing; }
};

// What the other-settings box showed when it opened, to tell what the user changed.
struct OtherBoxShown {
  bool starts_with_system = false;
  bool startup_changeable = false;
  bool sharing = false;
};

struct BoxContext;

// The handles that outlive a single reaction: the windows, the box owners and the two timers.
struct AppHandles {
  UiWindows windows;
  std::shared_ptr<NoticeOwners> notice_owners = std::make_shared<NoticeOwners>();
  // The owner windows disabled while a box is open (the main window and the Record & Playback window),
  // and that box.
  struct BoxOwners {
    std::vector<ToolkitWindow*> owners;
    BoxKind kind = BoxKind::Speed;
    std::vector<std::uint64_t> native;  // their native handles, disabled through the window operations
  };
  std::optional<BoxOwners> box_owners;
  // The system's window operations; none leaves the native side of the owners alone.
  std::shared_ptr<quelk::WindowOps> window_ops;
  std::unique_ptr<Timer> countdown_timer;  // repeating, 1 s, while counting down
  std::unique_ptr<Timer> quit_watchdog;    // single-shot, 3 s, armed once when quitting begins
  bool watchdog_armed = false;
  // The guards of the windows, made at start-up; they go with the handles.
  std::vector<std::unique_ptr<quelk::WindowGuard>> guards;
};

// What the application state needs from the rest of the program. Every member has a harmless default.
struct AppServices {
  std::shared_ptr<EngineStarter> engines;
  std::shared_ptr<UsageReporter> usage = std::make_shared<UsageReporter>();
  std::shared_ptr<quelk::Power> power;
  std::shared_ptr<NoticePresenter> notices;
  std::shared_ptr<TrayLink> tray = std::make_shared<TrayLink>();
  // The monotonic clock; none when it gave no reading.
  std::function<MonotonicReading()> clock;
  // One log line (standard error by default).
  std::function<void(std::string_view)> log;
  Translate translate;
  // The rest of closing the Record & Playback side (its hotkeys, its position), owned by the window glue.
  std::function<void()> release_recorder_side;
  // The handle of the thread "updates"; none when it was not started.
  std::shared_ptr<UpdatesThread> updates;
  // How long the UI thread waits for a quick refusal of sleep or hibernate.
  std::chrono::milliseconds power_answer_wait{250};
  // What the option boxes need beyond the state (boxes.hpp); none gives boxes without those services.
  std::shared_ptr<BoxContext> boxes;
  // The stop switch shared with the tray thread, which starts before the App; none: the App's own.
  SharedStopSwitch stop_switch;
};

// The records an App starts with: the settings read at start and where they and the recording are
// kept, the windows of this process and whether the program starts waiting in the tray.
struct AppRecords {
  quelk::Settings settings;
  std::optional<std::filesystem::path> settings_path;   // none: the settings are not saved
  std::optional<std::filesystem::path> recording_path;  // recording.json; none when unknown
  std::vector<std::uint64_t> own_windows;               // native handles the engines never press on
  bool waits_in_tray = false;                           // started at logon with the main window in the tray
};

class App;
// Builds the App over the handles of the run (its windows and the record of the open box's handle
// come from there). The start-up task and the tests build it only through here.
std::unique_ptr<App> make_app(AppRecords records, AppServices services, const AppHandles& handles, EventLoop& loop,
                              std::shared_ptr<AppPoster> poster);

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // ---- state (read by tests and the other reactions) ----
  quelk::Settings settings;
  std::optional<quelk::Recording> recording;
  std::optional<std::filesystem::path> recording_path;  // recording.json; none when unknown
  std::optional<std::filesystem::path> settings_path;   // none: the settings are not saved
  Activity activity;
  RecorderState recorder_state = RecorderState::Idle;
  RunState run_state = RunState::Idle;
  PickState pick_state = PickState::Idle;
  QuitState quit_state = QuitState::Running;
  bool hidden_in_tray = false;
  bool recorder_shown = false;  // the Record & Playback window is open; Play and Record belong to it
  bool recording_read = false;  // recording.json was read in this run (once at most)
  OpenBox box;
  OtherBoxShown other_shown;
  std::optional<RunStamp> run_stamp;
  MonotonicReading last_countdown_stop;  // the Play hotkey ignores presses for two seconds after it
  std::array<bool, 3> hotkey_registered{};
  UpdateState update_state;
  std::vector<std::uint64_t> own_windows;
  std::shared_ptr<NoticeOwners> notice_owners;

  const SharedStopSwitch& stop_switch() const { return stop_switch_; }
  const ReportCallback& report_callback() const { return report_; }
  const StopFlag& current_stop_flag() const { return stop_flag_; }
  bool recorder_running() const { return recorder_ != nullptr; }

  // ---- worker reports ----
  // The UI-thread side of a report: handle it, then mark the stop switch empty for an ended engine.
  void on_report(WorkerReport report);
  void handle_report(WorkerReport report);
  std::optional<std::pair<RunMode, std::optional<Duration>>> take_run_stamp();
  void end_recorder_activity(Minimized minimized);
  void show_recording_summary();

  // ---- click runs, recording and playback ----
  enum class RunCommand : std::uint8_t { Start, Stop, Nothing };
  void start_run(RunCommand command, const quelk::ClickSettings& config,
                 std::optional<TriggerModifiers> trigger);
  StopSwitch::Armed arm_stop_switch(ActivityKind kind);

  // Recording and playback. The callers set the recorder state first; these start or stop the engine,
  // update the windows and the tray, and report a failure through the report callback and a log line.
  // A recording in progress is told to stop (Closed) and replaced by the new one.
  void start_recording();
  // Nothing when no recorder runs.
  void stop_recording(quelk::RecordStop why);
  // Nothing but a stale playing state put back to idle when there is no recording. `by`: the Play
  // hotkey or a button (the Play button, the tray).
  void start_playback(Trigger by);
  void stop_playback();
  // Calls off the countdown before the action after playback.
  void cancel_countdown();
  Minimized minimize_for_activity(bool flag);
  std::string shortcut_text_if_registered(quelk::HotkeySlot slot) const;

  // ---- countdown and the action after playback ----
  void begin_countdown(quelk::PowerAction action);
  void countdown_tick();
  std::optional<quelk::PowerAction> stop_countdown();
  // A sleep or hibernate request refused after the UI thread stopped waiting for it.
  void power_refused_late();

  // A failure the maker is to know of (once per kind a run; nothing without consent).
  void report_error(const quelk::usage::AppError& error, std::optional<quelk::usage::ErrorCause> cause = std::nullopt);

  // ---- notices ----
  // `out_of_tray`: whether a notice of the main window brings it out of the tray where it waits.
  void show_message(NoticeOwner owner, std::string text, OutOfTray out_of_tray);
  void show_plain_notice(NoticeKind kind);
  void show_notice_text(NoticeKind kind, std::string_view arg = {});
  void show_notice(NoticeKind kind, std::string_view first = {}, std::string_view second = {});
  std::string hotkey_label(quelk::HotkeySlot slot) const;
  std::string translate(std::string_view text) const;

  // ---- update state ----
  // A new state from the thread "updates": kept, a new failure reported, then shown in the about box.
  void set_update_state(UpdateState state);
  void show_update_state();
  // The state the updates thread's handle holds, once the event loop runs.
  void show_initial_update_state();
  // "Check now": a check is asked for unless one runs, a download runs or there are no updates.
  void check_now();
  // "Restart now": quits so that the ready update is handed over at exit. Once a run.
  void restart_now();

  // ---- option boxes (boxes.cpp, hotkeys_box.cpp) ----
  bool box_open() const { return box.is_open(); }
  std::optional<BoxKind> open_box_kind() const {
    return box.is_open() ? std::optional<BoxKind>(box.kind) : std::nullopt;
  }
  // Fills the box of `kind`, records it as the open box and places it; false when refused (busy,
  // another box open, a Record & Playback box while that window is hidden). Does not show it.
  bool open_box(BoxKind kind);
  // Shows the box just opened with its owners disabled; false when it could not be shown.
  bool show_box(AppHandles& handles, BoxKind kind);
  // "Ok": checks and takes the values; a refused value keeps the box open with its notice.
  void accept_box(AppHandles& handles);
  // Closes the open box without taking its values.
  void close_box(AppHandles& handles);
  // Hides the open box and drops it (quitting, closing the Record & Playback window).
  void hide_open_box();
  // A notice shown once the open box has closed; nothing without an open box.
  void queue_box_notice(NoticeKind kind);
  // Brings the window and then the open box to the top without activating them. Without a native
  // handle of its own the Record & Playback window raises the main window.
  void raise_main_window();
  void raise_recorder_window();
  // Brings the Record & Playback window and then the open box to the front.
  void raise_recorder();
  // Hides a shown window of the app in place (the pick, the tray), noting where its outer frame
  // stands, and the monitors: an X window manager takes the frame away with the window, and with it
  // what tells the frame's size. A minimised window keeps what was noted as it went (note_own_minimize
  // and note_minimized), with the frame that the system keeps for it while it is minimised where the
  // program did not minimise it; the toolkit hides it in its normal state, so that it is shown again
  // as a normal window at that place.
  void hide_in_place(ToolkitWindow& window);
  // The same with the frame already read (none where the system told none), so that it is asked once.
  void hide_in_place(ToolkitWindow& window, std::optional<quelk::Rect> frame);
  // The program is about to minimise a window of the app (an activity's start): where its outer frame
  // stands and the monitors are noted, as hide_in_place does. Nothing for a window minimised already.
  void note_own_minimize(ToolkitWindow& window);
  // A window of the app was minimised, by the user or by another program: the monitors are noted. Its
  // frame is read before it is restored, as the system keeps it meanwhile; an X window manager may still
  // be moving the frame as it tells of the minimise. The toolkit tells of the program's own minimises
  // too, which keep what note_own_minimize noted.
  void note_minimized(ToolkitWindow& window);
  // Shows a window of the app where it was hidden in place, moved only where the monitors changed
  // meanwhile and it would not lie whole on them (place_shown_again). A window never shown is left to
  // the system's placing.
  void show_hidden_again(ToolkitWindow& window);
  // Brings a window to the front in its normal state (ToolkitWindow::raise), where it was hidden in
  // place or minimised, as show_hidden_again does. A minimised window's frame is read before the
  // restore: the one the system keeps while it is minimised, not one the window manager is moving.
  void raise_shown_again(ToolkitWindow& window);

  // The hotkeys box.
  OpenBox fill_hotkeys_box(std::string title, const std::vector<quelk::HotkeySlot>& slots);
  // True when the new shortcuts are in force and the box may close; false keeps it open.
  bool accept_hotkeys();
  // Puts the stored shortcuts back into service after `refused` was refused, and says so.
  void undo_hotkey_changes(const std::vector<quelk::HotkeySlot>& changed,
                           const std::vector<quelk::HotkeySlot>& set_again, quelk::HotkeySlot refused,
                           const quelk::Shortcut& refused_shortcut, bool conflict);
  void start_key_capture(std::int32_t row);
  void take_captured_key(bool ctrl, bool alt, bool shift, std::string_view key);
  void escape_hotkeys_box(AppHandles& handles);

  // The partner recorded the withdrawal of the Bandwidth Sharing consent: remembered, so that it is not
  // asked for again, unless the user has turned sharing back on meanwhile.
  void consent_withdrawn();

  // ---- quitting ----
  void quit();
  void quit_watchdog_fired();
  void close_recorder();
  bool save_settings();

  // ---- busy indications ----
  void refresh_busy();
  bool recorder_window_shown() const;
  // The Record & Playback window's native handle while it is shown, else 0: a hidden window owns no
  // box or notice and places nothing.
  std::uint64_t recorder_handle() const;

  void write_log_line(std::string_view line) const;
  MonotonicReading clock_reading() const;

  // Teardown that needs the UI thread: the usage event of a run whose end never came, the stop of what
  // still runs. Called by the entry after the event loop, before the state goes.
  void shut_down();

 private:
  friend std::unique_ptr<App> make_app(AppRecords records, AppServices services, const AppHandles& handles,
                                       EventLoop& loop, std::shared_ptr<AppPoster> poster);
  App(AppRecords records, AppServices services, const AppHandles& handles, EventLoop& loop,
      std::shared_ptr<AppPoster> poster);

  void end_check();
  // The steps of handle_report, one per report.
  void end_click_run(const RunEnded& r);
  void show_playback_pass(const PlaybackPass& r);
  void end_playback(const PlaybackEnded& r);
  void end_recording(RecordingEnded& r);
  void recording_failed();
  EndReason reported_reason(EndReason reason) const;
  // The recorder state after a playback ended, and the action after playback that is now due.
  quelk::FinishAction settle_state_after_playback(EndReason reason);
  // Writes a new recording to its file; false when it is not saved (no path, or the write failed).
  bool store_recording(const quelk::Recording& made);
  BoxContext& box_context();
  void place_box(BoxKind kind);
  void place_countdown();
  void accept_other_box();
  void turn_sharing(bool on);
  void sharing_answer_not_saved(const quelk::usage::AnswerNotSaved& error, NoticeKind notice, std::string_view what);
  void run_power_action(quelk::PowerAction action);
  void power_failed();
  // The balloon (when notices are on) and the busy marks of an activity that has just started.
  void announce_start(TrayActivity activity_now, quelk::HotkeySlot slot, std::string_view plain,
                      std::string_view with_key);
  void raise_to_top(WindowBase* window, std::uint64_t handle);
  // A window hidden in place that is to be shown again: given the place place_shown_again finds.
  void place_hidden_window(ToolkitWindow& window);
  // The place place_shown_again finds for a minimised window: from the frame noted as the program
  // minimised it, else from the one read before it is restored.
  std::optional<quelk::Point> place_minimized_window(ToolkitWindow& window);
  // The outer frame of a window of the app as the system tells it now; none where it tells none.
  std::optional<quelk::Rect> system_frame(const ToolkitWindow& window);
  // The outer frame of a window of the app that is on the screen in its normal state; none otherwise.
  std::optional<quelk::Rect> frame_on_screen(const ToolkitWindow& window);
  // A minimised window about to be hidden in place: the frame noted as the program minimised it stands;
  // else the frame that the system keeps for the minimised window is noted, with the monitors noted as
  // it was minimised (the ones now where nothing was noted then).
  void note_minimized_frame(const ToolkitWindow& window);
  // Notes a window's outer frame as it goes out of sight and the monitors now; with no frame, forgets
  // what was noted of the window.
  void note_frame(const ToolkitWindow& window, std::optional<quelk::Rect> frame, bool minimise_untold);
  // What was noted of a window as it went out of sight, taken out of the notes; none where nothing was.
  std::optional<NotedPlace> take_noted_place(const ToolkitWindow& window);

  AppServices services_;
  UiWindows windows_;
  EventLoop& loop_;
  std::shared_ptr<AppPoster> poster_;
  SharedStopSwitch stop_switch_ = std::make_shared<StopSwitch>();
  StopFlag stop_flag_ = make_stop_flag();
  ReportCallback report_;
  std::unique_ptr<RecorderControl> recorder_;
  bool shut_down_ = false;
  // What was noted of the windows hidden in place or minimised, by native handle.
  std::map<std::uint64_t, NotedPlace> noted_places_;
};

}  // namespace pelorin
