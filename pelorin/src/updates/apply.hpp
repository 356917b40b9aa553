#pragma once
// Hands a package that the installer framework keeps to its Update.exe: at start (once per version,
// remembered in update-attempt.txt) and at exit after "Restart now". Update.exe installs the package
// once this process has ended and starts the program again.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "updates/framework.hpp"

namespace pelorin {

enum class HandOverMode : std::uint8_t {
  AtStart = 0,
  AtLogin = 1,  // started by the startup entry: restarts with "--startup"
  AtExit = 2,   // after "Restart now": update-attempt.txt is written but not looked at
};

// The arguments of Update.exe, in their order.
std::vector<std::string> update_exe_arguments(HandOverMode mode, const std::filesystem::path& package,
                                              std::uint32_t process_id, const std::filesystem::path& root,
                                              const std::filesystem::path& packages);

struct HandOverDeps {
  ManagerMaker make_manager;
  std::shared_ptr<ProcessStarter> starter;
  std::uint32_t process_id = 0;
  std::function<void(std::string_view)> log;  // one line each
};

// The program's own: the installation around the running program, the system's process start, this
// process's id and standard error.
HandOverDeps system_hand_over_deps();

// True when Update.exe was started: the caller then ends the process at once with exit code 0 (after
// flushing standard output), running nothing else. False in every other case, each failure logged.
bool apply_downloaded_update(HandOverMode mode, const std::filesystem::path& attempt_file, const HandOverDeps& deps);

// update-attempt.txt in the data folder.
std::filesystem::path update_attempt_path();

// The hand-over after "Restart now"; true as above.
bool apply_update_at_exit(const HandOverDeps& deps);

}  // namespace pelorin
