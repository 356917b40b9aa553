// Pelorin's process entry: the program's own services, the Qt shell, and the exit code.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "entry/program.hpp"
#include "qt/qt_shell.hpp"

int main(int argc, char** argv) {
  pelorin::narrow_library_search();
  pelorin::ProgramSetup setup;
  for (int i = 1; i < argc; ++i) setup.args.emplace_back(argv[i]);
#ifdef PELORIN_TEST_SWITCHES
  // The end-to-end tests' build of the program only (its own target): their analytics service on
  // loopback and the certificate it trusts. The program that people run never reads either.
  if (const char* endpoint = std::getenv("PELORIN_TEST_ANALYTICS_ENDPOINT")) {
    setup.analytics.endpoint = endpoint;
    // A development build carries no project key; the loopback service takes any.
    if (setup.analytics.api_key.empty()) setup.analytics.api_key = "phc_loopback";
  }
  if (const char* ca = std::getenv("PELORIN_TEST_CA_FILE")) setup.analytics.agent.extra_ca_file = ca;
#endif
  pelorin::EntryDeps deps = pelorin::program_entry_deps(std::move(setup));
  std::shared_ptr<quelk::TrayHostFactory> system_tray = deps.system->tray;
  std::shared_ptr<quelk::WindowOps> window_ops = deps.system->windows;
  deps.make_toolkit = [&argc, argv, system_tray, window_ops] {
    return pelorin::make_qt_toolkit(argc, argv, system_tray, window_ops);
  };
  for (const std::string& limitation : deps.system->limitations) deps.write_error(limitation + "\n");
  const int code = pelorin::run_entry(std::move(deps));
  std::fflush(stdout);
  std::fflush(stderr);
  // Threads left running on purpose (a notice box's, an unanswered service's) must not meet static
  // destructors on their way out.
  std::_Exit(code);
}
