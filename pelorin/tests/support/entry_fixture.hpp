#pragma once
// What the tests that run the program's entry share: a data folder of their own under the temporary
// folder, the fake system, and the entry's dependencies that point at both.

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "entry/entry.hpp"
#include "quelk_sys_testing/fake_system.hpp"

namespace pelorin::testing {

class EntryFixture {
 public:
  // A new parent folder named after `prefix`; the data folder below it is left for the test to make.
  void make_root(std::string_view prefix) {
    std::random_device rd;
    root_ = std::filesystem::temp_directory_path() / (std::string(prefix) + "-" + std::to_string(rd()) + std::to_string(rd()));
    folder = root_ / "Vantorel.Pelorin";
  }
  void remove_root() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

  // The entry's hooks, system and data folder for this fixture; the hooks' lines go to `log`. Not
  // installed, nothing in the environment.
  EntryDeps entry_deps() {
    EntryDeps deps;
    deps.installed = [] { return false; };
    deps.environment.is_set = [](const char*) { return false; };
    deps.environment.clear = [](const char*) {};
    deps.hooks.data_folder = folder;
    deps.hooks.program_path = std::filesystem::path("/opt/pelorin/pelorin");
    deps.hooks.startup = system.startup;
    deps.hooks.log = [this](std::string_view l) { log += std::string(l) + "\n"; };
    deps.system = system.services();
    deps.data_folder = folder;
    return deps;
  }

  std::filesystem::path root_;
  std::filesystem::path folder;
  quelk::testing::FakeSystem system;
  std::string log;
};

}  // namespace pelorin::testing
