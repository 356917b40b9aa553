#pragma once
// The program's own entry dependencies: the system services of this platform, its data folder, the
// installer framework's installation around the program file, the usage reporter with its analytics
// client, the update hand-over, Bandwidth Sharing and the updates thread. Main adds the toolkit.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "entry/entry.hpp"
#include "updates/framework.hpp"
#include "usage/reporter.hpp"

namespace pelorin {

struct ProgramSetup {
  std::vector<std::string> args;  // without the program's own name
  // The installer framework's installation around the running program file: on Linux never one.
  ManagerMaker make_manager = system_update_manager();
  std::shared_ptr<quelk::SystemServices> system;  // none: this platform's
  std::optional<std::filesystem::path> data_folder;  // none: the user's
  AnalyticsSettings analytics = analytics_settings();  // where usage data go: this build's service
};

EntryDeps program_entry_deps(ProgramSetup setup);

// Windows: from here on a library loaded by name comes from the program's folder, System32 and the
// folders added on purpose, never from the current folder or PATH. Main calls it first, before Qt or
// anything else loads a library. Elsewhere it does nothing.
void narrow_library_search();

}  // namespace pelorin
