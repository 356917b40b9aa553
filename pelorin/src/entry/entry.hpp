#pragma once
// The program's entry: what kind of start this is, the single-instance guard, the windows and the
// event loop, the ordered shut-down and the exit code. The only place where a fatal error is written.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "entry/installer.hpp"
#include "entry/shell.hpp"
#include "updates/apply.hpp"

namespace pelorin {

struct EntryDeps {
  std::vector<std::string> args;  // without the program's own name
  // Whether this program file belongs to an installation of the installer framework.
  std::function<bool()> installed;
  RoutineEnvironment environment;
  HookServices hooks;
  std::shared_ptr<quelk::SystemServices> system;
  std::filesystem::path data_folder;
  // Made only once a window is needed: installer calls, second starts and the update hand-over never
  // need the toolkit (on Linux: never need a display).
  std::function<quelk::Result<std::unique_ptr<Toolkit>, std::string>()> make_toolkit;
  // Standard error: the fatal error's text and the log lines.
  std::function<void(std::string_view)> write_error;
  // The usage reporter; none: made with `make_usage` once the consent is read.
  std::shared_ptr<UsageReporter> usage;
  // Makes the usage reporter before the windows, with the installed flag and the usage-data consent
  // that settings.json holds; none: a reporter that sends nothing.
  std::function<std::shared_ptr<UsageReporter>(bool installed, bool consent)> make_usage;
  // Hands a package downloaded earlier to the installer framework, at a start or at the exit after
  // "Restart now"; true when its updater started (the process then ends with 0). None: nothing is
  // ever handed over.
  std::function<bool(HandOverMode mode, const std::filesystem::path& attempt_file)> apply_downloaded_update;
  // The Bandwidth Sharing thread's handle; none: its commands are dropped.
  std::shared_ptr<SharingHandle> sharing;
  // Starts the thread "sharing" when no handle is given, reporting its failures through `usage`;
  // `withdrawn` is called on that thread once the partner recorded a withdrawal. None, or a null
  // handle: its commands are dropped.
  std::function<std::shared_ptr<SharingHandle>(std::function<void()> withdrawn, std::shared_ptr<UsageReporter> usage)>
      start_sharing;
  // Starts the thread "updates" from the start-up task; none: no updates in this run.
  std::function<std::shared_ptr<UpdatesThread>(std::shared_ptr<AppPoster>)> start_updates;
  // For tests: the engines; none makes them over the system services.
  std::shared_ptr<EngineStarter> engines;
  std::function<std::shared_ptr<EngineStarter>(EngineServices)> make_engines;
};

// The process's exit code: 0 for a normal end, an installer call, another copy running or an update
// handed over; 1 after a fatal error.
int run_entry(EntryDeps deps);

}  // namespace pelorin
