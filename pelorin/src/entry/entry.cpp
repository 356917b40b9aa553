#include "entry/entry.hpp"

#include <mutex>
#include <variant>

#include "quelk_core/settings.hpp"
#include "quelk_core/version.hpp"
#include "version.hpp"

namespace pelorin {
namespace {

// Where a second start finds the UI thread once it exists.
struct PosterSlot {
  std::mutex mutex;
  std::shared_ptr<AppPoster> poster;
  void set(std::shared_ptr<AppPoster> p) {
    std::lock_guard lock(mutex);
    poster = std::move(p);
  }
  std::shared_ptr<AppPoster> get() {
    std::lock_guard lock(mutex);
    return poster;
  }
};

void repair_startup_entry(const EntryDeps& deps, const std::function<void(std::string_view)>& log) {
  if (!deps.system || !deps.system->startup || !deps.hooks.program_path) return;
  const std::optional<std::string> command = quelk::startup_command(*deps.hooks.program_path);
  if (!command) return;
  auto state = deps.system->startup->read();
  if (!state) {
    log("the startup entry could not be repaired: " + state.error().text());
    return;
  }
  // A switched-off entry is the user's choice, whatever program it names.
  if (!state.value().command || state.value().startup_switch == quelk::StartupSwitch::Off) return;
  if (*state.value().command == *command) return;
  auto written = deps.system->startup->write_command(*command);
  if (!written) log("the startup entry could not be repaired: " + written.error().text());
}

}  // namespace

int run_entry(EntryDeps deps) {
  const auto log = [&deps](std::string_view line) {
    if (deps.write_error) deps.write_error(std::string(line) + "\n");
  };

  // 1-2: the kind of start, and the installer framework's calls.
  const StartArgs start = read_start_args(deps.args);
  StartFlags flags;
  flags.at_login = start.at_login;
  flags.installed = deps.installed && deps.installed();
  if (!flags.installed) {
    if (start.installer_call) return 0;
  } else {
    InstallerHooks hooks;
    hooks.install = [&deps](const quelk::Version& v) { install_hook(deps.hooks, v); };
    hooks.uninstall = [&deps](const quelk::Version& v) { uninstall_hook(deps.hooks, v); };
    hooks.restarted = [&flags] { flags.restarted = true; };
    if (run_installer_routine(deps.args, hooks, deps.environment) == RoutineEnd::ExitNow) return 0;
    if (start.installer_call) return 0;
  }

  // Before anything is shown, the instance guard's windows included, as the system asks of this id.
  take_shortcut_app_id();

  // 3: one copy per user.
  auto slot = std::make_shared<PosterSlot>();
  std::unique_ptr<quelk::InstanceGuard> guard;
  if (deps.system && deps.system->instances) {
    quelk::InstanceAcquire acquired =
        deps.system->instances->acquire(quelk::kAppId, flags.at_login, [slot] {
          if (auto poster = slot->get())
            poster->post([](App& app, AppHandles& h) { bring_forward(app, h.windows); });
        });
    if (std::holds_alternative<quelk::AnotherCopyRuns>(acquired)) return 0;
    if (auto* held = std::get_if<std::unique_ptr<quelk::InstanceGuard>>(&acquired)) guard = std::move(*held);
  }

  // 4-5: the installed copy's update hand-over and startup entry.
  if (flags.installed) {
    const std::filesystem::path attempt = deps.data_folder / "update-attempt.txt";
    const auto running = quelk::Version::parse(running_version_text());
    if (const auto named = quelk::read_version_file(attempt); named && running && !(*named > *running)) {
      std::error_code ec;
      std::filesystem::remove(attempt, ec);
    }
    const HandOverMode mode = flags.at_login ? HandOverMode::AtLogin : HandOverMode::AtStart;
    if (!flags.restarted && deps.apply_downloaded_update && deps.apply_downloaded_update(mode, attempt)) return 0;
    repair_startup_entry(deps, log);
  }

  // 6: usage consent as the settings file holds it, and the reporter that every part reports through;
  // with consent its analytics client is made now.
  auto shell = std::make_shared<ShellState>();
  shell->usage_allowed = quelk::read_usage_data(deps.data_folder / "settings.json");
  if (!deps.usage && deps.make_usage) deps.usage = deps.make_usage(flags.installed, shell->usage_allowed);
  if (!deps.usage) deps.usage = std::make_shared<UsageReporter>();
  shell->sharing = deps.sharing;
  if (!shell->sharing && deps.start_sharing)
    shell->sharing = deps.start_sharing(
        [slot] {
          if (auto poster = slot->get()) poster->post([](App& app, AppHandles&) { app.consent_withdrawn(); });
        },
        deps.usage);
  deps.usage->set_consent(shell->usage_allowed);

  std::optional<FatalError> fatal;
  std::unique_ptr<Toolkit> toolkit;
  std::shared_ptr<UiGate> gate;
  std::shared_ptr<UiDispatch> dispatch;
  auto outcome = std::make_shared<StartupOutcome>();

  // 7-10: the windows and the event loop.
  auto made = deps.make_toolkit ? deps.make_toolkit()
                                : quelk::Result<std::unique_ptr<Toolkit>, std::string>(quelk::err(std::string("no toolkit")));
  std::optional<UiWindows> windows;
  if (!made) {
    fatal = FatalError{"the windows of the app could not be made", {made.error()}};
  } else {
    toolkit = std::move(made.value());
    auto w = toolkit->make_windows();
    if (!w)
      fatal = FatalError{"the windows of the app could not be made", {w.error()}};
    else
      windows = std::move(w.value());
  }
  if (!fatal) {
    EventLoop& loop = toolkit->loop();
    gate = std::make_shared<UiGate>(loop);
    dispatch = UiDispatch::make(loop);
    auto handles = std::make_shared<AppHandles>();
    handles->windows = *windows;
    dispatch->install_handles(handles);
    auto poster = std::make_shared<AppPoster>(gate, dispatch);
    slot->set(poster);

    StartupEnv env;
    env.dispatch = dispatch;
    env.poster = poster;
    env.handles = handles;
    env.toolkit = toolkit.get();
    env.system = deps.system;
    env.data_folder = deps.data_folder;
    env.program_path = deps.hooks.program_path;
    env.usage = deps.usage;
    env.shell = shell;
    env.outcome = outcome;
    env.log = log;
    env.flags = flags;
    env.engines = deps.engines;
    env.make_engines = deps.make_engines;
    env.start_updates = deps.start_updates;
    // The closure marks the outcome as dropped when it goes without having run.
    struct Task {
      StartupEnv env;
      bool ran = false;
      ~Task() {
        if (!ran && env.outcome) env.outcome->set(StartupOutcome::State::Dropped);
      }
    };
    auto task = std::make_shared<Task>();
    task->env = std::move(env);
    const bool queued = loop.post([task] {
      task->ran = true;
      startup_task(task->env);
    });
    task.reset();
    if (!queued) {
      fatal = FatalError{"the event loop took no work before it started", {"the event loop refused the work"}};
    } else if (auto failed = toolkit->run()) {
      fatal = FatalError{"the event loop failed", {*failed}};
    }
  }

  // 11-12: the ordered shut-down.
  slot->set(nullptr);
  if (dispatch) {
    std::unique_ptr<App> app = dispatch->take_app();
    app.reset();
  }
  if (shell->hotkeys && shell->hotkeys->service) shell->hotkeys->service->stop();
  if (shell->tray) shell->tray->stop();
  bool update_waits = false;
  const bool handles_made = dispatch && dispatch->take_handles();
  // Bandwidth Sharing starts before the windows are made, so it is told to stop even when they were not.
  if (shell->sharing) shell->sharing->shut_down(std::chrono::seconds(3));
  if (handles_made) {
    if (shell->hourly) shell->hourly->stop();
    if (shell->updates) update_waits = shell->updates->stop();
  }
  if (gate) gate->close();
  // Read while a task the loop never ran is still queued in it.
  const StartupOutcome::State outcome_state = outcome->state();
  // Whatever holds a window or a tray icon goes before the toolkit that made them. The windows'
  // reactions hold the hotkey context, which holds the windows: that ring is cut here.
  if (shell->hotkeys) shell->hotkeys->windows = {};
  shell->hotkeys.reset();
  shell->tray.reset();
  windows.reset();
  dispatch.reset();
  toolkit.reset();

  // 13-14: the start-up task's outcome.
  if (!fatal) {
    switch (outcome_state) {
      case StartupOutcome::State::Queued:
        fatal = FatalError{"the event loop ended before the window was connected", {"receiving on an empty channel"}};
        break;
      case StartupOutcome::State::Dropped:
        fatal = FatalError{"the event loop ended before the window was connected", {"receiving on a closed channel"}};
        break;
      case StartupOutcome::State::Failed: fatal = outcome->error(); break;
      case StartupOutcome::State::Finished: break;
    }
  }
  // 15-17: what the analytics client holds goes out, within its flush limit, before the process ends.
  if (fatal) {
    deps.usage->report_error(quelk::usage::AppError::of(quelk::usage::AppErrorKind::StartFailed),
                             quelk::usage::ErrorCause(fatal->context, fatal->causes));
    guard.reset();
    deps.usage->flush();
    deps.usage.reset();
    if (deps.write_error) deps.write_error(fatal->text() + "\n");
    return 1;
  }
  // An update is handed over at exit only by the copy that holds the guard.
  if (update_waits && guard && deps.apply_downloaded_update) {
    deps.usage->flush();
    if (deps.apply_downloaded_update(HandOverMode::AtExit, deps.data_folder / "update-attempt.txt")) return 0;
    deps.usage.reset();
    guard.reset();
    return 0;
  }
  guard.reset();
  deps.usage->flush();
  deps.usage.reset();
  return 0;
}

}  // namespace pelorin
