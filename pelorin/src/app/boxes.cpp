// The option boxes and the box about the app: opening, placing, showing with the owners disabled,
// taking the values, closing.
#include "app/boxes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/dispatch.hpp"
#include "app/placement.hpp"
#include "quelk_core/usage/app_error.hpp"

namespace pelorin {
namespace {

using quelk::HotkeySlot;
using quelk::usage::SharingAnswer;
using quelk::usage::SharingState;

// Opens, fills, places, shows and accepts the option boxes and the box about the app, and keeps
// the tray, minimise and raise state of the app's windows. open_box fills a box's window from
// settings and places it over its owner, and show_box shows it and disables the owner windows.
// accept_box then checks the values, saves settings and closes the box through release_box_owners,
// which enables the owners again. noted_places_ holds each hidden or minimised window's last frame
// and monitors, so it can be put back on screen where it was. notice_owners->open_box names the
// shown box so that notices and raises stack on top of it.
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();

std::int64_t clamp_int(std::int64_t v) { return std::clamp(v, kIntMin, kIntMax); }

// Rounds toward minus infinity: 5 gives 2 and -3 gives -((3+1)/2) = -2, the floor of -1.5.
std::int64_t floor_half(std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

// Centred on the owner's span, then kept in the work area's span; the start edge wins.
std::int64_t place_on_axis(std::int64_t owner_start, std::int64_t owner_size, std::int64_t size,
                           std::int64_t work_start, std::int64_t work_size) {
  // Owner at 100, 400 wide, box 200 wide, work area at 0 and 1920 wide: 100 + 100 = 200, min(200,
  // 1720) = 200, max(200, 0) = 200. A box wider than the work area gets work_start from the last
  // step.
  std::int64_t v = owner_start + floor_half(owner_size - size);
  v = std::min(v, work_start + work_size - size);
  v = std::max(v, work_start);
  // Clamped so the cast to 32 bits in box_position keeps the value.
  return clamp_int(v);
}

std::uint64_t handle_of(WindowBase* w) { return w ? w->window().native_handle() : 0; }

}  // namespace

// Both hotkey kinds share one window, and so do both about kinds. A value outside the listed kinds
// gives nullptr.
WindowBase* window_of_box(const UiWindows& w, BoxKind kind) {
  switch (kind) {
    case BoxKind::ClickHotkeys:
    case BoxKind::RecorderHotkeys: return w.hotkeys.get();
    case BoxKind::Speed: return w.speed.get();
    case BoxKind::Repeat: return w.repeat.get();
    case BoxKind::Recording: return w.recording.get();
    case BoxKind::View: return w.view.get();
    case BoxKind::Other: return w.other.get();
    case BoxKind::About:
    case BoxKind::AboutFromMain: return w.about.get();
  }
  return nullptr;
}

WindowPosition box_position(const quelk::WindowGeometry& owner, double scale, std::int32_t width, std::int32_t height) {
  // Both extents come from outer_extent with the owner's scale and frame sizes, so centring uses
  // outer sizes on both sides.
  const std::int64_t w = outer_extent(width, scale, owner.frame_width);
  const std::int64_t h = outer_extent(height, scale, owner.frame_height);
  const std::int64_t x = place_on_axis(owner.outer.x, owner.outer.width, w, owner.work_area.x, owner.work_area.width);
  const std::int64_t y = place_on_axis(owner.outer.y, owner.outer.height, h, owner.work_area.y, owner.work_area.height);
  return WindowPosition{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

// Each owner is switched twice: through the toolkit window, and through its native handle when
// system window operations exist.
void set_box_owners_enabled(AppHandles& handles, bool enabled) {
  if (!handles.box_owners) return;
  for (ToolkitWindow* owner : handles.box_owners->owners)
    if (owner) owner->set_enabled(enabled);
  if (handles.window_ops)
    for (std::uint64_t native : handles.box_owners->native)
      if (native != 0) handles.window_ops->enable_own_window(quelk::WindowId{native}, enabled);
}

// Owners are enabled again before box_owners is reset, because that record holds the list of
// windows to enable.
void release_box_owners(AppHandles& handles) {
  if (handles.box_owners) {
    set_box_owners_enabled(handles, true);
    const BoxKind kind = handles.box_owners->kind;
    handles.box_owners.reset();
    // A failure to hide leaves nothing to undo.
    if (WindowBase* w = window_of_box(handles.windows, kind)) (void)w->window().hide();
  }
  // Cleared even when no owners were held, so later notices no longer go to a box.
  handles.notice_owners->open_box = 0;
}

// The shared context and its hotkey, sharing-answer parts are made lazily on first use, so every
// other method can call this without checking for null.
BoxContext& App::box_context() {
  if (!services_.boxes) services_.boxes = std::make_shared<BoxContext>();
  BoxContext& c = *services_.boxes;
  // windows_ is given to the hotkey context only when that context is first made here.
  if (!c.hotkeys) {
    c.hotkeys = std::make_shared<HotkeyContext>();
    c.hotkeys->windows = windows_;
  }
  if (!c.sharing_answer) c.sharing_answer = std::make_shared<SharedSharingAnswer>();
  return c;
}

bool App::open_box(BoxKind kind) {
  // A second box, a pick, quitting, playback or recording each stop a box from opening.
  if (box.is_open() || pick_state != PickState::Idle || quit_state != QuitState::Running ||
      run_state != RunState::Idle || recorder_state != RecorderState::Idle)
    return false;
  // A recorder box needs the recorder window shown, because place_box and show_box use it as the
  // owner.
  if (box_of_recorder(kind) && !recorder_window_shown()) return false;
  if (!window_of_box(windows_, kind)) return false;
  BoxContext& ctx = box_context();

  // Kinds other than the hotkey kinds keep this plain record. Their fields are written straight
  // into their windows below.
  OpenBox record = OpenBox::plain(kind);
  switch (kind) {
    case BoxKind::ClickHotkeys:
    case BoxKind::RecorderHotkeys: {
      std::string title;
      if (windows_.main)
        title = kind == BoxKind::ClickHotkeys ? windows_.main->strings().hotkey_setting()
                                              : windows_.main->strings().hotkeys_setting();
      record = kind == BoxKind::ClickHotkeys
                   ? fill_hotkeys_box(std::move(title), {HotkeySlot::Click})
                   : fill_hotkeys_box(std::move(title), {HotkeySlot::Play, HotkeySlot::Record});
      record.kind = kind;
      break;
    }
    case BoxKind::Speed: windows_.speed->set_speed(static_cast<std::int32_t>(settings.playback.speed)); break;
    case BoxKind::Repeat: {
      const quelk::PlaybackSettings& p = settings.playback;
      RepeatBox& r = *windows_.repeat;
      r.set_counted(p.counted);
      r.set_count(std::to_string(p.count));
      r.set_gap_on(p.gap_on);
      r.set_gap_hours(std::to_string(p.gap_hours));
      r.set_gap_minutes(std::to_string(p.gap_minutes));
      r.set_gap_seconds(std::to_string(p.gap_seconds));
      break;
    }
    case BoxKind::Recording:
      windows_.recording->set_clicks(settings.record.clicks);
      windows_.recording->set_moves(settings.record.moves);
      windows_.recording->set_delays(settings.record.delays);
      break;
    case BoxKind::View:
      windows_.view->set_minimize_playing(settings.minimize_playing);
      windows_.view->set_minimize_recording(settings.minimize_recording);
      break;
    case BoxKind::Other: {
      bool starts = false;
      if (ctx.startup) {
        auto state = ctx.startup->read();
        // A startup state that cannot be read is logged and treated as not starting at logon.
        if (state)
          starts = state.value().starts_at_logon();
        else
          write_log_line(state.error().text());
      }
      // Kept so that accept_other_box acts only on values the user changed from what was shown.
      other_shown =
          OtherBoxShown{starts, ctx.startup_command.has_value(), ctx.sharing_answer->get() == SharingState::Accepted};
      OtherBox& o = *windows_.other;
      o.set_on_finish(static_cast<std::int32_t>(settings.on_finish));
      o.set_notify(settings.notify);
      o.set_usage_data(settings.usage_data);
      o.set_start_with_windows(other_shown.starts_with_system);
      o.set_can_change_startup(other_shown.startup_changeable);
      o.set_sharing(other_shown.sharing);
      o.set_more_info_enabled(ctx.links_available);
      break;
    }
    case BoxKind::About:
    case BoxKind::AboutFromMain: show_update_state(); break;
  }
  // The record is stored only after every field is filled, and the window is placed but not shown
  // here.
  box = std::move(record);
  place_box(kind);
  return true;
}

void App::place_box(BoxKind kind) {
  BoxContext& ctx = box_context();
  WindowBase* w = window_of_box(windows_, kind);
  if (!w || !ctx.window_ops) return;
  WindowBase* owner = windows_.main.get();
  // A recorder box is placed over the recorder only while the recorder has a native handle,
  // otherwise over the main window.
  if (box_of_recorder(kind) && recorder_handle() != 0) owner = windows_.recorder.get();
  const std::uint64_t owner_handle = handle_of(owner);
  if (owner_handle == 0) return;
  const std::optional<quelk::WindowGeometry> geometry = ctx.window_ops->window_geometry(quelk::WindowId{owner_handle});
  // Without an owner handle or geometry the box keeps whatever position it had.
  if (!geometry) return;
  w->window().set_position(
      box_position(*geometry, owner->window().scale_factor(), w->window().width(), w->window().height()));
}

bool App::show_box(AppHandles& handles, BoxKind kind) {
  BoxContext& ctx = box_context();
  // Owners held for an earlier box are enabled again first, so each show disables only its own
  // owners.
  if (handles.box_owners) release_box_owners(handles);
  WindowBase* w = window_of_box(windows_, kind);
  if (!w) return false;
  // On a failed show the hotkey changes are applied as on a close, and no owners are recorded or
  // disabled.
  if (!w->window().show()) {
    (void)w->window().hide();
    apply_hotkey_changes(*this, *ctx.hotkeys);
    return false;
  }
  handles.box_owners = AppHandles::BoxOwners{{}, kind, {}};
  const std::uint64_t box_handle = w->window().native_handle();
  const std::uint64_t owner_handle = box_of_recorder(kind) ? recorder_handle() : handle_of(windows_.main.get());
  bool owned = false;
  if (ctx.window_ops) {
    quelk::WindowOps& ops = *ctx.window_ops;
    // The box and owner handles must differ and both belong to this process before the box is
    // given that owner.
    if (box_handle != 0 && owner_handle != 0 && box_handle != owner_handle &&
        ops.is_own_process_window(quelk::WindowId{box_handle}) &&
        ops.is_own_process_window(quelk::WindowId{owner_handle}))
      owned = ops.set_box_owner(quelk::WindowId{box_handle}, quelk::WindowId{owner_handle});
  } else {
    // Without the system's window operations the toolkit's own disabling still keeps the box the only
    // way in.
    owned = owner_handle != 0;
  }
  // Main and recorder are disabled only when ownership was set. Both are recorded even for a
  // main-window box, so release_box_owners enables both again.
  if (owned) {
    for (WindowBase* o :
         {static_cast<WindowBase*>(windows_.main.get()), static_cast<WindowBase*>(windows_.recorder.get())}) {
      if (!o) continue;
      handles.box_owners->owners.push_back(&o->window());
      handles.box_owners->native.push_back(o->window().native_handle());
    }
    set_box_owners_enabled(handles, false);
  }
  // A box with no native handle does not become the owner of notices.
  if (box_handle != 0) handles.notice_owners->open_box = box_handle;
  return true;
}

void App::close_box(AppHandles& handles) {
  release_box_owners(handles);
  apply_hotkey_changes(*this, *box_context().hotkeys);
}

// Unlike close_box this keeps box_owners, so the owners stay disabled until the dispatcher
// releases them.
void App::hide_open_box() {
  if (!box.is_open()) return;
  const BoxKind kind = box.kind;
  // Notices queued on the box must not be owned by a window about to hide.
  notice_owners->open_box = 0;
  apply_hotkey_changes(*this, *box_context().hotkeys);
  // The dispatcher enables the owners again once the running closure returned.
  if (WindowBase* w = window_of_box(windows_, kind)) (void)w->window().hide();
}

void App::queue_box_notice(NoticeKind kind) {
  // Dropped when no box is open. A queued notice belongs to the open box's record.
  if (box.is_open()) box.pending_notices.push_back(kind);
}

void App::accept_box(AppHandles& handles) {
  // A failed check shows a notice and returns before saving, so the box stays open with the user's
  // values.
  if (!box.is_open()) return;
  const bool consent_before = settings.usage_data;
  switch (box.kind) {
    case BoxKind::ClickHotkeys:
    case BoxKind::RecorderHotkeys:
      if (!accept_hotkeys()) return;
      break;
    case BoxKind::Speed: {
      const std::int32_t speed = windows_.speed->speed();
      // A value outside 0 to 6 leaves the saved speed unchanged without a notice.
      if (speed >= 0 && speed <= 6) settings.playback.speed = static_cast<quelk::Speed>(speed);
      break;
    }
    case BoxKind::Repeat: {
      const RepeatBox& r = *windows_.repeat;
      quelk::PlaybackSettings p = settings.playback;
      const bool counted = r.counted();
      const std::optional<std::uint32_t> count = read_count_field(r.count());
      // The count is checked only when counted is on, but a valid count is also kept while it is
      // off.
      const bool count_ok = count && *count >= quelk::kMinCount && *count <= quelk::kMaxCount;
      if (counted && !count_ok) {
        show_notice(NoticeKind::CountOutOfRange);
        return;
      }
      if (count_ok) p.count = *count;
      const bool gap_on = r.gap_on();
      std::optional<std::uint32_t> gaps[3] = {read_number_field(r.gap_hours()), read_number_field(r.gap_minutes()),
                                              read_number_field(r.gap_seconds())};
      if (gap_on) {
        if (!gaps[0] || !gaps[1] || !gaps[2]) {
          show_notice(NoticeKind::GapNotWhole);
          return;
        }
        // 1 h 30 min 0 s gives 3600 + 1800 + 0 = 5400. The limit 86400 accepts 24 h 0 min 0 s and
        // rejects one second more.
        const std::uint64_t total = std::uint64_t{*gaps[0]} * 3600 + std::uint64_t{*gaps[1]} * 60 + *gaps[2];
        if (total == 0) {
          show_notice(NoticeKind::GapZero);
          return;
        }
        if (total > 86'400) {
          show_notice(NoticeKind::GapTooLong);
          return;
        }
      }
      // The gap fields are stored even with the gap off, and an unreadable field is stored as 0.
      p.gap_hours = gaps[0].value_or(0);
      p.gap_minutes = gaps[1].value_or(0);
      p.gap_seconds = gaps[2].value_or(0);
      p.counted = counted;
      p.gap_on = gap_on;
      settings.playback = p;
      break;
    }
    case BoxKind::Recording: {
      const RecordingBox& r = *windows_.recording;
      auto options = quelk::RecordOptions::make(r.clicks(), r.moves(), r.delays());
      if (!options) {
        show_notice(NoticeKind::RecordNeither);
        return;
      }
      settings.record = options.value();
      break;
    }
    case BoxKind::View:
      settings.minimize_playing = windows_.view->minimize_playing();
      settings.minimize_recording = windows_.view->minimize_recording();
      break;
    case BoxKind::Other: accept_other_box(); break;
    case BoxKind::About:
    // The about boxes have no values, so they are neither saved nor closed here.
    case BoxKind::AboutFromMain: return;
  }
  // Turning usage data on saves settings before consent is given, while turning it off withdraws
  // consent before saving.
  if (settings.usage_data && !consent_before) {
    save_settings();
    services_.usage->set_consent(true);
  } else if (!settings.usage_data && consent_before) {
    services_.usage->set_consent(false);
    save_settings();
  } else {
    save_settings();
  }
  close_box(handles);
}

void App::accept_other_box() {
  BoxContext& ctx = box_context();
  const OtherBox& o = *windows_.other;
  const std::int32_t finish = o.on_finish();
  if (finish >= 0 && finish <= 6) settings.on_finish = static_cast<quelk::FinishAction>(finish);
  settings.notify = o.notify();
  settings.usage_data = o.usage_data();

  const bool starts = o.start_with_windows();
  // Startup is touched only when it could be changed when shown and the checkbox differs from the
  // state that was read then.
  if (other_shown.startup_changeable && starts != other_shown.starts_with_system) {
    std::optional<std::string> failure;
    if (!ctx.startup || !ctx.startup_command) {
      failure = "this copy of the app may not change whether it starts with Windows";
    } else if (starts) {
      auto written = ctx.startup->write_command(*ctx.startup_command);
      if (!written) {
        failure = written.error().text();
      } else {
        // After the command is written the state is read back, and the switch is turned on only if
        // it reads as Off.
        auto state = ctx.startup->read();
        if (!state) {
          failure = state.error().text();
        } else if (state.value().startup_switch == quelk::StartupSwitch::Off) {
          auto on = ctx.startup->write_switch_on();
          if (!on) failure = on.error().text();
        }
      }
    } else {
      auto removed = ctx.startup->remove();
      if (!removed) failure = removed.error().text();
    }
    // A failure does not stop the accept: the other settings are still saved, and the notice waits
    // on the box.
    if (failure) {
      queue_box_notice(NoticeKind::StartupNotChanged);
      write_log_line("the start with Windows could not be turned " + std::string(starts ? "on" : "off") + ": " +
                     *failure);
    }
  }

  const bool sharing = o.sharing();
  if (sharing != other_shown.sharing) turn_sharing(sharing);
}

void App::turn_sharing(bool on) {
  BoxContext& ctx = box_context();
  if (on) {
    std::optional<std::string> device = settings.sharing_device;
    // A device id already in settings is reused, and a new one is made only when there is none.
    if (!device && ctx.make_device_id) device = ctx.make_device_id();
    if (!device) {
      queue_box_notice(NoticeKind::SharingOnNotSaved);
      write_log_line("bandwidth sharing was not turned on, because no device id could be made");
      return;
    }
    // The yes is saved before anything is switched on, so a failed save leaves sharing off and the
    // answer unchanged.
    auto saved = quelk::usage::save_sharing_answer(ctx.setup_answer_path, SharingAnswer::Accepted);
    if (!saved) {
      sharing_answer_not_saved(saved.error(), NoticeKind::SharingOnNotSaved,
                               "bandwidth sharing was not turned on, because the yes could not be saved");
      return;
    }
    ctx.sharing_answer->set(SharingState::Accepted);
    if (ctx.sharing) ctx.sharing->turn_on(*device);
    settings.sharing_device = device;
    settings.sharing_withdrawn = false;
    return;
  }
  std::optional<std::string> withdraw;
  // The device id is sent for withdrawal only once, until sharing_withdrawn is reset by turning
  // sharing on again.
  if (!settings.sharing_withdrawn) withdraw = settings.sharing_device;
  // Sharing is turned off and marked declined before the no is saved, so a failed save still
  // leaves it off.
  if (ctx.sharing) ctx.sharing->turn_off(withdraw);
  ctx.sharing_answer->set(SharingState::Declined);
  auto saved = quelk::usage::save_sharing_answer(ctx.setup_answer_path, SharingAnswer::Declined);
  if (!saved)
    sharing_answer_not_saved(saved.error(), NoticeKind::SharingOffNotSaved,
                             "bandwidth sharing was turned off, and the no could not be saved");
}

void App::sharing_answer_not_saved(const quelk::usage::AnswerNotSaved& error, NoticeKind notice,
                                   std::string_view what) {
  const std::string text = error.text();
  // The failure is reported to usage data, queued on the box, and written to the log.
  quelk::usage::AppError e = quelk::usage::AppError::of(quelk::usage::AppErrorKind::SharingFailed);
  e.fault = quelk::usage::kFaultAnswerNotSaved;
  services_.usage->report_error(e, quelk::usage::ErrorCause(text, {error.error.text()}));
  queue_box_notice(notice);
  write_log_line(std::string(what) + ": " + text);
}

void App::raise_main_window() { raise_to_top(windows_.main.get(), handle_of(windows_.main.get())); }

void App::raise_recorder_window() {
  // Without a recorder window the main window is raised instead.
  if (!windows_.recorder) {
    raise_main_window();
    return;
  }
  raise_to_top(windows_.recorder.get(), recorder_handle());
}

void App::raise_to_top(WindowBase* w, std::uint64_t handle) {
  if (!w) return;
  if (w->window().is_minimized()) (void)w->window().show();
  // A window with no native handle is stacked using the main window's handle.
  if (handle == 0) handle = handle_of(windows_.main.get());
  if (quelk::WindowOps* ops = box_context().window_ops.get()) {
    const std::uint64_t box_handle = notice_owners->open_box;
    // The window is stacked first, then the open box, so the box ends above its owner. The box is
    // skipped when it is the same handle.
    for (std::uint64_t h : {handle, box_handle != handle ? box_handle : std::uint64_t{0}}) {
      // Windows already topmost are skipped so their topmost state is not cleared by the second
      // call.
      if (h == 0 || !ops->is_own_process_window(quelk::WindowId{h}) || ops->is_topmost(quelk::WindowId{h})) continue;
      // Made topmost and then not topmost, so the window comes above other windows without staying
      // on top.
      ops->place_after(quelk::WindowId{h}, quelk::ZPlace{quelk::ZPlace::Kind::Topmost});
      ops->place_after(quelk::WindowId{h}, quelk::ZPlace{quelk::ZPlace::Kind::NotTopmost});
    }
  }
  w->refresh();
}

void App::raise_recorder() {
  quelk::WindowOps* ops = box_context().window_ops.get();
  if (!ops) return;
  std::uint64_t handle = recorder_handle();
  if (handle == 0) handle = handle_of(windows_.main.get());
  if (handle != 0) ops->bring_to_front(quelk::WindowId{handle});
  const std::uint64_t box_handle = notice_owners->open_box;
  // The box is brought forward after its owner, so it stays on top of it.
  if (box_handle != 0 && box_handle != handle) ops->bring_to_front(quelk::WindowId{box_handle});
}

std::optional<quelk::Rect> App::system_frame(const ToolkitWindow& window) {
  const quelk::WindowOps* ops = box_context().window_ops.get();
  if (!ops) return std::nullopt;
  const auto g = ops->window_geometry(quelk::WindowId{window.native_handle()});
  if (!g) return std::nullopt;
  return g->outer;
}

std::optional<quelk::Rect> App::frame_on_screen(const ToolkitWindow& window) {
  // A hidden or minimised window's frame is not the place it was shown at, so none is given.
  if (!window.is_visible() || window.is_minimized()) return std::nullopt;
  return system_frame(window);
}

void App::hide_in_place(ToolkitWindow& window) { hide_in_place(window, frame_on_screen(window)); }

void App::note_frame(const ToolkitWindow& window, std::optional<quelk::Rect> frame, bool minimise_untold) {
  const quelk::WindowOps* ops = box_context().window_ops.get();
  // An entry is kept only with window operations and a frame. Otherwise any earlier entry for the
  // window is dropped.
  if (ops && frame)
    noted_places_.insert_or_assign(window.native_handle(), NotedPlace{frame, ops->monitors(), minimise_untold});
  else
    noted_places_.erase(window.native_handle());
}

void App::hide_in_place(ToolkitWindow& window, std::optional<quelk::Rect> frame) {
  // A visible minimised window keeps the frame noted before it was minimised. A window already
  // hidden drops its entry.
  if (window.is_visible() && window.is_minimized())
    note_minimized_frame(window);
  else
    note_frame(window, window.is_visible() ? frame : std::nullopt, false);
  (void)window.hide();
}

void App::note_minimized_frame(const ToolkitWindow& window) {
  const auto noted = noted_places_.find(window.native_handle());
  // A frame noted earlier wins, so the frame from before the minimise is not replaced by the
  // minimised one.
  if (noted != noted_places_.end() && noted->second.frame) return;
  const std::optional<quelk::Rect> kept = system_frame(window);
  // With no entry, or no frame to keep, note_frame makes or drops the entry. Otherwise only the
  // frame is set, keeping the stored monitors and flag.
  if (noted == noted_places_.end() || !kept)
    note_frame(window, kept, false);
  else
    noted->second.frame = kept;
}

void App::note_own_minimize(ToolkitWindow& window) {
  if (window.is_minimized()) return;
  // Noted before the minimise is asked for: the toolkit tells of it only once the system has minimised
  // the window, and an X window manager is moving the frame away meanwhile.
  note_frame(window, frame_on_screen(window), true);
}

void App::note_minimized(ToolkitWindow& window) {
  const quelk::WindowOps* ops = box_context().window_ops.get();
  if (!ops || !window.is_minimized()) return;
  const auto noted = noted_places_.find(window.native_handle());
  // The first notice of a minimise the app asked for only clears the flag, so the frame noted
  // before it survives.
  if (noted != noted_places_.end() && noted->second.minimise_untold) {
    noted->second.minimise_untold = false;
    return;
  }
  // A minimise from outside the app keeps only the monitors, with no frame.
  noted_places_.insert_or_assign(window.native_handle(), NotedPlace{std::nullopt, ops->monitors()});
}

std::optional<NotedPlace> App::take_noted_place(const ToolkitWindow& window) {
  // Taken out of the map, so each noted place is used at most once.
  auto noted = noted_places_.extract(window.native_handle());
  if (!noted) return std::nullopt;
  return std::move(noted.mapped());
}

void App::place_hidden_window(ToolkitWindow& window) {
  // A window already shown keeps its place, and its noted place is left in the map.
  if (window.is_visible()) return;
  const std::optional<NotedPlace> noted = take_noted_place(window);
  const quelk::WindowOps* ops = box_context().window_ops.get();
  if (!noted || !noted->frame || !ops) return;
  if (const auto at = place_shown_again(*noted->frame, noted->monitors, ops->monitors()))
    window.set_position(WindowPosition{at->x, at->y});
}

std::optional<quelk::Point> App::place_minimized_window(ToolkitWindow& window) {
  std::optional<NotedPlace> noted = take_noted_place(window);
  const quelk::WindowOps* ops = box_context().window_ops.get();
  if (!ops) return std::nullopt;
  std::optional<quelk::Rect> frame;
  if (noted) frame = noted->frame;
  // Without a noted frame, the current system frame is used and there are no earlier monitors to
  // compare.
  if (!frame) frame = system_frame(window);
  if (!frame) return std::nullopt;
  std::optional<std::vector<quelk::Monitor>> then;
  if (noted) then = std::move(noted->monitors);
  return place_shown_again(*frame, then, ops->monitors());
}

void App::show_hidden_again(ToolkitWindow& window) {
  place_hidden_window(window);
  (void)window.show();
}

void App::raise_shown_again(ToolkitWindow& window) {
  // Set only for a minimised window, and applied after the raise below.
  std::optional<quelk::Point> at;
  if (window.is_visible() && window.is_minimized())
    at = place_minimized_window(window);
  else
    place_hidden_window(window);
  window.raise();
  // Restored first: the system tells a minimised window's new place to its frame only once it is back.
  if (at) window.set_position(WindowPosition{at->x, at->y});
}

void App::consent_withdrawn() {
  // Nothing is marked while sharing is accepted. Otherwise the flag is saved, so turn_sharing
  // later skips sending the device id again.
  if (box_context().sharing_answer->get() == quelk::usage::SharingState::Accepted) return;
  settings.sharing_withdrawn = true;
  save_settings();
}

}  // namespace pelorin
