#pragma once
// The ten windows as the controller sees them: the properties it writes and reads, the callbacks it
// installs and each window's toolkit window. Properties that only the window's own bindings use stay in
// the window. UI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui_contracts/toolkit_window.hpp"

namespace pelorin {

using Callback = std::function<void()>;

// The option box (or box about the app) that is open. The Record & Playback window's menus choose the
// kinds Speed to About by these names (registered for QML as `BoxKind`).
enum class BoxKind : std::uint8_t {
  ClickHotkeys = 0,
  Speed = 1,
  Repeat = 2,
  Recording = 3,
  RecorderHotkeys = 4,
  View = 5,
  Other = 6,
  About = 7,          // from the Record & Playback window
  AboutFromMain = 8,  // from the tray or the main window
};

// Whether a box belongs to the Record & Playback window (Speed to About) rather than the main window.
constexpr bool box_of_recorder(BoxKind kind) { return kind >= BoxKind::Speed && kind <= BoxKind::About; }

// The help pages on the maker's website (registered for QML as `HelpPage`). The Record & Playback
// window's Help menu chooses the first four; its help button opens More, the other-settings box's link
// BandwidthSharing.
enum class HelpPage : std::int32_t {
  CannotRecordOrPlay = 0,
  GettingStarted = 1,
  RepeatPlayback = 2,
  Help = 3,  // also the test whether links can be made at all
  More = 4,
  BandwidthSharing = 5,
};

// What the box about the app says about updates (registered for QML as `UpdateStateShown`).
enum class UpdateStateShown : std::int32_t {
  None = 0,
  NotInstalled = 1,  // not installed with the setup file: no updates
  Checking = 2,
  UpToDate = 3,
  Downloading = 4,  // `update_version`
  Ready = 5,        // `update_version`
  Failed = 6,
};

// Every window takes the product name and is re-evaluated when the controller bumps its counter.
class WindowBase {
 public:
  virtual ~WindowBase() = default;
  virtual ToolkitWindow& window() = 0;
  virtual void set_app_name(std::string name) = 0;
  virtual std::int32_t refresh_count() const = 0;
  virtual void set_refresh_count(std::int32_t count) = 0;
  void refresh() { set_refresh_count(refresh_count() + 1); }
};

// The shared texts of the main window's globals, translated with the context "Strings".
class SharedTexts {
 public:
  virtual ~SharedTexts() = default;
  virtual std::string open_app() const = 0;            // "Open Pelorin"
  virtual std::string about_title() const = 0;         // "About Pelorin"
  virtual std::string quit() const = 0;                // "Quit"
  virtual std::string hotkey_setting() const = 0;      // "Hotkey setting"
  virtual std::string hotkeys_setting() const = 0;     // "Hotkeys setting"
  virtual std::string random_offset_help() const = 0;  // the explanation of the random offset
  virtual std::string pick_hint() const = 0;           // "Click where the clicks should go · Esc to cancel"
  virtual std::string pick_position() const = 0;       // "X {x} · Y {y}" with the markers kept
  // Any other text of the context "Strings" (balloons, notices, "None").
  virtual std::string translate(std::string_view text) const = 0;
};

struct AppWindowCallbacks {
  Callback start_clicked, stop_clicked, settings_edited, pick_location_clicked,
      random_offset_help_clicked, hotkey_setting_clicked, record_playback_clicked;
};

class AppWindow : public WindowBase {
 public:
  virtual void set_callbacks(AppWindowCallbacks callbacks) = 0;
  virtual const SharedTexts& strings() const = 0;

  // The click fields, as texts.
  virtual std::string interval_hours() const = 0;
  virtual std::string interval_minutes() const = 0;
  virtual std::string interval_seconds() const = 0;
  virtual std::string interval_millis() const = 0;
  virtual std::string variation() const = 0;
  virtual std::string count() const = 0;
  virtual std::string spot_x() const = 0;
  virtual std::string spot_y() const = 0;
  virtual void set_interval_hours(std::string v) = 0;
  virtual void set_interval_minutes(std::string v) = 0;
  virtual void set_interval_seconds(std::string v) = 0;
  virtual void set_interval_millis(std::string v) = 0;
  virtual void set_variation(std::string v) = 0;
  virtual void set_count(std::string v) = 0;
  virtual void set_spot_x(std::string v) = 0;
  virtual void set_spot_y(std::string v) = 0;

