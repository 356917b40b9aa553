/*
 * Reads the start's first argument, runs the installer framework's start-up routine with its
 * install and uninstall hooks, and sets the process's taskbar id. run_installer_routine passes
 * hook arguments to the InstallerHooks callbacks and reads and clears the framework's variables
 * through RoutineEnvironment, which process_environment binds to the real process environment. The
 * hooks reach the rest of the program only through HookServices.
 */
#include "entry/installer.hpp"

#include "quelk_core/settings.hpp"
#include "updates/framework.hpp"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <shobjidl.h>
#else
#include <unistd.h>
#endif

namespace pelorin {
namespace {

void write_log(const LogLine& log, std::string_view line) {
  if (log) log(line);
}

}  // namespace

StartArgs read_start_args(const std::vector<std::string>& args) {
  StartArgs out;
  if (args.empty()) return out;
  // Only the first argument counts, and "--startup" must match exactly, letter case included,
  // unlike the installer prefix.
  out.at_login = args.front() == "--startup";
  // rfind at position 0 tests for a prefix: "--VeloApp-Install" lower-cases to a match.
  out.installer_call = ascii_lower(args.front()).rfind("--veloapp-", 0) == 0;
  return out;
}

void install_hook(const HookServices& services, const quelk::Version&) {
  std::error_code ec;
  const auto status = std::filesystem::status(services.data_folder, ec);
  // A folder that exists (or cannot be looked into) means a reinstall or an update: the user's choice
  // of starting at logon stays as it is.
  if (!ec && std::filesystem::exists(status)) return;
  // Any error other than a missing folder also leaves the entry alone; only a folder known to be
  // missing counts as a first install.
  if (ec && ec != std::errc::no_such_file_or_directory) return;
  std::optional<std::string> command;
  if (services.program_path) command = quelk::startup_command(*services.program_path);
  if (!command) {
    write_log(services.log, "the startup entry was not turned on at the install: no command can be made of the path of the program");
    return;
  }
  if (!services.startup) return;
  auto written = services.startup->write_command(*command);
  if (!written)
    write_log(services.log, "the startup entry could not be turned on at the install: " + written.error().text());
}

void uninstall_hook(const HookServices& services, const quelk::Version&) {
  // Both are read before the folder that holds them goes.
  const bool usage_allowed = quelk::read_usage_data(services.data_folder / "settings.json");
  std::optional<quelk::Installation> installation;
  if (auto bytes = quelk::read_whole_file(services.data_folder / "installation.json"))
    installation = quelk::Installation::read(*bytes);
  std::error_code ec;
  // Whatever else the folder is called, deleting it could take the user's own files with it.
  if (path_text(services.data_folder.filename()) == quelk::kAppId) {
    std::filesystem::remove_all(services.data_folder, ec);
    // A folder that was already gone counts as deleted.
    if (ec && ec != std::errc::no_such_file_or_directory)
      write_log(services.log, path_text(services.data_folder) + " was not deleted: " + ec.message());
  } else {
    write_log(services.log, path_text(services.data_folder) + " is not the folder of the app, so it was not deleted");
  }
  if (services.startup) {
    auto removed = services.startup->remove();
    if (!removed) write_log(services.log, removed.error().text());
  }
  // The report needs both the consent and the installation record that were read before the
  // deletion.
  if (usage_allowed && installation && services.send_uninstalled) services.send_uninstalled(*installation);
}

RoutineEnvironment process_environment() {
  RoutineEnvironment env;
  env.is_set = [](const char* name) { return std::getenv(name) != nullptr; };
  env.clear = [](const char* name) {
#ifdef _WIN32
    // Both the Win32 environment block and the C runtime's copy, which getenv reads, are cleared.
    SetEnvironmentVariableA(name, nullptr);
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
  };
  return env;
}

RoutineEnd run_installer_routine(const std::vector<std::string>& args, const InstallerHooks& hooks,
                                 const RoutineEnvironment& env) {
  // A hook call needs a name and a version; with a single argument the routine goes on as a normal
  // start.
  if (args.size() >= 2) {
    const std::string hook = ascii_lower(args[0]);
    const bool install = hook == "--veloapp-install";
    const bool uninstall = hook == "--veloapp-uninstall";
    if (install || uninstall || hook == "--veloapp-updated" || hook == "--veloapp-obsolete") {
      // An unreadable version runs no hook, but the process still exits.
      if (const auto version = quelk::Version::parse(args[1])) {
        if (install && hooks.install) hooks.install(*version);
        if (uninstall && hooks.uninstall) hooks.uninstall(*version);
      }
      // With VELOPACK_DEBUG set, the process goes on as a normal start after the hook.
      if (!(env.is_set && env.is_set("VELOPACK_DEBUG"))) return RoutineEnd::ExitNow;
    }
  }
  // The restart flag is read before the clearing below removes it.
  const bool restart = env.is_set && env.is_set("VELOPACK_RESTART");
  if (env.clear) {
    env.clear("VELOPACK_FIRSTRUN");
    env.clear("VELOPACK_RESTART");
  }
  if (restart && hooks.restarted) hooks.restarted();
  return RoutineEnd::GoOn;
}

void take_shortcut_app_id() {
#ifdef _WIN32
  const std::string id = shortcut_app_id();
  const std::wstring wide(id.begin(), id.end());  // the id is ASCII
  // A refusal leaves the taskbar to group by the program file, as before; nothing to tell the user.
  (void)SetCurrentProcessExplicitAppUserModelID(wide.c_str());
#endif
}

}  // namespace pelorin
