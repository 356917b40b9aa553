#pragma once
// One copy per user session: a lock file (flock) and a Unix socket in a private folder of the user's
// runtime folder. The first copy holds the lock and listens; a later copy finds the lock held,
// connects (unless it was started at logon) and ends. The listener accepts only peers of this user.

#include <filesystem>

#include "quelk_sys/instance.hpp"

namespace quelk::x11 {

// $XDG_RUNTIME_DIR when it is an absolute path, else a folder of this user under the temporary folder.
std::filesystem::path default_runtime_folder();

class LockFileInstances final : public Instances {
 public:
  explicit LockFileInstances(std::filesystem::path runtime_folder = default_runtime_folder())
      : runtime_(std::move(runtime_folder)) {}
  InstanceAcquire acquire(std::string_view app_id, bool at_login, std::function<void()> on_second_launch) override;

 private:
  std::filesystem::path runtime_;
};

}  // namespace quelk::x11