  virtual bool vary() const = 0;
  virtual bool counted() const = 0;   // true: "Repeat count"
  virtual bool use_spot() const = 0;  // true: "Picked location"
  virtual void set_vary(bool v) = 0;
  virtual void set_counted(bool v) = 0;
  virtual void set_use_spot(bool v) = 0;
  virtual std::int32_t button() const = 0;  // 0 left, 1 right, 2 middle; else no choice
  virtual std::int32_t kind() const = 0;    // 0 single, 1 double; else no choice
  virtual void set_button(std::int32_t v) = 0;
  virtual void set_kind(std::int32_t v) = 0;

  virtual void set_shortcut_text(std::string text) = 0;  // empty while the click hotkey is not registered
  virtual bool clicking() const = 0;
  virtual void set_clicking(bool v) = 0;
  virtual bool recorder_busy() const = 0;
  virtual void set_recorder_busy(bool v) = 0;
  virtual void set_version_text(std::string version) = 0;
};

struct AboutBoxCallbacks {
  Callback check_now_clicked, restart_now_clicked, close_clicked;
};

class AboutBox : public WindowBase {
 public:
  virtual void set_callbacks(AboutBoxCallbacks callbacks) = 0;
  virtual void set_update_state(UpdateStateShown state) = 0;
  virtual void set_update_version(std::string version) = 0;
  virtual void set_busy(bool busy) = 0;
  virtual void set_version_text(std::string version) = 0;
  virtual void set_publisher(std::string publisher) = 0;
  virtual void set_test_build(bool test_build) = 0;
};

struct RecorderWindowCallbacks {
  Callback play_clicked, record_clicked, help_clicked, check_updates_chosen;
  std::function<void(BoxKind)> box_chosen;    // Speed to About
  std::function<void(HelpPage)> help_chosen;  // CannotRecordOrPlay to Help
};

// What the Record & Playback window's status line and transport buttons show (registered for QML as
// `RecorderStatus`).
enum class RecorderStatus : std::int32_t {
  NothingRecorded = 0,  // no recording, nothing runs
  Recorded = 1,         // a recording exists, nothing runs
  NoClickKept = 2,      // no click was recorded, the earlier recording stays
  NoClick = 3,          // no click was recorded and there is no recording
  Recording = 4,
  Playing = 5,
};

class RecorderWindow : public WindowBase {
 public:
  virtual void set_callbacks(RecorderWindowCallbacks callbacks) = 0;
  virtual RecorderStatus status() const = 0;
  virtual void set_status(RecorderStatus status) = 0;
  virtual void set_has_recording(bool v) = 0;
  virtual void set_click_count(std::int32_t v) = 0;
  virtual void set_duration(std::int32_t seconds) = 0;
  virtual void set_pass(std::int32_t v) = 0;
  virtual void set_passes(std::int32_t v) = 0;  // 0: until stopped
  virtual void set_play_shortcut_text(std::string text) = 0;
  virtual void set_record_shortcut_text(std::string text) = 0;
  virtual void set_busy(bool v) = 0;
  virtual void set_counting_down(bool v) = 0;
  virtual void set_help_available(bool v) = 0;  // the help pages' addresses can be made
  // The window's fixed size in logical pixels, which it computes from its content.
  virtual std::int32_t window_width() const = 0;
  virtual std::int32_t window_height() const = 0;
};

// Ok, Cancel (and Esc) of every option box.
struct BoxCallbacks {
  Callback ok_clicked, cancel_clicked;
};

class OptionBox : public WindowBase {
 public:
  virtual void set_box_callbacks(BoxCallbacks callbacks) = 0;
};

class SpeedBox : public OptionBox {
 public:
  virtual std::int32_t speed() const = 0;  // 0 to 6 in the order of Speed
  virtual void set_speed(std::int32_t v) = 0;
};

class RepeatBox : public OptionBox {
 public:
  virtual bool counted() const = 0;
  virtual std::string count() const = 0;
  virtual bool gap_on() const = 0;
  virtual std::string gap_hours() const = 0;
  virtual std::string gap_minutes() const = 0;
  virtual std::string gap_seconds() const = 0;
  virtual void set_counted(bool v) = 0;
  virtual void set_count(std::string v) = 0;
  virtual void set_gap_on(bool v) = 0;
  virtual void set_gap_hours(std::string v) = 0;
  virtual void set_gap_minutes(std::string v) = 0;
  virtual void set_gap_seconds(std::string v) = 0;
};

class RecordingBox : public OptionBox {
 public:
  virtual bool clicks() const = 0;
  virtual bool moves() const = 0;
  virtual bool delays() const = 0;
  virtual void set_clicks(bool v) = 0;
  virtual void set_moves(bool v) = 0;
  virtual void set_delays(bool v) = 0;
};

struct HotkeyRow {
  std::string label;
  std::string shortcut;
  friend bool operator==(const HotkeyRow&, const HotkeyRow&) = default;
};

struct HotkeysBoxCallbacks {
  std::function<void(std::int32_t)> row_clicked;
  std::function<void(bool ctrl, bool alt, bool shift, std::string key)> key_captured;
  Callback capture_escape;
};

class HotkeysBox : public OptionBox {
 public:
  virtual void set_callbacks(HotkeysBoxCallbacks callbacks) = 0;
  virtual void set_title(std::string title) = 0;
  virtual void set_rows(std::vector<HotkeyRow> rows) = 0;
  virtual void set_row(std::size_t index, HotkeyRow row) = 0;
  virtual void set_capture_row(std::int32_t row) = 0;  // -1 when none
};

class ViewBox : public OptionBox {
 public:
  virtual bool minimize_playing() const = 0;
  virtual bool minimize_recording() const = 0;
  virtual void set_minimize_playing(bool v) = 0;
  virtual void set_minimize_recording(bool v) = 0;
};

class OtherBox : public OptionBox {
 public:
  virtual void set_more_info_clicked(Callback callback) = 0;
  virtual std::int32_t on_finish() const = 0;  // 0 to 6 in the order of FinishAction
  virtual bool notify() const = 0;
  virtual bool usage_data() const = 0;
  virtual bool start_with_windows() const = 0;
  virtual bool sharing() const = 0;
  virtual void set_on_finish(std::int32_t v) = 0;
  virtual void set_notify(bool v) = 0;
  virtual void set_usage_data(bool v) = 0;
  virtual void set_start_with_windows(bool v) = 0;
  virtual void set_sharing(bool v) = 0;
  virtual void set_can_change_startup(bool v) = 0;
  virtual void set_more_info_enabled(bool v) = 0;
};

class CountdownBox : public WindowBase {
 public:
  virtual void set_cancel_clicked(Callback callback) = 0;
  virtual void set_action(std::int32_t power_action) = 0;  // PowerAction code 0 to 4
  virtual void set_seconds_left(std::int32_t seconds) = 0;
};

// The ten windows in their fixed order (also the order of building). Each is shared: the window goes
// when its last holder lets go.
struct UiWindows {
  std::shared_ptr<AppWindow> main;
  std::shared_ptr<RecorderWindow> recorder;
  std::shared_ptr<SpeedBox> speed;
  std::shared_ptr<RepeatBox> repeat;
  std::shared_ptr<RecordingBox> recording;
  std::shared_ptr<HotkeysBox> hotkeys;
  std::shared_ptr<ViewBox> view;
  std::shared_ptr<OtherBox> other;
  std::shared_ptr<CountdownBox> countdown;
  std::shared_ptr<AboutBox> about;

  // The windows in the fixed order, for what is done to every one of them.
  std::array<WindowBase*, 10> all() const {
    return {main.get(), recorder.get(), speed.get(),  repeat.get(),    recording.get(),
            hotkeys.get(), view.get(),   other.get(), countdown.get(), about.get()};
  }
};

}  // namespace pelorin
