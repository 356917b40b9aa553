#pragma once
// A browser that only writes down what it was asked to open. Fails on demand.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quelk_sys/web_address.hpp"

namespace quelk::testing {

class FakeWebOpener final : public WebOpener {
 public:
  Status<OpenAddressError> open(std::string_view https_address) override;

  void fail_with(std::optional<OpenAddressError> error);
  std::vector<std::string> opened() const;

 private:
  mutable std::mutex mutex_;
  std::optional<OpenAddressError> failure_;
  std::vector<std::string> opened_;
};

}  // namespace quelk::testing
