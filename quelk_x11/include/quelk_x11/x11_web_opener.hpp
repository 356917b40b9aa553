#pragma once
// Opening an https address in the user's browser with xdg-open. The address is one argument of the
// program's argument list: no shell ever reads it.

#include <string>

#include "quelk_sys/web_address.hpp"

namespace quelk::x11 {

class XdgWebOpener final : public WebOpener {
 public:
  // `program` is looked up on PATH.
  explicit XdgWebOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
  // Starts the opener and returns; its exit is collected on a thread "open-address" of its own.
  Status<OpenAddressError> open(std::string_view https_address) override;

 private:
  std::string program_;
};

}  // namespace quelk::x11
