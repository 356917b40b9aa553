/*
 * Windows that hold whatever the controller sets and count its calls, so the controller can be
 * driven in tests without a display. FakeToolkitWindow stands in for the native window: show and
 * raise make it visible and not minimised, and native_handle stays zero until the window is shown,
 * raised, visible or marked as made, which is when the when_made callbacks fire. FakeWindowBase
 * gives each concrete fake its own FakeToolkitWindow with a fixed handle. The two macros turn each
 * property into a stored field with overriding accessors that tests read or preset directly.
 * FakeWindows builds one of each fake, and ui() shares those same objects with the code under test
 * through the interface types.
 */
#pragma once
// Windows that only keep their values, for headless tests of the controller.

#include <memory>
#include <string>
#include <vector>

#include "ui_contracts/windows.hpp"

namespace pelorin::testing {

class FakeToolkitWindow final : public ToolkitWindow {
 public:
  // With the default handle of 0, native_handle always returns 0 and the made callbacks never
  // fire.
  explicit FakeToolkitWindow(std::uint64_t handle = 0) : handle_(handle) {}
  quelk::Status<UiError> show() override {
    // Read before show_calls is raised, because native_handle depends on shown_once(); read
    // afterwards it would always be non-zero and tell_made would never fire.
    const bool had = native_handle() != 0;
    ++show_calls;
    tell_made(had);
    // A scripted failure still counts the call and fires the made callbacks, but leaves visible
    // and minimized as they were; since show_calls is now above zero, native_handle already
    // returns the handle.
    if (fail_show) return quelk::err(UiError{"scripted failure"});
    visible = true;
    minimized = false;
    return quelk::ok_unit();
  }
  // As the toolkit's windows do, a minimised window is hidden in its normal state.
  quelk::Status<UiError> hide() override {
    ++hide_calls;
    visible = false;
    minimized = false;
    return quelk::ok_unit();
  }
  bool is_visible() const override { return visible; }
  bool is_minimized() const override { return minimized; }
  void minimize() override {
    // Only a change from not minimised to minimised runs the callbacks, so a second minimize() is
    // counted but stays silent; visibility is not touched.
    const bool was = minimized;
    minimized = true;
    ++minimize_calls;
    if (!was)
      for (const auto& f : minimized_calls) f();
  }
  void raise() override {
    // Same order as show(): the handle is checked before raise_calls makes shown_once() true.
    const bool had = native_handle() != 0;
    ++raise_calls;
    tell_made(had);
    visible = true;
    minimized = false;
  }
  WindowPosition position() const override { return pos; }
  void set_position(WindowPosition p) override {
    pos = p;
    ++set_position_calls;
  }
  double scale_factor() const override { return scale; }
  // Zero until the window has been visible, shown, raised or marked made; for example
  // FakeAppWindow reports 0 before its first show and 0x100 after it, and still 0x100 after a
  // later hide.
  std::uint64_t native_handle() const override { return visible || shown_once() || made ? handle_ : 0; }
  void set_enabled(bool e) override { enabled = e; }
  bool is_enabled() const override { return enabled; }
  std::int32_t width() const override { return size_width; }
  std::int32_t height() const override { return size_height; }
  void set_size(std::int32_t w, std::int32_t h) override {
    size_width = w;
    size_height = h;
  }
  // Only stored: the fake never calls it, so a test invokes close_handler itself to simulate the
  // user closing the window.
  void on_close_requested(std::function<CloseAnswer()> h) override { close_handler = std::move(h); }
  // Called when the first show or raise gives a window that had no native window one.
  void when_made(std::function<void()> made_now) override { made_calls.push_back(std::move(made_now)); }
  // Called when minimize() minimises the window, as the user's minimise would.
  void when_minimized(std::function<void()> minimized_now) override {
    minimized_calls.push_back(std::move(minimized_now));
  }

