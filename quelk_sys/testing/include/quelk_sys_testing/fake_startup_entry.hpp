#pragma once
// A startup entry kept in memory. Each operation can be made to fail with a code.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "quelk_sys/startup_entry.hpp"

namespace quelk::testing {

class FakeStartupEntry final : public StartupEntry {
 public:
  Result<StartupState, StartupError> read() override;
  Status<StartupError> write_command(std::string_view command) override;
  Status<StartupError> write_switch_on() override;
  Status<StartupError> remove() override;

  // `operation` fails with `code` from now on (none: it works again).
  void fail(StartupError::Operation operation, std::optional<std::uint32_t> code);
  void set_state(StartupState state);
  StartupState state() const;

 private:
  std::optional<StartupError> failure_locked(StartupError::Operation operation) const;

  mutable std::mutex mutex_;
  StartupState state_;
  std::map<StartupError::Operation, std::uint32_t> failures_;
};

}  // namespace quelk::testing
