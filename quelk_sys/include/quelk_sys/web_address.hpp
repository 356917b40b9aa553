#pragma once
// Opening a web address (the help pages) in the user's browser. Only https addresses are opened.
//
// Fakes: quelk_sys_testing's FakeWebOpener.

#include <cstdint>
#include <string>
#include <string_view>

#include "quelk_core/result.hpp"

namespace quelk {

// Why an address was not opened.
struct OpenAddressError {
  enum class Reason : std::uint8_t {
    NoCode = 0,    // "Windows did not open the address, and gave no error code"
    WithCode = 1,  // "Windows did not open the address (error N)"
    NotHttps = 2,  // "the address was not opened: it does not begin with https://"
  };
  Reason reason = Reason::NoCode;
  std::uint32_t code = 0;  // WithCode only

  // NoCode for 0, else WithCode.
  static OpenAddressError from_code(std::uint32_t code) {
    return code == 0 ? OpenAddressError{Reason::NoCode, 0} : OpenAddressError{Reason::WithCode, code};
  }
  std::string text() const;
  friend bool operator==(const OpenAddressError&, const OpenAddressError&) = default;
};

// The system's opener. Never called with anything but an https address (open_web_address checks).
class WebOpener {
 public:
  virtual ~WebOpener() = default;
  virtual Status<OpenAddressError> open(std::string_view https_address) = 0;
};

// Opens the address when it begins with "https://" (exactly, letter case included); NotHttps
// otherwise, without asking the system.
Status<OpenAddressError> open_web_address(WebOpener& opener, std::string_view address);

}  // namespace quelk