  // A failed show() counts too, since show_calls is raised before the scripted failure.
  bool shown_once() const { return show_calls > 0 || raise_calls > 0; }

  bool visible = false;
  bool made = false;  // the toolkit made its native window before it was shown
  bool minimized = false;
  bool enabled = true;
  // Stays set until the test clears it, so every show() fails in the meantime.
  bool fail_show = false;
  double scale = 1.0;  // the device pixel ratio it draws at
  WindowPosition pos;
  std::int32_t size_width = 400, size_height = 300;
  int show_calls = 0, hide_calls = 0, minimize_calls = 0, raise_calls = 0, set_position_calls = 0;
  std::function<CloseAnswer()> close_handler;
  std::vector<std::function<void()>> made_calls;
  std::vector<std::function<void()>> minimized_calls;

 private:
  // Fires every made callback, in the order they were added, only when the handle was zero before
  // the call and the fake has a non-zero handle; setting made beforehand makes had true and so
  // keeps them silent.
  void tell_made(bool had) {
    if (!had && handle_ != 0)
      for (const auto& f : made_calls) f();
  }
  std::uint64_t handle_;
};

// Declares a value-initialised field name_ plus a getter and setter that override the interface,
// so the controller's writes can be read back and tests can preset values.
#define PELORIN_FAKE_PROP(T, name)                 \
  T name##_{};                                     \
  T name() const override { return name##_; }      \
  void set_##name(T v) override { name##_ = std::move(v); }
// Setter-only variant for values the controller only writes; tests check the stored name_ field.
#define PELORIN_FAKE_SET(T, name) \
  T name##_{};                    \
  void set_##name(T v) override { name##_ = std::move(v); }

// Each fake owns its toolkit window by value, so the reference window() returns lives as long as
// the fake.
template <class Base>
class FakeWindowBase : public Base {
 public:
  explicit FakeWindowBase(std::uint64_t handle) : win(handle) {}
  ToolkitWindow& window() override { return win; }
  void set_app_name(std::string n) override { app_name = std::move(n); }
  std::int32_t refresh_count() const override { return refresh; }
  void set_refresh_count(std::int32_t c) override { refresh = c; }
  FakeToolkitWindow win;
  std::string app_name;
  std::int32_t refresh = 0;
};

// Fixed strings, and translate returns its input unchanged, so tests can compare shown text with
// the text the controller passed in; pick_position keeps its {x} and {y} placeholders unfilled.
class FakeSharedTexts final : public SharedTexts {
 public:
  std::string open_app() const override { return "Open Pelorin"; }
  std::string about_title() const override { return "About Pelorin"; }
  std::string quit() const override { return "Quit"; }
  std::string hotkey_setting() const override { return "Hotkey setting"; }
  std::string hotkeys_setting() const override { return "Hotkeys setting"; }
  std::string random_offset_help() const override { return "random offset help"; }
  std::string pick_hint() const override { return "Click where the clicks should go · Esc to cancel"; }
  std::string pick_position() const override { return "X {x} · Y {y}"; }
  std::string translate(std::string_view text) const override { return std::string(text); }
};

class FakeAppWindow final : public FakeWindowBase<AppWindow> {
 public:
  // Each fake in this header passes its own non-zero handle, so a test can tell which window a
  // handle came from.
  FakeAppWindow() : FakeWindowBase(0x100) {}
  void set_callbacks(AppWindowCallbacks c) override { callbacks = std::move(c); }
  const SharedTexts& strings() const override { return texts; }
  PELORIN_FAKE_PROP(std::string, interval_hours)
  PELORIN_FAKE_PROP(std::string, interval_minutes)
  PELORIN_FAKE_PROP(std::string, interval_seconds)
  PELORIN_FAKE_PROP(std::string, interval_millis)
  PELORIN_FAKE_PROP(std::string, variation)
  PELORIN_FAKE_PROP(std::string, count)
  PELORIN_FAKE_PROP(std::string, spot_x)
  PELORIN_FAKE_PROP(std::string, spot_y)
  PELORIN_FAKE_PROP(bool, vary)
  PELORIN_FAKE_PROP(bool, counted)
  PELORIN_FAKE_PROP(bool, use_spot)
  PELORIN_FAKE_PROP(std::int32_t, button)
  PELORIN_FAKE_PROP(std::int32_t, kind)
  PELORIN_FAKE_SET(std::string, shortcut_text)
  PELORIN_FAKE_PROP(bool, clicking)
  PELORIN_FAKE_PROP(bool, recorder_busy)
  PELORIN_FAKE_SET(std::string, version_text)
  AppWindowCallbacks callbacks;
  // strings() returns a reference to this member.
  FakeSharedTexts texts;
};

class FakeAboutBox final : public FakeWindowBase<AboutBox> {
 public:
  FakeAboutBox() : FakeWindowBase(0x10a) {}
  void set_callbacks(AboutBoxCallbacks c) override { callbacks = std::move(c); }
  PELORIN_FAKE_SET(UpdateStateShown, update_state)
  PELORIN_FAKE_SET(std::string, update_version)
  PELORIN_FAKE_SET(bool, busy)
  PELORIN_FAKE_SET(std::string, version_text)
  PELORIN_FAKE_SET(std::string, publisher)
  PELORIN_FAKE_SET(bool, test_build)
  AboutBoxCallbacks callbacks;
};

class FakeRecorderWindow final : public FakeWindowBase<RecorderWindow> {
 public:
  FakeRecorderWindow() : FakeWindowBase(0x101) {}
  void set_callbacks(RecorderWindowCallbacks c) override { callbacks = std::move(c); }
  PELORIN_FAKE_PROP(RecorderStatus, status)
  PELORIN_FAKE_SET(bool, has_recording)
  PELORIN_FAKE_SET(std::int32_t, click_count)
  PELORIN_FAKE_SET(std::int32_t, duration)
  PELORIN_FAKE_SET(std::int32_t, pass)
  PELORIN_FAKE_SET(std::int32_t, passes)
  PELORIN_FAKE_SET(std::string, play_shortcut_text)
  PELORIN_FAKE_SET(std::string, record_shortcut_text)
  PELORIN_FAKE_SET(bool, busy)
  PELORIN_FAKE_SET(bool, counting_down)
  PELORIN_FAKE_SET(bool, help_available)
  std::int32_t window_width() const override { return 340; }
  // Fixed sizes, independent of whatever set_size stores in the toolkit window.
  std::int32_t window_height() const override { return 150; }
  RecorderWindowCallbacks callbacks;
};

template <class Base>
class FakeBox : public FakeWindowBase<Base> {
 public:
  // Adds storage for the box callbacks shared by the settings boxes.
  explicit FakeBox(std::uint64_t h) : FakeWindowBase<Base>(h) {}
  void set_box_callbacks(BoxCallbacks c) override { box_callbacks = std::move(c); }
  BoxCallbacks box_callbacks;
};

class FakeSpeedBox final : public FakeBox<SpeedBox> {
 public:
  FakeSpeedBox() : FakeBox(0x102) {}
  PELORIN_FAKE_PROP(std::int32_t, speed)
};

class FakeRepeatBox final : public FakeBox<RepeatBox> {
 public:
  FakeRepeatBox() : FakeBox(0x103) {}
  PELORIN_FAKE_PROP(bool, counted)
  PELORIN_FAKE_PROP(std::string, count)
  PELORIN_FAKE_PROP(bool, gap_on)
  PELORIN_FAKE_PROP(std::string, gap_hours)
  PELORIN_FAKE_PROP(std::string, gap_minutes)
  PELORIN_FAKE_PROP(std::string, gap_seconds)
};

class FakeRecordingBox final : public FakeBox<RecordingBox> {
 public:
  FakeRecordingBox() : FakeBox(0x104) {}
  PELORIN_FAKE_PROP(bool, clicks)
  PELORIN_FAKE_PROP(bool, moves)
  PELORIN_FAKE_PROP(bool, delays)
};

class FakeHotkeysBox final : public FakeBox<HotkeysBox> {
 public:
  FakeHotkeysBox() : FakeBox(0x105) {}
  void set_callbacks(HotkeysBoxCallbacks c) override { callbacks = std::move(c); }
  PELORIN_FAKE_SET(std::string, title)
  PELORIN_FAKE_SET(std::vector<HotkeyRow>, rows)
  void set_row(std::size_t i, HotkeyRow r) override {
    // An index past the current rows is ignored, so a test must set the rows with set_rows before
    // changing one.
    if (i < rows_.size()) rows_[i] = std::move(r);
  }
  PELORIN_FAKE_SET(std::int32_t, capture_row)
  HotkeysBoxCallbacks callbacks;
};

class FakeViewBox final : public FakeBox<ViewBox> {
 public:
  FakeViewBox() : FakeBox(0x106) {}
  PELORIN_FAKE_PROP(bool, minimize_playing)
  PELORIN_FAKE_PROP(bool, minimize_recording)
};

class FakeOtherBox final : public FakeBox<OtherBox> {
 public:
  FakeOtherBox() : FakeBox(0x107) {}
  // Only stored; a test calls more_info to simulate the click.
  void set_more_info_clicked(Callback c) override { more_info = std::move(c); }
  PELORIN_FAKE_PROP(std::int32_t, on_finish)
  PELORIN_FAKE_PROP(bool, notify)
  PELORIN_FAKE_PROP(bool, usage_data)
  PELORIN_FAKE_PROP(bool, start_with_windows)
  PELORIN_FAKE_PROP(bool, sharing)
  PELORIN_FAKE_SET(bool, can_change_startup)
  PELORIN_FAKE_SET(bool, more_info_enabled)
  Callback more_info;
};

class FakeCountdownBox final : public FakeWindowBase<CountdownBox> {
 public:
  FakeCountdownBox() : FakeWindowBase(0x108) {}
  void set_cancel_clicked(Callback c) override { cancel = std::move(c); }
  PELORIN_FAKE_SET(std::int32_t, action)
  PELORIN_FAKE_SET(std::int32_t, seconds_left)
  Callback cancel;
};

#undef PELORIN_FAKE_PROP
#undef PELORIN_FAKE_SET

// The ten fakes, reachable by their concrete types.
struct FakeWindows {
  std::shared_ptr<FakeAppWindow> main = std::make_shared<FakeAppWindow>();
  std::shared_ptr<FakeRecorderWindow> recorder = std::make_shared<FakeRecorderWindow>();
  std::shared_ptr<FakeSpeedBox> speed = std::make_shared<FakeSpeedBox>();
  std::shared_ptr<FakeRepeatBox> repeat = std::make_shared<FakeRepeatBox>();
  std::shared_ptr<FakeRecordingBox> recording = std::make_shared<FakeRecordingBox>();
  std::shared_ptr<FakeHotkeysBox> hotkeys = std::make_shared<FakeHotkeysBox>();
  std::shared_ptr<FakeViewBox> view = std::make_shared<FakeViewBox>();
  std::shared_ptr<FakeOtherBox> other = std::make_shared<FakeOtherBox>();
  std::shared_ptr<FakeCountdownBox> countdown = std::make_shared<FakeCountdownBox>();
  std::shared_ptr<FakeAboutBox> about = std::make_shared<FakeAboutBox>();

  // The shared pointers are copied, so UiWindows and this struct point at the same objects and
  // changes made through one are visible through the other.
  UiWindows ui() const {
    return UiWindows{main, recorder, speed, repeat, recording, hotkeys, view, other, countdown, about};
  }
};

}  // namespace pelorin::testing
