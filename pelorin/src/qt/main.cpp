// Pelorin's process entry: the system services of this platform, the Qt shell, and the exit code.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "entry/entry.hpp"
#include "qt/qt_shell.hpp"
#include "sharing/sharing_service.hpp"
#include "updates/service.hpp"

int main(int argc, char** argv) {
  pelorin::EntryDeps deps;
  for (int i = 1; i < argc; ++i) deps.args.emplace_back(argv[i]);
  // Installed copies come from the installer framework's setup, which this build does not ship.
  deps.installed = [] { return false; };
  deps.environment = pelorin::process_environment();
  deps.system = std::shared_ptr<quelk::SystemServices>(quelk::make_system_services());
  deps.data_folder = pelorin::data_folder();
  deps.hooks.data_folder = deps.data_folder;
  deps.hooks.program_path = pelorin::program_file();
  deps.hooks.startup = deps.system->startup;
  deps.write_error = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
  };
  deps.hooks.log = [](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  };
  std::shared_ptr<quelk::FileChecks> files = deps.system->files;
  deps.start_sharing = [files](std::function<void()> withdrawn) -> std::shared_ptr<pelorin::SharingHandle> {
    pelorin::SharingStart start;
    start.files = files;
    start.notify_consent_withdrawn = std::move(withdrawn);
    return pelorin::start_sharing(std::move(start));
  };
  deps.start_updates = [files](std::shared_ptr<pelorin::AppPoster> poster) -> std::shared_ptr<pelorin::UpdatesThread> {
    return pelorin::start_program_updates(std::move(poster), files);
  };
  std::shared_ptr<quelk::TrayHostFactory> system_tray = deps.system->tray;
  deps.make_toolkit = [&argc, argv, system_tray] { return pelorin::make_qt_toolkit(argc, argv, system_tray); };
  for (const std::string& limitation : deps.system->limitations) deps.write_error(limitation + "\n");
  const int code = pelorin::run_entry(std::move(deps));
  std::fflush(stdout);
  std::fflush(stderr);
  // Threads left running on purpose (a notice box's, an unanswered service's) must not meet static
  // destructors on their way out.
  std::_Exit(code);
}
