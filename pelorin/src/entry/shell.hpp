#pragma once
// What the program's entry and its start-up task need of the GUI toolkit, and what lives from the
// start-up task to the shut-down: the hotkey service, the tray, the outside services' handles.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "app/event_loop.hpp"
#include "app/notices.hpp"
#include "app/tray_link.hpp"
#include "engines/engines.hpp"
#include "entry/fatal.hpp"
#include "app/hotkey_reactions.hpp"
#include "quelk_core/result.hpp"
#include "quelk_sys/services.hpp"
#include "services/sharing.hpp"
#include "services/updates.hpp"
#include "services/usage.hpp"
#include "ui_contracts/windows.hpp"

namespace pelorin {

// The four items of the tray menu, in their order.
struct TrayMenuTexts {
  std::string open_app;
  std::string stop;
  std::string about;
  std::string quit;
};
// Each may be called from any thread: it posts its work to the UI thread. The tray sets the stop switch's flag itself before
// it calls `stop` or `quit`, where it runs on a thread of its own.
struct TrayActions {
  Callback open, stop, about, quit;
  // The icon is gone: the desktop's tray went away, or the icon could not come back after the taskbar
  // was made again.
  Callback icon_lost;
  SharedStopSwitch stop_switch;
};

// Where the tray icon is on the screen, in the system's pixels, read by the recorder's threads for every
// press. Either the tray writes it on the UI thread whenever it may have moved, or, where the system
// tells it at any time (the tray thread's window on Windows), it is asked there at every reading.
class TrayIconPlace {
 public:
  enum class State : std::uint8_t { NoIcon = 0, Known = 1, Unknown = 2 };
  struct Reading {
    State state = State::NoIcon;
    std::optional<quelk::Rect> rect;  // only when Known
  };
  void set(State state, std::optional<quelk::Rect> rect = std::nullopt) {
    std::lock_guard lock(mutex_);
    state_ = state;
    rect_ = state == State::Known ? rect : std::nullopt;
  }
  // From now on every reading asks `live` (any thread may call it).
  void read_live(std::function<Reading()> live) {
    std::lock_guard lock(mutex_);
    live_ = std::move(live);
  }
  Reading read() const {
    std::function<Reading()> live;
    {
      std::lock_guard lock(mutex_);
      if (!live_) return {state_, rect_};
      live = live_;
    }
    Reading r = live();
    if (r.state != State::Known) r.rect.reset();
    return r;
  }

 private:
  mutable std::mutex mutex_;
  State state_ = State::NoIcon;
  std::optional<quelk::Rect> rect_;
  std::function<Reading()> live_;
};

// How the desktop answered when the tray tried to add its icon at the start, or when the tray could
// not start at all: what the report of a tray failure carries.
struct TrayStartAnswer {
  std::uint32_t code = 0;       // the system's error code of the failure; 0: it gave none
  bool taskbar_exists = false;  // whether the system had a taskbar (on Linux: a tray) then
};

// Why the tray could not start.
struct TrayStartError {
  std::string text;  // for the log and the report
  TrayStartAnswer answer;
};

// The tray icon as the shell runs it. Its menu calls the actions on the UI thread. Without a tray on
// the desktop it waits for one, and the icon is added when it appears.
class ShellTray : public TrayLink {
 public:
  // Removes the icon; the actions are not called any more.
  virtual void stop() {}
  // The answer to adding the icon at the start; it tells something only when the icon was not added.
  virtual TrayStartAnswer icon_added_answer() const { return {}; }
  const std::shared_ptr<TrayIconPlace>& icon_place() const { return place_; }

 private:
  std::shared_ptr<TrayIconPlace> place_ = std::make_shared<TrayIconPlace>();
};

class Toolkit {
 public:
  virtual ~Toolkit() = default;
  virtual EventLoop& loop() = 0;
  // The ten windows, hidden, with their identity texts; the toolkit's error text on failure.
  virtual quelk::Result<UiWindows, std::string> make_windows() = 0;
  // Runs the event loop until it is asked to end; the toolkit's error text when it failed.
  virtual std::optional<std::string> run() = 0;
  // The tray icon with its menu; why it cannot be made when it cannot.
  virtual quelk::Result<std::shared_ptr<ShellTray>, TrayStartError> start_tray(const TrayMenuTexts& texts,
                                                                              TrayActions actions) = 0;
  virtual std::shared_ptr<NoticePresenter> notices() = 0;
  // Translates texts of the context "Strings".
  virtual Translate translate() = 0;
};

// What lives from the start-up task to the shut-down; the entry takes it down in order.
struct ShellState {
  std::shared_ptr<HotkeyContext> hotkeys;
  std::shared_ptr<ShellTray> tray;
  std::shared_ptr<SharingHandle> sharing;
  std::shared_ptr<HourlyReporter> hourly;
  std::shared_ptr<UpdatesThread> updates;
  bool usage_allowed = true;
};

// The one outcome of the start-up task, as the entry finds it after the event loop.
class StartupOutcome {
 public:
  enum class State : std::uint8_t { Queued = 0, Dropped = 1, Finished = 2, Failed = 3 };
  void set(State state, std::optional<FatalError> error = std::nullopt) {
    std::lock_guard lock(mutex_);
    if (state_ != State::Queued) return;
    state_ = state;
    error_ = std::move(error);
  }
  State state() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  std::optional<FatalError> error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  mutable std::mutex mutex_;
  State state_ = State::Queued;
  std::optional<FatalError> error_;
};

struct StartFlags {
  bool installed = false;
  bool restarted = false;
  bool at_login = false;
};

// Everything the start-up task is given.
struct StartupEnv {
  std::shared_ptr<UiDispatch> dispatch;
  std::shared_ptr<AppPoster> poster;
  std::shared_ptr<AppHandles> handles;  // none: the windows were not made
  Toolkit* toolkit = nullptr;
  std::shared_ptr<quelk::SystemServices> system;
  std::filesystem::path data_folder;
  // The program file, for the startup entry's command; none when it is not known.
  std::optional<std::filesystem::path> program_path;
  std::shared_ptr<UsageReporter> usage;
  std::shared_ptr<ShellState> shell;
  std::shared_ptr<StartupOutcome> outcome;
  std::function<void(std::string_view)> log;
  StartFlags flags;
  // Starts the thread "updates", its states posted through the poster; none: no updates in this run.
  std::function<std::shared_ptr<UpdatesThread>(std::shared_ptr<AppPoster>)> start_updates;
  // For tests: the engines to start runs with; none makes them over the system services.
  std::shared_ptr<EngineStarter> engines;
  // For tests: makes the engines from the services the start-up gives them; none makes `Engines`.
  std::function<std::shared_ptr<EngineStarter>(EngineServices)> make_engines;
};

// The first closure of the event loop: everything the running program needs before the user acts.
void startup_task(StartupEnv env);

// A second start of the program, or the tray's open item: shows the main window in front.
void bring_forward(App& app, const UiWindows& windows);

// The tray icon's rectangle for the recorder (any thread); said once in the log when the system shows
// the icon but does not tell where.
TrayIconRect tray_icon_rect_getter(std::shared_ptr<TrayIconPlace> place, std::function<void(std::string_view)> log);

}  // namespace pelorin
