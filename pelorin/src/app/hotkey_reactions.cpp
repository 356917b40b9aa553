/*
 * Turns hotkey presses and the main window's fields into actions on the application state. Presses
 * arrive on the hotkey thread in make_on_press, which stops a running click run or playback at
 * once and then posts the matching UI-thread reaction. press_hotkey and hotkey_action choose what
 * a press does from `run_state`, `recorder_state`, `pick_state` and whether a box is open.
 * check_click_fields turns the field texts into checked click settings. The last group registers
 * shortcuts, keeps their labels in step, and ends and applies edits in the hotkeys box.
 */
#include "app/hotkey_reactions.hpp"

#include <cctype>
#include <charconv>
#include <limits>
#include <utility>

namespace pelorin {
namespace {

using quelk::HotkeySlot;

// Trims with std::isspace, so tabs and newlines go as well as spaces.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// A decimal number of at most 32 bits with an optional leading "+".
std::optional<std::uint32_t> read_u32(std::string_view s) {
  // Only a sign is skipped, so "+" alone is refused. Checking for digits first refuses "-", inner
  // spaces and hex. from_chars then refuses values over 4294967295.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Accumulates in 64 bits and stops once past 2147483648, so a long digit string cannot overflow.
// That bound lets "-2147483648" through. "+2147483648" is refused by the final range check.
std::optional<std::int32_t> read_i32(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    v = v * 10 + (c - '0');
    if (v > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// A missing value is never in range.
bool in_range(std::optional<std::uint32_t> v, std::uint32_t lo, std::uint32_t hi) { return v && *v >= lo && *v <= hi; }

// Recording or playback may start only with no pick, no click run, no open box and the Record &
// Playback window shown.
bool app_can_start(const App& app) {
  return app.pick_state == PickState::Idle && app.run_state == RunState::Idle && !app.box_open() &&
         app.recorder_window_shown();
}

bool recorder_shown(const HotkeyContext& context) {
  return context.windows.recorder && context.windows.recorder->window().is_visible();
}

}  // namespace

// A blank or all-space field reads as 0; "  12 " gives 12, "1.5" gives none.
std::optional<std::uint32_t> read_number_field(std::string_view text) {
  const std::string_view t = trim(text);
  if (t.empty()) return 0;
  return read_u32(t);
}

// Only one trailing space or newline, then one carriage return, is dropped, and nothing at the
// front. "5\r\n" gives 5, "5  " and " 5" give none.
std::optional<std::uint32_t> read_count_field(std::string_view text) {
  if (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  return read_u32(text);
}

ClickFields read_click_fields(const AppWindow& w) {
  ClickFields f;
  f.hours = w.interval_hours();
  f.minutes = w.interval_minutes();
  f.seconds = w.interval_seconds();
  f.millis = w.interval_millis();
  f.variation = w.variation();
  f.count = w.count();
  f.spot_x = w.spot_x();
  f.spot_y = w.spot_y();
  f.vary = w.vary();
  f.counted = w.counted();
  f.use_spot = w.use_spot();
  f.button = w.button();
  f.kind = w.kind();
  return f;
}

// Starts from the last settings, so an option that is off keeps its last good value when its field
// is invalid. The interval is always checked: 0, 0, 1, 500 gives 1500 ms. Variation, count and
// spot fail only when their option is on, and are taken only when valid.
quelk::Result<quelk::ClickSettings, ClickFieldError> check_click_fields(const ClickFields& f,
                                                                       const quelk::ClickSettings& last) {
  quelk::ClickSettings out = last;
  std::uint32_t parts[4] = {};
  const std::string* texts[4] = {&f.hours, &f.minutes, &f.seconds, &f.millis};
  for (int i = 0; i < 4; ++i) {
    const auto v = read_number_field(*texts[i]);
    if (!v) return quelk::err(ClickFieldError::IntervalNotWhole);
    parts[i] = *v;
  }
  // Summed in 64 bits so four 32-bit parts cannot overflow before the limit check.
  const std::uint64_t total = std::uint64_t{parts[0]} * 3'600'000 + std::uint64_t{parts[1]} * 60'000 +
                              std::uint64_t{parts[2]} * 1'000 + parts[3];
  if (total == 0) return quelk::err(ClickFieldError::IntervalZero);
  if (total > quelk::kMaxIntervalMs) return quelk::err(ClickFieldError::IntervalTooLong);
  out.interval = quelk::Interval{parts[0], parts[1], parts[2], parts[3]};

  const auto variation = read_u32(trim(f.variation));
  const bool variation_ok = in_range(variation, quelk::kMinVariationMs, quelk::kMaxVariationMs);
  if (f.vary && !variation_ok) return quelk::err(ClickFieldError::BadOffset);
  if (variation_ok) out.variation = *variation;

  const auto count = read_count_field(f.count);
  const bool count_ok = in_range(count, quelk::kMinCount, quelk::kMaxCount);
  if (f.counted && !count_ok) return quelk::err(ClickFieldError::BadCount);
  if (count_ok) out.count = *count;

  const auto x = read_i32(trim(f.spot_x));
  const auto y = read_i32(trim(f.spot_y));
  if (f.use_spot && (!x || !y)) return quelk::err(ClickFieldError::BadSpot);
  if (x) out.spot.x = *x;
  if (y) out.spot.y = *y;

  // A button outside 0–2 or a kind outside 0–1 keeps the last value.
  if (f.button >= 0 && f.button <= 2) out.button = static_cast<quelk::MouseButton>(f.button);
  if (f.kind == 0 || f.kind == 1) out.kind = static_cast<quelk::ClickKind>(f.kind);
  out.vary = f.vary;
  out.counted = f.counted;
  out.use_spot = f.use_spot;
  return out;
}

// The returned closure runs on the hotkey thread. When it stopped something, the posted reaction
// only brings the state in line with that stop. Otherwise the press is handled in full on the UI
// thread. Without a poster only the stop happens.
quelk::HotkeyService::OnPress make_on_press(SharedStopSwitch stop_switch, std::shared_ptr<AppPoster> poster,
                                            std::shared_ptr<HotkeyContext> context) {
  return [stop_switch = std::move(stop_switch), poster = std::move(poster),
          context = std::move(context)](HotkeySlot slot) {
    bool stopped = false;
    // The stop happens here, on the hotkey thread, so that it takes effect even while the UI thread
    // is busy or inside a menu.
    if (slot == HotkeySlot::Click) stopped = stop_switch->stop_if(ActivityKind::ClickRun);
    if (slot == HotkeySlot::Play) stopped = stop_switch->stop_if(ActivityKind::Playback);
    if (!poster) return;
    if (stopped)
      poster->post([context, slot](App& app, AppHandles&) { hotkey_action(app, *context, slot); });
    else
      poster->post([context, slot](App& app, AppHandles&) { press_hotkey(app, *context, slot); });
  };
}

// The fields are read and stored only while idle. A refusal shows a notice whose kind is the
// error's value plus one, so the two enums must keep matching orders. A press while a stop is
// pending does nothing. Without an `on_screen` check the spot is not tested.
RunDecision decide_click_run(App& app, const HotkeyContext& context) {
  RunDecision d;
  if (app.run_state == RunState::Idle) {
    if (!context.windows.main) return d;
    auto checked = check_click_fields(read_click_fields(*context.windows.main), app.settings.click);
    if (!checked) {
      app.show_plain_notice(static_cast<NoticeKind>(static_cast<std::uint8_t>(checked.error()) + 1));
      d.refusal = RunRefusal::FieldsRefused;
      return d;
    }
    app.settings.click = checked.value();
  }
  switch (app.run_state) {
    case RunState::StopRequested: return d;
    case RunState::Running:
      app.run_state = RunState::StopRequested;
      d.command = App::RunCommand::Stop;
      return d;
    case RunState::Idle: break;
  }
  const quelk::ClickSettings& c = app.settings.click;
  if (!app.hotkey_registered[static_cast<std::size_t>(HotkeySlot::Click)]) {
    d.refusal = RunRefusal::NotRegistered;
    return d;
  }
  if (c.use_spot && context.on_screen && !context.on_screen(quelk::Point{c.spot.x, c.spot.y})) {
    d.refusal = RunRefusal::OffScreen;
    return d;
  }
  app.run_state = RunState::Running;
  d.command = App::RunCommand::Start;
  return d;
}

// FieldsRefused returns silently because decide_click_run already showed its notice.
void start_or_stop(App& app, const RunDecision& decision, std::optional<TriggerModifiers> trigger) {
  switch (decision.refusal) {
    case RunRefusal::FieldsRefused: return;
    case RunRefusal::OffScreen: app.show_plain_notice(NoticeKind::SpotOffScreen); return;
    case RunRefusal::NotRegistered:
      app.show_message(NoticeOwner::Main, notice_text(NoticeKind::HotkeyTaken,
                                                      [&app](std::string_view t) { return app.translate(t); },
                                                      app.settings.shortcut.text()),
                       OutOfTray::Bring);
      return;
    case RunRefusal::None: break;
  }
  app.start_run(decision.command, app.settings.click, trigger);
}

// Inside a modal loop only the stop-like reactions of hotkey_action run. Outside it, a Click press
// that would start a run is ignored while the recorder is busy, a spot is being picked or a box is
// open. A running run can always be stopped.
void press_hotkey(App& app, const HotkeyContext& context, HotkeySlot slot) {
  if (app.quit_state != QuitState::Running) return;
  if (context.in_modal_loop && context.in_modal_loop()) {
    hotkey_action(app, context, slot);
    return;
  }
  switch (slot) {
    case HotkeySlot::Play: play_hotkey_action(app, context, false); return;
    case HotkeySlot::Record:
      if (recorder_shown(context)) toggle_recording(app, false);
      return;
    case HotkeySlot::Click: break;
  }
  const bool run_active = app.run_state != RunState::Idle;
  if (!run_active && (app.recorder_state != RecorderState::Idle || app.pick_state == PickState::Picking ||
                      app.box_open()))
    return;
  const quelk::Shortcut& sc = app.settings.shortcut;
  start_or_stop(app, decide_click_run(app, context), TriggerModifiers{sc.ctrl, sc.alt, sc.shift});
}

// Only stops and finishes: Click stops a running run, Play acts only when the recorder is not idle
// (stopping playback or a countdown), and Record only finishes a recording.
void hotkey_action(App& app, const HotkeyContext& context, HotkeySlot slot) {
  if (app.quit_state != QuitState::Running) return;
  switch (slot) {
    case HotkeySlot::Click:
      if (app.run_state == RunState::Running) {
        app.run_state = RunState::StopRequested;
        app.start_run(App::RunCommand::Stop, app.settings.click, std::nullopt);
      }
      return;
    case HotkeySlot::Play:
      if (app.recorder_state != RecorderState::Idle) play_hotkey_action(app, context, false);
      return;
    case HotkeySlot::Record:
      if (recorder_shown(context) && app.recorder_state == RecorderState::Recording) toggle_recording(app, false);
      return;
  }
}

// After a countdown stop, play presses within 2 s do nothing. For example, with a stop at 100 s, a
// press at 101.5 s is ignored and one at 102 s clears the hold. A clock that went backwards
// restarts the hold; no reading refuses the press.
void play_hotkey_action(App& app, const HotkeyContext& context, bool by_button) {
  if (app.recorder_state == RecorderState::Idle && app.last_countdown_stop) {
    const MonotonicReading now = app.clock_reading();
    if (!now) return;
    if (*now < *app.last_countdown_stop) {
      app.last_countdown_stop = now;
      return;
    }
    if (*now - *app.last_countdown_stop < std::chrono::seconds(2)) return;
    app.last_countdown_stop.reset();
  }
  // A countdown can be called off even with the Record & Playback window hidden; anything else
  // needs it shown.
  if (!recorder_shown(context) && app.recorder_state != RecorderState::CountingDown) return;
  start_playback_checked(app, context, by_button);
}

// Playing is set before start_playback, which puts it back to Idle if the recording is missing.
// Every step other than a move must lie on screen before playback starts.
void start_playback_checked(App& app, const HotkeyContext& context, bool by_button) {
  switch (app.recorder_state) {
    case RecorderState::Idle: break;
    case RecorderState::Playing:
      app.recorder_state = RecorderState::StoppingPlayback;
      app.stop_playback();
      return;
    case RecorderState::CountingDown: app.cancel_countdown(); return;
    case RecorderState::Recording:
    case RecorderState::StoppingPlayback: return;
  }
  if (!app_can_start(app)) return;
  if (!app.recording) {
    app.show_notice_text(NoticeKind::NothingRecorded);
    return;
  }
  if (context.on_screen) {
    for (const quelk::Step& step : app.recording->steps()) {
      if (step.action == quelk::StepAction::Move) continue;
      if (!context.on_screen(quelk::Point{step.x, step.y})) {
        app.show_notice_text(NoticeKind::RecordedClickOffScreen);
        return;
      }
    }
  }
  if (!app.hotkey_registered[static_cast<std::size_t>(HotkeySlot::Play)]) {
    show_unregistered_notice(app, HotkeySlot::Play);
    return;
  }
  app.recorder_state = RecorderState::Playing;
  app.start_playback(by_button ? Trigger::Button : Trigger::Hotkey);
}

// The state is set to Recording before start_recording runs. A press while in any state other than
// Idle or Recording does nothing.
void toggle_recording(App& app, bool by_button) {
  if (app.recorder_state == RecorderState::Idle) {
    if (!app_can_start(app)) return;
    app.recorder_state = RecorderState::Recording;
    app.start_recording();
  } else if (app.recorder_state == RecorderState::Recording) {
    app.stop_recording(by_button ? quelk::RecordStop::Button : quelk::RecordStop::Hotkey);
  }
}

// Each check reads the state left by the one before.
void stop_from_tray(App& app, const HotkeyContext& context) {
  if (app.run_state == RunState::Running) hotkey_action(app, context, HotkeySlot::Click);
  if (app.recorder_state == RecorderState::Recording) toggle_recording(app, true);
  if (app.recorder_state == RecorderState::Playing || app.recorder_state == RecorderState::CountingDown)
    start_playback_checked(app, context, true);
}

// A shortcut that clashes with another of the program's own is refused without asking the service.
bool register_hotkey(App& app, const HotkeyContext& context, HotkeySlot slot) {
  if (app.settings.shortcut_conflict(slot)) return false;
  if (!context.service) return false;
  return context.service->set(slot, app.settings.shortcut_of(slot)) == quelk::HotkeyOutcome::Registered;
}

// The flag is stored before the label is made, so an unregistered slot shows an empty label.
void set_hotkey_registered(App& app, const HotkeyContext& context, HotkeySlot slot, bool registered) {
  app.hotkey_registered[static_cast<std::size_t>(slot)] = registered;
  const std::string text = app.shortcut_text_if_registered(slot);
  switch (slot) {
    case HotkeySlot::Click:
      if (context.windows.main) context.windows.main->set_shortcut_text(text);
      return;
    case HotkeySlot::Play:
      if (context.windows.recorder) context.windows.recorder->set_play_shortcut_text(text);
      return;
    case HotkeySlot::Record:
      if (context.windows.recorder) context.windows.recorder->set_record_shortcut_text(text);
      return;
  }
}

}  // namespace pelorin

namespace pelorin {

void show_unregistered_notice(App& app, HotkeySlot slot) {
  const NoticeKind kind = app.settings.shortcut_conflict(slot) ? NoticeKind::HotkeyUsedByOwn : NoticeKind::HotkeyTaken;
  app.show_notice_text(kind, app.settings.shortcut_of(slot).text());
}

// Warns only when a shortcut that was registered has lost its registration.
void register_hotkey_or_warn(App& app, const HotkeyContext& context, HotkeySlot slot) {
  const bool before = app.hotkey_registered[static_cast<std::size_t>(slot)];
  const bool now = register_hotkey(app, context, slot);
  set_hotkey_registered(app, context, slot, now);
  if (before && !now) app.show_notice(NoticeKind::HotkeyTaken, app.settings.shortcut_of(slot).text());
}

// Play and Record are registered again only while the Record & Playback window is shown; Click
// always is.
void end_hotkey_editing(App& app, const HotkeyContext& context) {
  if (app.box.state != OpenBox::State::Capturing) return;
  app.box.state = OpenBox::State::Hotkeys;
  if (context.windows.hotkeys) context.windows.hotkeys->set_capture_row(-1);
  register_hotkey_or_warn(app, context, HotkeySlot::Click);
  if (app.recorder_window_shown()) {
    register_hotkey_or_warn(app, context, HotkeySlot::Play);
    register_hotkey_or_warn(app, context, HotkeySlot::Record);
  }
  refresh_hotkey_rows(app, context);
}

// Rows show the pending shortcut while one is edited. Only rows whose text changed are sent to the
// window.
void refresh_hotkey_rows(App& app, const HotkeyContext& context) {
  if (!app.box.is_hotkeys()) return;
  OpenBox& box = app.box;
  box.rows_model.resize(box.rows.size());
  for (std::size_t i = 0; i < box.rows.size(); ++i) {
    const OpenBox::HotkeyRow& row = box.rows[i];
    const std::string text = row.pending ? row.pending->text() : app.hotkey_label(row.slot);
    if (box.rows_model[i].shortcut == text) continue;
    box.rows_model[i].shortcut = text;
    if (context.windows.hotkeys) context.windows.hotkeys->set_row(i, box.rows_model[i]);
  }
}

void apply_hotkey_changes(App& app, const HotkeyContext& context) {
  // Read before end_hotkey_editing, because that resets the state to Hotkeys.
  const bool capturing = app.box.state == OpenBox::State::Capturing && app.box.capture_row < app.box.rows.size();
  end_hotkey_editing(app, context);
  // When no row was being captured, each row whose shortcut is unregistered gets one more
  // registration attempt.
  if (!capturing && app.box.is_hotkeys()) {
    for (const OpenBox::HotkeyRow& row : app.box.rows)
      if (!app.hotkey_registered[static_cast<std::size_t>(row.slot)])
        set_hotkey_registered(app, context, row.slot, register_hotkey(app, context, row.slot));
  }
  if (!app.box.is_open()) return;
  // The box is cleared before its held notices are shown. Notices of a recorder box go to the
  // front window, the others to the main window.
  const OpenBox closed = std::exchange(app.box, OpenBox{});
  const NoticeOwner owner = box_of_recorder(closed.kind) ? NoticeOwner::Front : NoticeOwner::Main;
  for (NoticeKind kind : closed.pending_notices)
    app.show_message(owner, notice_text(kind, [&app](std::string_view t) { return app.translate(t); }), OutOfTray::Bring);
}

}  // namespace pelorin
