#include "version.hpp"

namespace pelorin {

const char* running_version_text() noexcept { return PELORIN_VERSION_TEXT; }

std::string_view website_host() noexcept {
  constexpr std::string_view address = PELORIN_WEBSITE;
  constexpr std::string_view scheme = "https://";
  if (!address.starts_with(scheme)) return {};
  return address.substr(scheme.size());
}

}  // namespace pelorin
