#pragma once
// Power actions that are only written down. Fails on demand.

#include <mutex>
#include <optional>
#include <vector>

#include "quelk_sys/power.hpp"

namespace quelk::testing {

class FakePower final : public Power {
 public:
  Status<PowerError> run(PowerAction action) override;

  // Every later action fails with `error` (none: they succeed again).
  void fail_with(std::optional<PowerError> error);
  std::vector<PowerAction> actions() const;

 private:
  mutable std::mutex mutex_;
  std::optional<PowerError> failure_;
  std::vector<PowerAction> actions_;
};

}  // namespace quelk::testing
