#include "entry/installer.hpp"

#include "quelk_core/settings.hpp"

#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace pelorin {
namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

#ifdef _WIN32
// A variable as Windows holds it, in UTF-16: the narrow runtime call gives it in the ANSI code page,
// which loses a user name outside it and names another folder.
std::optional<std::wstring> env_wide(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD n = GetEnvironmentVariableW(name, value.data(), size);
  if (n == 0 || n >= size) return std::nullopt;  // empty, or changed meanwhile
  value.resize(n);
  return value;
}
#else
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}
#endif

void write_log(const LogLine& log, std::string_view line) {
  if (log) log(line);
}

}  // namespace

StartArgs read_start_args(const std::vector<std::string>& args) {
  StartArgs out;
  if (args.empty()) return out;
  out.at_login = args.front() == "--startup";
  out.installer_call = ascii_lower(args.front()).rfind("--veloapp-", 0) == 0;
  return out;
}

std::optional<std::filesystem::path> program_file() {
#ifdef _WIN32
  std::wstring buffer(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return std::nullopt;
  buffer.resize(n);
  return std::filesystem::path(buffer);
#else
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return std::nullopt;
  return self;
#endif
}

std::optional<std::filesystem::path> program_folder() {
  const auto file = program_file();
  if (!file) return std::nullopt;
  return file->parent_path();
}

std::filesystem::path data_folder(const std::optional<std::string>& base,
                                  const std::optional<std::filesystem::path>& program) {
  std::filesystem::path root;
  if (base && !base->empty())
    root = std::filesystem::path(std::u8string(base->begin(), base->end()));
  else if (program)
    root = *program;
  else
    root = ".";
  return root / std::filesystem::path(std::u8string(quelk::kAppId.begin(), quelk::kAppId.end()));
}

std::filesystem::path data_folder() {
#ifdef _WIN32
  if (const std::optional<std::wstring> appdata = env_wide(L"APPDATA"); appdata && !appdata->empty())
    return std::filesystem::path(*appdata) / std::filesystem::path(std::u8string(quelk::kAppId.begin(), quelk::kAppId.end()));
  return data_folder(std::nullopt, program_folder());
#else
  std::optional<std::string> base = env_text("XDG_CONFIG_HOME");
  if (!base || base->empty()) {
    const std::optional<std::string> home = env_text("HOME");
    if (home && !home->empty()) base = *home + "/.config";
  }
  return data_folder(base, program_folder());
#endif
}

void install_hook(const HookServices& services, const quelk::Version&) {
  std::error_code ec;
  const auto status = std::filesystem::status(services.data_folder, ec);
  // A folder that exists (or cannot be looked into) means a reinstall or an update: the user's choice
  // of starting at logon stays as it is.
  if (!ec && std::filesystem::exists(status)) return;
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
    if (ec && ec != std::errc::no_such_file_or_directory)
      write_log(services.log, path_text(services.data_folder) + " was not deleted: " + ec.message());
  } else {
    write_log(services.log, path_text(services.data_folder) + " is not the folder of the app, so it was not deleted");
  }
  if (services.startup) {
    auto removed = services.startup->remove();
    if (!removed) write_log(services.log, removed.error().text());
  }
  if (usage_allowed && installation && services.send_uninstalled) services.send_uninstalled(*installation);
}

RoutineEnvironment process_environment() {
  RoutineEnvironment env;
  env.is_set = [](const char* name) { return std::getenv(name) != nullptr; };
  env.clear = [](const char* name) {
#ifdef _WIN32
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
  if (args.size() >= 2) {
    const std::string hook = ascii_lower(args[0]);
    const bool install = hook == "--veloapp-install";
    const bool uninstall = hook == "--veloapp-uninstall";
    if (install || uninstall || hook == "--veloapp-updated" || hook == "--veloapp-obsolete") {
      if (const auto version = quelk::Version::parse(args[1])) {
        if (install && hooks.install) hooks.install(*version);
        if (uninstall && hooks.uninstall) hooks.uninstall(*version);
      }
      if (!(env.is_set && env.is_set("VELOPACK_DEBUG"))) return RoutineEnd::ExitNow;
    }
  }
  const bool restart = env.is_set && env.is_set("VELOPACK_RESTART");
  if (env.clear) {
    env.clear("VELOPACK_FIRSTRUN");
    env.clear("VELOPACK_RESTART");
  }
  if (restart && hooks.restarted) hooks.restarted();
  return RoutineEnd::GoOn;
}

}  // namespace pelorin
