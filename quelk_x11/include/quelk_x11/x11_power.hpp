#pragma once
// Power actions through logind on the system bus (org.freedesktop.login1): the session's Lock and
// Terminate, and the manager's PowerOff, Suspend and Hibernate. A refusal comes back with logind's
// own words as the error's reason.

#include <string>

#include "quelk_sys/power.hpp"

namespace quelk::x11 {

// The error code of a D-Bus error name (errno values: EACCES for a refusal, ETIMEDOUT, ENOENT for a
// service that is not there, ...); EIO for names it does not know.
std::uint32_t code_of_bus_error(std::string_view name);

class LogindPower final : public Power {
 public:
  // An empty address means the system bus; tests give the address of a private bus.
  explicit LogindPower(std::string bus_address = {}) : address_(std::move(bus_address)) {}
  Status<PowerError> run(PowerAction action) override;

 private:
  std::string address_;
};

}  // namespace quelk::x11
