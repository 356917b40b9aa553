#include "quelk_sys/web_address.hpp"

#include "quelk_sys/system_text.hpp"

namespace quelk {

std::string OpenAddressError::text() const {
  switch (reason) {
    case Reason::NoCode:
      return std::string(system_name()) + " did not open the address, and gave no error code";
    case Reason::WithCode:
      // Unlike NoCode, this text carries the numeric code the opener reported.
      return std::string(system_name()) + " did not open the address (error " + std::to_string(code) + ")";
    case Reason::NotHttps: return "the address was not opened: it does not begin with https://";
  }
  return "the address was not opened";
}

Status<OpenAddressError> open_web_address(WebOpener& opener, std::string_view address) {
  if (!address.starts_with("https://")) return err(OpenAddressError{OpenAddressError::Reason::NotHttps, 0});
  return opener.open(address);
}

}  // namespace quelk
