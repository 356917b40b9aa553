// The start-up task: the first closure that the event loop runs.
#include <mutex>
#include <string>
#include <utility>
#include <variant>

#include "app/boxes.hpp"
#include "app/main_window.hpp"
#include "app/placement.hpp"
#include "app/recorder_window.hpp"
#include "engines/engines.hpp"
#include "entry/installer.hpp"
#include "entry/shell.hpp"
#include "entry/sharing_start.hpp"
#include "entry/usage_start.hpp"
#include "entry/window_guards.hpp"
#include "quelk_core/installation.hpp"
#include "quelk_core/log.hpp"
#include "quelk_core/usage/sharing_answer.hpp"
#include "quelk_sys/system_text.hpp"
#include "version.hpp"

namespace pelorin {
namespace {

using quelk::HotkeySlot;

constexpr std::string_view kXProgramsOnlyNotice =
    "This is a Wayland session: Pelorin's hotkeys, clicks and recording reach only the programs that run on X "
    "there.";

void fill_main_window(AppWindow& w, const App& app) {
  const quelk::ClickSettings& c = app.settings.click;
  w.set_interval_hours(std::to_string(c.interval.hours));
  w.set_interval_minutes(std::to_string(c.interval.minutes));
  w.set_interval_seconds(std::to_string(c.interval.seconds));
  w.set_interval_millis(std::to_string(c.interval.millis));
  w.set_vary(c.vary);
  w.set_variation(std::to_string(c.variation));
  w.set_button(static_cast<std::int32_t>(c.button));
  w.set_kind(static_cast<std::int32_t>(c.kind));
  w.set_counted(c.counted);
  w.set_count(std::to_string(c.count));
  w.set_use_spot(c.use_spot);
  const bool blank_spot = !c.use_spot && c.spot == quelk::ScreenPoint{};
  w.set_spot_x(blank_spot ? std::string() : std::to_string(c.spot.x));
  w.set_spot_y(blank_spot ? std::string() : std::to_string(c.spot.y));
  w.set_shortcut_text(app.shortcut_text_if_registered(HotkeySlot::Click));
}

void fail_startup(const StartupEnv& env, FatalError error) {
  env.toolkit->loop().quit();
  env.outcome->set(StartupOutcome::State::Failed, std::move(error));
}

// Every box closes through close_box; the title bar's close keeps the window only while a box is
// still open afterwards (another one took the owners).
std::function<CloseAnswer()> box_close_request(std::weak_ptr<UiDispatch> weak) {
  return [weak] {
    auto answer = std::make_shared<CloseAnswer>(CloseAnswer::Hide);
    if (auto d = weak.lock())
      d->run_on_app([answer](App& app, AppHandles& h) {
        app.close_box(h);
        *answer = app.box_open() ? CloseAnswer::KeepShown : CloseAnswer::Hide;
      });
    return *answer;
  };
}

void open_and_show(App& app, AppHandles& h, BoxKind kind) {
  if (app.open_box(kind)) (void)app.show_box(h, kind);
}

// The controller's reactions to the windows: the main window's buttons, fields and close request, the
// Record & Playback window's menus and buttons, the option boxes and the box about the app.
void install_reactions(const StartupEnv& env, const std::shared_ptr<HotkeyContext>& hotkeys) {
  const UiWindows& w = env.handles->windows;
  std::weak_ptr<UiDispatch> weak = env.dispatch;
  auto on_app = [weak](AppTask task) {
    return [weak, task = std::move(task)] {
      if (auto d = weak.lock()) d->run_on_app(task);
    };
  };
  // One save timer serves the edits and the close request, so a burst of edits is written once.
  std::weak_ptr<UiDispatch> weak_for_save = env.dispatch;
  std::shared_ptr<Timer> save_timer = env.toolkit->loop().make_timer([weak_for_save] {
    if (auto d = weak_for_save.lock()) d->run_on_app([](App& app, AppHandles&) { app.save_settings(); });
  });
  AppWindowCallbacks main;
  main.settings_edited = on_app([save_timer](App& app, AppHandles& h) {
    if (h.windows.main) settings_edited(app, *h.windows.main, save_timer.get());
  });
  main.random_offset_help_clicked = on_app([](App& app, AppHandles& h) {
    if (h.windows.main) show_random_offset_help(app, *h.windows.main);
  });
  std::shared_ptr<quelk::Overlay> overlay = env.system ? env.system->overlay : nullptr;
  std::shared_ptr<AppPoster> poster = env.poster;
  main.pick_location_clicked = on_app([overlay, poster](App& app, AppHandles& h) {
    if (!overlay) return;
    (void)start_pick(app, h.windows, *overlay, h.window_ops.get(), [poster](quelk::PickResult result) {
      if (poster) poster->post([result](App& a, AppHandles& hh) { apply_pick(a, hh.windows, result); });
    });
  });
  main.start_clicked = on_app([hotkeys](App& app, AppHandles&) {
    if (app.quit_state != QuitState::Running || app.run_state != RunState::Idle) return;
    if (app.recorder_state != RecorderState::Idle || app.pick_state == PickState::Picking || app.box_open()) return;
    start_or_stop(app, decide_click_run(app, *hotkeys), std::nullopt);
  });
  main.stop_clicked = on_app([hotkeys](App& app, AppHandles&) { hotkey_action(app, *hotkeys, HotkeySlot::Click); });
  main.hotkey_setting_clicked = on_app([](App& app, AppHandles& h) { open_and_show(app, h, BoxKind::ClickHotkeys); });
  std::shared_ptr<quelk::WindowOps> window_ops = env.system ? env.system->windows : nullptr;
  main.record_playback_clicked = on_app([hotkeys, window_ops](App& app, AppHandles& h) {
    open_recorder_window(app, h.windows, RecorderOpening{hotkeys.get(), window_ops.get(), website_host()});
  });
  if (w.main) {
    w.main->set_callbacks(std::move(main));
    std::weak_ptr<ShellState> shell = env.shell;
    w.main->window().on_close_requested([weak, shell, save_timer] {
      auto d = weak.lock();
      if (!d) return CloseAnswer::Hide;
      auto s = shell.lock();
      const TrayPresence tray{s && s->tray != nullptr, s && s->tray && s->tray->icon_shown()};
      // Answered at once when the closure runs now. One deferred behind a running reaction keeps the
      // window shown until the controller has decided, and then hides it itself: hidden meanwhile, it
      // would stay hidden, and not marked as waiting in the tray, when the controller keeps it (a box
      // is open over it).
      struct Request {
        std::optional<CloseAnswer> decided;
        bool answered = false;
      };
      auto request = std::make_shared<Request>();
      d->run_on_app([request, tray, save_timer](App& app, AppHandles& h) {
        request->decided = close_main_window(app, h.windows, tray, save_timer.get());
        if (request->answered && *request->decided == CloseAnswer::Hide && h.windows.main)
          (void)h.windows.main->window().hide();
      });
      request->answered = true;
      return request->decided.value_or(CloseAnswer::KeepShown);
    });
  }
  // A window shown again after a minimise stands where the user left it unless the monitors changed
  // meanwhile: they are noted as it goes.
  if (w.main)
    w.main->window().when_minimized(on_app([](App& app, AppHandles& h) {
      if (h.windows.main) app.note_minimized(h.windows.main->window());
    }));
  if (w.recorder)
    w.recorder->window().when_minimized(on_app([](App& app, AppHandles& h) {
      if (h.windows.recorder) app.note_minimized(h.windows.recorder->window());
    }));
  std::shared_ptr<quelk::WebOpener> web = env.system ? env.system->web : nullptr;
  std::function<void(std::string_view)> log = env.log;
  auto help = [web, log](HelpPage page) { open_help_page(web.get(), website_host(), page, log); };
  if (w.recorder) {
    RecorderWindowCallbacks recorder;
    recorder.play_clicked = on_app([hotkeys](App& app, AppHandles&) { start_playback_checked(app, *hotkeys, true); });
    recorder.record_clicked = on_app([](App& app, AppHandles&) { toggle_recording(app, true); });
    recorder.help_clicked = [help] { help(HelpPage::More); };
    recorder.help_chosen = [help](HelpPage page) {
      if (page >= HelpPage::CannotRecordOrPlay && page <= HelpPage::Help) help(page);
    };
    recorder.box_chosen = [weak](BoxKind kind) {
      if (!box_of_recorder(kind)) return;
      if (auto d = weak.lock())
        d->run_on_app([kind](App& app, AppHandles& h) { open_and_show(app, h, kind); });
    };
    recorder.check_updates_chosen = on_app([](App& app, AppHandles& h) {
      if (app.open_box(BoxKind::About) && app.show_box(h, BoxKind::About)) app.check_now();
    });
    w.recorder->set_callbacks(std::move(recorder));
    w.recorder->window().on_close_requested([weak] {
      if (auto d = weak.lock())
        d->run_on_app([](App& app, AppHandles& h) {
          // A box of this window goes with it; one of the main window's stays.
          if (app.box_open() && box_of_recorder(app.box.kind)) {
            app.close_box(h);
            if (app.box_open()) app.hide_open_box();
          }
          app.close_recorder();
          app.save_settings();
        });
      return CloseAnswer::Hide;
    });
  }
  const BoxCallbacks box_callbacks{on_app([](App& app, AppHandles& h) { app.accept_box(h); }),
                                   on_app([](App& app, AppHandles& h) { app.close_box(h); })};
  for (OptionBox* box : {static_cast<OptionBox*>(w.speed.get()), static_cast<OptionBox*>(w.repeat.get()),
                         static_cast<OptionBox*>(w.recording.get()), static_cast<OptionBox*>(w.hotkeys.get()),
                         static_cast<OptionBox*>(w.view.get()), static_cast<OptionBox*>(w.other.get())}) {
    if (!box) continue;
    box->set_box_callbacks(box_callbacks);
    box->window().on_close_requested(box_close_request(weak));
  }
  if (w.hotkeys) {
    HotkeysBoxCallbacks keys;
    keys.row_clicked = [weak](std::int32_t row) {
      if (auto d = weak.lock()) d->run_on_app([row](App& app, AppHandles&) { app.start_key_capture(row); });
    };
    keys.key_captured = [weak](bool ctrl, bool alt, bool shift, std::string key) {
      if (auto d = weak.lock())
        d->run_on_app([=](App& app, AppHandles&) { app.take_captured_key(ctrl, alt, shift, key); });
    };
    keys.capture_escape = on_app([](App& app, AppHandles& h) { app.escape_hotkeys_box(h); });
    w.hotkeys->set_callbacks(std::move(keys));
  }
  if (w.other) w.other->set_more_info_clicked([help] { help(HelpPage::BandwidthSharing); });
  // The countdown before a power action must always be callable off: Cancel, Esc and the title bar's
  // close all end it, and the notice stays only while a countdown still runs afterwards.
  if (w.countdown) {
    w.countdown->set_cancel_clicked(on_app([](App& app, AppHandles&) { (void)app.stop_countdown(); }));
    w.countdown->window().on_close_requested([weak] {
      auto answer = std::make_shared<CloseAnswer>(CloseAnswer::Hide);
      if (auto d = weak.lock())
        d->run_on_app([answer](App& app, AppHandles&) {
          (void)app.stop_countdown();
          const bool still_counting = std::holds_alternative<CountdownActivity>(app.activity);
          *answer = still_counting ? CloseAnswer::KeepShown : CloseAnswer::Hide;
        });
      return *answer;
    });
  }
  if (w.about) {
    AboutBoxCallbacks about;
    about.close_clicked = on_app([](App& app, AppHandles& h) { app.close_box(h); });
    about.check_now_clicked = on_app([](App& app, AppHandles&) { app.check_now(); });
    about.restart_now_clicked = on_app([](App& app, AppHandles&) { app.restart_now(); });
    w.about->set_callbacks(std::move(about));
    w.about->window().on_close_requested(box_close_request(weak));
  }
}

TrayActions tray_actions(const StartupEnv& env, const std::shared_ptr<HotkeyContext>& hotkeys,
                         SharedStopSwitch stop_switch) {
  // Posted, since the tray may call them from a thread of its own.
  std::shared_ptr<AppPoster> poster = env.poster;
  auto on_app = [poster](AppTask task) {
    return [poster, task = std::move(task)] {
      if (poster) poster->post(task);
    };
  };
  TrayActions actions;
  actions.stop_switch = std::move(stop_switch);
  actions.open = on_app([](App& app, AppHandles& h) { bring_forward(app, h.windows); });
  actions.stop = on_app([hotkeys](App& app, AppHandles&) { stop_from_tray(app, *hotkeys); });
  std::shared_ptr<quelk::WindowOps> ops = env.system ? env.system->windows : nullptr;
  actions.about = on_app([ops](App& app, AppHandles& h) {
    bring_forward(app, h.windows);
    const std::uint64_t main = h.windows.main ? h.windows.main->window().native_handle() : 0;
    if (ops && ops->is_in_modal_loop(quelk::WindowId{main})) return;
    open_and_show(app, h, BoxKind::AboutFromMain);
  });
  actions.quit = on_app([](App& app, AppHandles&) { app.quit(); });
  // Never left without a window: the one waiting in the tray comes back when the icon goes.
  actions.icon_lost = on_app([](App& app, AppHandles& h) {
    if (app.hidden_in_tray) bring_forward(app, h.windows);
  });
  return actions;
}

// A tray that did not start, or started without its icon, is reported with what the system answered,
// whether it had a taskbar and the process's rights: the usual reasons why an icon cannot be added.
void report_tray_failure(const StartupEnv& env, TrayStartAnswer answer, std::optional<std::string> text) {
  quelk::usage::AppError error = quelk::usage::AppError::of(quelk::usage::AppErrorKind::TrayFailed);
  if (answer.code != 0) error.os_code = answer.code;
  error.taskbar = answer.taskbar_exists ? quelk::usage::TaskbarState::Found : quelk::usage::TaskbarState::Missing;
  if (env.system && env.system->windows) error.rights = static_cast<std::uint8_t>(env.system->windows->integrity_level());
  if (env.usage) env.usage->report_error(error, std::move(text));
}

}  // namespace

TrayIconRect tray_icon_rect_getter(std::shared_ptr<TrayIconPlace> place, std::function<void(std::string_view)> log) {
  auto told = std::make_shared<std::once_flag>();
  return [place = std::move(place), log = std::move(log), told]() -> std::optional<quelk::Rect> {
    if (!place) return std::nullopt;
    const TrayIconPlace::Reading now = place->read();
    if (now.state == TrayIconPlace::State::Unknown)
      std::call_once(*told, [&log] {
        const std::string line = quelk::with_system_name(
            "Windows does not tell where the tray icon is, so a press on it while recording is kept as a click");
        if (log)
          log(line);
        else
          quelk::log_line(line);
      });
    return now.rect;
  };
}

void bring_forward(App& app, const UiWindows& windows) {
  // While a location is picked the main window stays hidden: the overlay answers first.
  if (app.quit_state != QuitState::Running || app.pick_state == PickState::Picking || !windows.main) return;
  app.hidden_in_tray = false;
  ToolkitWindow& main = windows.main->window();
  if (!main.is_visible()) app.show_hidden_again(main);
  app.raise_shown_again(main);
  if (app.box_open())
    if (WindowBase* box = window_of_box(windows, app.box.kind); box && box != windows.main.get()) box->window().raise();
  windows.main->refresh();
}

namespace {

// What the reactions to hotkeys ask of the system: whether a point lies on a screen, and whether the
// main window is inside a modal loop.
std::shared_ptr<HotkeyContext> make_hotkey_context(const StartupEnv& env, const UiWindows& windows,
                                                   std::uint64_t main_handle) {
  auto hotkeys = std::make_shared<HotkeyContext>();
  hotkeys->windows = windows;
  if (env.system && env.system->input) {
    std::shared_ptr<quelk::Input> input = env.system->input;
    hotkeys->on_screen = [input](quelk::Point p) { return input->on_a_screen(p); };
  }
  if (env.system && env.system->windows) {
    std::shared_ptr<quelk::WindowOps> ops = env.system->windows;
    hotkeys->in_modal_loop = [ops, main_handle] { return ops->is_in_modal_loop(quelk::WindowId{main_handle}); };
  }
  return hotkeys;
}

// The tray, when the desktop has one; without one the start goes on after a log line and a report.
void start_tray_icon(const StartupEnv& env, const UiWindows& windows, const std::shared_ptr<HotkeyContext>& hotkeys,
                     SharedStopSwitch stop_switch, const std::function<void(std::string_view)>& log) {
  const SharedTexts& strings = windows.main->strings();
  const TrayMenuTexts texts{strings.open_app(), strings.translate("Stop"), strings.about_title(), strings.quit()};
  auto tray = env.toolkit->start_tray(texts, tray_actions(env, hotkeys, std::move(stop_switch)));
  if (tray) {
    env.shell->tray = tray.value();
    if (!env.shell->tray->icon_shown()) {
      log(quelk::with_system_name(
          "Windows did not add the tray icon at the start; the tray asks again when Windows tells of a new taskbar"));
      report_tray_failure(env, env.shell->tray->icon_added_answer(), std::nullopt);
    }
  } else {
    log(tray.error().text);
    report_tray_failure(env, tray.error().answer, tray.error().text);
  }
}

// The settings as read at start, and where they are saved.
struct StartSettings {
  quelk::SettingsLoad load;
  std::optional<std::filesystem::path> path;      // none: the settings are not saved
  std::optional<std::filesystem::path> moved_to;  // where an unreadable file was set aside
};

// An unreadable file is set aside so that the defaults can take its place.
StartSettings read_start_settings(const std::filesystem::path& settings_path) {
  StartSettings out{quelk::Settings::load(settings_path), settings_path, std::nullopt};
  if (out.load.kind == quelk::SettingsLoad::Kind::Unreadable) {
    auto moved = quelk::set_aside(settings_path);
    if (moved)
      out.moved_to = moved.value();
    else
      out.path.reset();  // nothing may overwrite a file the user could still rescue
  }
  return out;
}

// What the option boxes need beyond the state.
std::shared_ptr<BoxContext> make_box_context(const StartupEnv& env, const std::shared_ptr<HotkeyContext>& hotkeys,
                                             const quelk::usage::SetupAnswer& setup) {
  auto boxes = std::make_shared<BoxContext>();
  boxes->hotkeys = hotkeys;
  if (env.system) {
    boxes->window_ops = env.system->windows;
    boxes->startup = env.system->startup;
  }
  // Only an installed copy stays where the startup entry would point: a copy run from a download or a
  // build folder is not offered start with the system.
  if (env.flags.installed && env.program_path) boxes->startup_command = quelk::startup_command(*env.program_path);
  boxes->sharing = env.shell->sharing;
  boxes->sharing_answer = std::make_shared<SharedSharingAnswer>(setup.sharing);
  boxes->setup_answer_path = env.data_folder / "setup-settings.json";
  boxes->make_device_id = [] { return quelk::random_uuid_v4(); };
  boxes->links_available = help_address(website_host(), HelpPage::Help).has_value();
  return boxes;
}

// The services of the App: the engines, usage, power, notices, tray, clock, log, updates and boxes.
AppServices make_app_services(const StartupEnv& env, const std::shared_ptr<HotkeyContext>& hotkeys,
                              SharedStopSwitch stop_switch, std::shared_ptr<BoxContext> boxes) {
  AppServices services;
  services.engines = env.engines;
  if (!services.engines && env.system) {
    // The recorder asks where the tray icon is for every press, so a press on it is not recorded.
    EngineServices engine_services{env.system->clock, env.system->input, env.system->mouse,
                                   tray_icon_rect_getter(env.shell->tray ? env.shell->tray->icon_place() : nullptr, env.log)};
    services.engines = env.make_engines ? env.make_engines(std::move(engine_services))
                                        : std::make_shared<Engines>(std::move(engine_services));
  }
  if (env.usage) services.usage = env.usage;
  if (env.system) services.power = env.system->power;
  services.notices = env.toolkit->notices();
  if (env.shell->tray) services.tray = env.shell->tray;
  services.stop_switch = std::move(stop_switch);
  if (env.system && env.system->clock) {
    std::shared_ptr<quelk::Clock> clock = env.system->clock;
    services.clock = [clock]() -> MonotonicReading { return clock->now(); };
  }
  services.log = env.log;
  // Its states reach the App through the poster; one posted before the App exists is read back from
  // the handle once the event loop runs (show_initial_update_state).
  if (!env.shell->updates && env.start_updates) env.shell->updates = env.start_updates(env.poster);
  services.updates = env.shell->updates;
  services.boxes = std::move(boxes);
  services.translate = env.toolkit->translate();
  std::weak_ptr<HotkeyContext> weak_hotkeys = hotkeys;
  services.release_recorder_side = [weak_hotkeys] {
    auto h = weak_hotkeys.lock();
    if (!h) return;
    if (h->service) {
      h->service->release(HotkeySlot::Play);
      h->service->release(HotkeySlot::Record);
    }
    if (h->windows.recorder) (void)h->windows.recorder->window().hide();
  };
  return services;
}

// The notices of the start (a session whose hotkeys and clicks reach only X programs, settings that
// could not be read, the click hotkey taken) and the log lines about the settings file.
std::vector<std::string> start_notices(App& app, const StartSettings& read, bool x_programs_only) {
  std::vector<std::string> pending;
  const Translate translate = [&app](std::string_view t) { return app.translate(t); };
  // Said in a window, not only in the log: most users never see standard error.
  if (x_programs_only) pending.push_back(translate(kXProgramsOnlyNotice));
  if (read.load.kind == quelk::SettingsLoad::Kind::Unreadable) {
    pending.push_back(notice_text(NoticeKind::SettingsUnreadable, translate));
    if (read.moved_to) {
      app.write_log_line("the settings file could not be read, and was moved to " + path_text(*read.moved_to));
      app.save_settings();
    }
  }
  if (!read.load.dropped.empty()) {
    std::string joined;
    for (std::string_view d : read.load.dropped) joined += (joined.empty() ? "" : ", ") + std::string(d);
    app.write_log_line("the settings file holds a value that this release does not know in " + joined +
                       ": the default is in use for each");
  }
  if (!app.hotkey_registered[static_cast<std::size_t>(HotkeySlot::Click)])
    pending.push_back(notice_text(NoticeKind::HotkeyTaken, translate, app.settings.shortcut.text()));
  return pending;
}

// What the start changes in the settings (the running version, the sharing answer of the setup) and
// the main window's stored place, when it still lies on a screen, kept whole on that screen.
void settle_start_settings(App& app, const StartupEnv& env, const quelk::usage::SetupAnswer& setup, AppWindow& main) {
  const std::optional<quelk::Version> running = quelk::Version::parse(running_version_text());
  if (running && app.settings.last_run_version != running) {
    app.settings.last_run_version = running;
    app.save_settings();
  }

  if (sharing_at_start(app.settings, setup.sharing, env.shell->sharing.get(), [] { return quelk::random_uuid_v4(); }))
    app.save_settings();

  if (app.settings.window_position && env.system && env.system->windows) {
    ToolkitWindow& w = main.window();
    const quelk::Point stored{app.settings.window_position->x, app.settings.window_position->y};
    if (const auto at = stored_place_on_screen(*env.system->windows, stored, w, w.width(), w.height()))
      w.set_position(*at);
  }
}

// "Restart now" quits through the UI thread.
void give_updates_a_quit_request(const StartupEnv& env) {
  if (!env.shell->updates || env.shell->updates->quit_request) return;
  std::weak_ptr<UiDispatch> weak = env.dispatch;
  env.shell->updates->quit_request = [weak] {
    if (auto d = weak.lock()) d->run_on_app([](App& app, AppHandles&) { app.quit(); });
  };
}

}  // namespace

void startup_task(StartupEnv env) {
  const auto log = [&env](std::string_view line) {
    if (env.log)
      env.log(line);
    else
      quelk::log_line(line);
  };
  if (!env.handles) return fail_startup(env, FatalError{"the windows of the app were not made", {}});
  const UiWindows windows = env.handles->windows;
  if (!windows.main) return fail_startup(env, FatalError{"the windows of the app were not made", {}});
  const std::uint64_t main_handle = windows.main->window().native_handle();
  if (main_handle == 0) return fail_startup(env, FatalError{"the main window has no native handle", {}});

  const std::filesystem::path settings_path = env.data_folder / "settings.json";
  const quelk::usage::SetupAnswer setup = quelk::usage::read_setup_answer_file(env.data_folder / "setup-settings.json");

  auto hotkeys = make_hotkey_context(env, windows, main_handle);
  env.shell->hotkeys = hotkeys;
  auto stop_switch = std::make_shared<StopSwitch>();
  start_tray_icon(env, windows, hotkeys, stop_switch, log);
  const StartSettings read = read_start_settings(settings_path);

  std::shared_ptr<BoxContext> boxes = make_box_context(env, hotkeys, setup);
  AppServices services = make_app_services(env, hotkeys, stop_switch, boxes);
  if (env.system) env.handles->window_ops = env.system->windows;

  const bool wait_in_tray = env.flags.at_login && env.shell->tray && env.shell->tray->icon_shown();
  std::unique_ptr<App> app =
      make_app(AppRecords{read.load.settings, read.path, env.data_folder / "recording.json", {main_handle}, wait_in_tray},
               std::move(services), *env.handles, env.toolkit->loop(), env.poster);

  // The hotkey service; its presses stop a run at once and post the rest to the UI thread.
  if (env.system && env.system->hotkeys)
    hotkeys->service = std::make_shared<quelk::HotkeyService>(
        quelk::HotkeyService::start(env.system->hotkeys, make_on_press(app->stop_switch(), env.poster, hotkeys)));
  set_hotkey_registered(*app, *hotkeys, HotkeySlot::Click, register_hotkey(*app, *hotkeys, HotkeySlot::Click));

  fill_main_window(*windows.main, *app);
  std::vector<std::string> pending = start_notices(*app, read, env.system && env.system->x_programs_only);
  settle_start_settings(*app, env, setup, *windows.main);
  give_updates_a_quit_request(env);

  env.dispatch->install_app(std::move(app));
  install_reactions(env, hotkeys);
  if (env.system && env.system->windows && env.handles->guards.empty()) {
    // Windows made later are guarded then, after this task has returned.
    std::function<void(std::string_view)> lasting_log = env.log;
    if (!lasting_log) lasting_log = [](std::string_view line) { quelk::log_line(line); };
    guard_windows(env.system->windows, env.handles, env.poster, lasting_log);
  }
  env.dispatch->run_on_app([](App& app, AppHandles&) { app.show_initial_update_state(); });

  if (!wait_in_tray) {
    auto shown = windows.main->window().show();
    if (!shown)
      return fail_startup(env, FatalError{"the main window could not be shown", {shown.error().text()}});
  }
  // Notices queued at start are shown even while the program waits in the tray.
  // A start at login that waits in the tray stays there: its notices must not bring the main window out.
  env.dispatch->run_on_app([pending = std::move(pending)](App& app, AppHandles&) {
    for (const std::string& text : pending) app.show_message(NoticeOwner::Main, text, OutOfTray::Leave);
  });

  std::shared_ptr<SharedSharingAnswer> answer = boxes->sharing_answer;
  env.shell->hourly = start_usage_reports(UsageStart{env.usage, env.flags.installed, env.flags.restarted, setup,
                                                     env.data_folder, [answer] { return answer->get(); },
                                                     env.shell->sharing});

  env.outcome->set(StartupOutcome::State::Finished);
}

}  // namespace pelorin
