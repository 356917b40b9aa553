#pragma once
// The program's first argument and the installer framework's calls: the start-up
// routine of an installed copy and the hooks it runs after an install, before an uninstall and after a
// restart. The hooks run without a window, a single-instance guard or a controller.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/layout.hpp"
#include "quelk_core/atomic_write.hpp"
#include "quelk_core/installation.hpp"
#include "quelk_core/version.hpp"
#include "quelk_sys/startup_entry.hpp"

namespace pelorin {

// What the first argument says about this start.
struct StartArgs {
  bool at_login = false;        // exactly "--startup": started by the startup entry
  bool installer_call = false;  // begins with "--veloapp-" after ASCII lower-casing
  friend bool operator==(const StartArgs&, const StartArgs&) = default;
};
// `args` without the program's own name.
StartArgs read_start_args(const std::vector<std::string>& args);

using LogLine = std::function<void(std::string_view)>;

// What the hooks need of the rest of the program.
struct HookServices {
  std::filesystem::path data_folder;
  std::optional<std::filesystem::path> program_path;
  std::shared_ptr<quelk::StartupEntry> startup;
  LogLine log;
  // Sends app_uninstalled for the installation; waits at most 3 seconds. Called only when usage data
  // are allowed and installation.json held an installation. None: no analytics client in this build.
  std::function<void(const quelk::Installation& installation)> send_uninstalled;
};

// After an install: a first install (no data folder yet) turns starting at logon on.
void install_hook(const HookServices& services, const quelk::Version& version);
// Before an uninstall: deletes the data folder (only when it is named after the application id) and
// the startup entry, then reports the uninstall.
void uninstall_hook(const HookServices& services, const quelk::Version& version);

// The environment as the framework's routine reads and clears it.
struct RoutineEnvironment {
  std::function<bool(const char* name)> is_set;
  std::function<void(const char* name)> clear;
};
RoutineEnvironment process_environment();

struct InstallerHooks {
  std::function<void(const quelk::Version&)> install;
  std::function<void(const quelk::Version&)> uninstall;
  std::function<void()> restarted;
};

enum class RoutineEnd : std::uint8_t { GoOn = 0, ExitNow = 1 };

// The installer framework's start-up routine for an installed copy. A hook name ("--veloapp-install",
// "--veloapp-updated", "--veloapp-obsolete", "--veloapp-uninstall", any letter case) followed by a
// version runs the install or uninstall hook and ends the process (ExitNow) unless VELOPACK_DEBUG is
// set; otherwise the routine reads and clears VELOPACK_FIRSTRUN and VELOPACK_RESTART and runs the
// restarted hook for the latter.
RoutineEnd run_installer_routine(const std::vector<std::string>& args, const InstallerHooks& hooks,
                                 const RoutineEnvironment& env);

// Gives the process the application user model id of the program's shortcuts (shortcut_app_id), so
// that the taskbar shows a pinned shortcut and the running program's windows as one button. Before
// the first window; nothing where the system has no such id.
void take_shortcut_app_id();

}  // namespace pelorin
