/*
 * Main window reactions: checking the click fields into the settings, closing to the tray or
 * quitting, picking a spot on screen, building and opening help addresses, and hiding or showing
 * the window. A pick sets pick_state to Picking and hides the window; apply_pick sets it back to
 * Idle, shows the window and, on a pick, fills the spot fields and saves. Edits are checked
 * silently and saved later through the save timer, which a close stops.
 */
#include "app/main_window.hpp"

#include <array>

#include "app/hotkey_reactions.hpp"
#include "quelk_core/log.hpp"

namespace pelorin {
namespace {

// A pick starts only when nothing else is going on: no box, no pick, no quit, no run and no
// recording.
bool busy_for_pick(const App& app) {
  return app.box_open() || app.pick_state != PickState::Idle || app.quit_state != QuitState::Running ||
         app.run_state != RunState::Idle || app.recorder_state != RecorderState::Idle;
}

}  // namespace

bool read_click_settings(App& app, const AppWindow& window) {
  auto checked = check_click_fields(read_click_fields(window), app.settings.click);
  if (!checked) {
    // The notice is the error plus one: BadCount (4) shows notice kind 5. On a refusal,
    // settings.click is left as it was.
    app.show_plain_notice(static_cast<NoticeKind>(static_cast<std::uint8_t>(checked.error()) + 1));
    return false;
  }
  app.settings.click = checked.value();
  return true;
}

// The same check without a notice, for fields as they are typed; a half-typed invalid field keeps
// the previous settings.
bool settings_edited_apply(App& app, const AppWindow& window) {
  auto checked = check_click_fields(read_click_fields(window), app.settings.click);
  if (!checked) return false;
  app.settings.click = checked.value();
  return true;
}

void settings_edited(App& app, const AppWindow& window, Timer* save_timer) {
  settings_edited_apply(app, window);
  // The timer is started whether or not the fields passed the check.
  if (save_timer) save_timer->start(kSaveDelay, false);
}

// Closing quits when the tray thread is not running or the icon is not shown. It only hides during
// a pick, a quit or while already in the tray, and keeps the window shown while a box is open.
// Otherwise it stores the position, saves and hides to the tray.
CloseAnswer close_main_window(App& app, const UiWindows& windows, TrayPresence tray, Timer* save_timer) {
  if (!tray.thread_running || !tray.icon_shown) {
    if (save_timer) save_timer->stop();
    app.quit();
    return CloseAnswer::Hide;
  }
  if (app.pick_state != PickState::Idle || app.quit_state != QuitState::Running || app.hidden_in_tray) {
    if (save_timer) save_timer->stop();
    return CloseAnswer::Hide;
  }
  if (app.box_open()) return CloseAnswer::KeepShown;
  if (save_timer) save_timer->stop();
  remember_main_position(app, windows);
  app.save_settings();
  if (windows.main) app.hide_in_place(windows.main->window());
  app.hidden_in_tray = true;
  return CloseAnswer::Hide;
}

bool start_pick(App& app, const UiWindows& windows, quelk::Overlay& overlay, const quelk::WindowOps* window_ops,
                PickDelivery deliver) {
  if (busy_for_pick(app) || !windows.main) return false;
  app.pick_state = PickState::Picking;
  app.refresh_busy();
  const SharedTexts& texts = windows.main->strings();
  // The overlay draws at the scale of the program's own windows where that is larger than the system's.
  quelk::OverlayTask task{texts.pick_hint(), texts.pick_position(), quelk::PickReply(std::move(deliver)),
                          windows.main->window().scale_factor()};
  // The frame is noted for the window's return.
  const std::uint64_t handle = windows.main->window().native_handle();
  std::optional<quelk::Rect> frame;
  // Without window operations or a native handle, frame stays empty and hide_in_place gets none.
  if (window_ops && handle != 0) {
    if (const auto geometry = window_ops->window_geometry(quelk::WindowId{handle})) frame = geometry->outer;
  }
  // The overlay takes the mouse and the keyboard as it starts: what the user does from the hide on goes
  // to the pick and to no program that the hidden window uncovers.
  overlay.start(std::move(task));
  app.hide_in_place(windows.main->window(), frame);
  return true;
}

void apply_pick(App& app, const UiWindows& windows, quelk::PickResult result) {
  // Ignored once a quit has begun. Otherwise the pick state is cleared and the window shown again
  // even when the pick was cancelled.
  if (app.quit_state != QuitState::Running) return;
  app.pick_state = PickState::Idle;
  app.refresh_busy();
  if (!windows.main) return;
  unhide_main_window(app, windows);
  ToolkitWindow& w = windows.main->window();
  w.raise();
  windows.main->refresh();
  if (!result.picked) return;
  windows.main->set_use_spot(true);
  windows.main->set_spot_x(std::to_string(result.x));
  windows.main->set_spot_y(std::to_string(result.y));
  settings_edited_apply(app, *windows.main);
  app.save_settings();
}

void show_random_offset_help(App& app, const AppWindow& window) {
  app.show_message(NoticeOwner::Main, window.strings().random_offset_help(), OutOfTray::Bring);
}

std::optional<std::string> help_address(std::string_view host, HelpPage page) {
  // In the order of HelpPage.
  static constexpr std::array<std::string_view, 6> kPaths = {
      "help/cannot-record-or-play", "help/getting-started", "help/repeat-playback", "help", "more",
      "bandwidth-sharing"};
  const auto index = static_cast<std::int32_t>(page);
  if (host.empty() || index < 0 || index >= static_cast<std::int32_t>(kPaths.size())) return std::nullopt;
  for (char c : host)
    if (static_cast<unsigned char>(c) < 33 || static_cast<unsigned char>(c) > 126) return std::nullopt;
  return "https://" + std::string(host) + "/" + std::string(kPaths[static_cast<std::size_t>(index)]);
}

}  // namespace pelorin

namespace pelorin {

void open_help_page(quelk::WebOpener* opener, std::string_view host, HelpPage page,
                    const std::function<void(std::string_view)>& log) {
  if (!help_address(host, HelpPage::Help)) return;  // no link can be made at all
  // The first check tests the host alone; this one can still refuse a page outside kPaths.
  const std::optional<std::string> address = help_address(host, page);
  if (!address || !opener) return;
  auto opened = quelk::open_web_address(*opener, *address);
  if (opened) return;
  const std::string line = opened.error().text();
  // A failure's text goes to the given log function, else to the program log; success says
  // nothing.
  if (log)
    log(line);
  else
    quelk::log_line(line);
}

void unhide_main_window(App& app, const UiWindows& windows) {
  // The flag is cleared even when there is no main window to show.
  app.hidden_in_tray = false;
  if (windows.main) app.show_hidden_again(windows.main->window());
}

void remember_main_position(App& app, const UiWindows& windows) {
  if (!windows.main) return;
  ToolkitWindow& w = windows.main->window();
  // A minimized window's position is not stored; the last stored one stays.
  if (w.is_minimized()) return;
  const WindowPosition p = w.position();
  app.settings.window_position = quelk::ScreenPoint{p.x, p.y};
}

}  // namespace pelorin
