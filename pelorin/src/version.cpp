#include "version.hpp"

// The build names the website (pelorin/CMakeLists.txt); this is its one fallback, and the one place
// that reads the macro.
#ifndef PELORIN_WEBSITE
#define PELORIN_WEBSITE "https://pelorin.vantorel.com"
#endif

namespace pelorin {

const char* running_version_text() noexcept { return PELORIN_VERSION_TEXT; }

std::string_view website() noexcept { return PELORIN_WEBSITE; }

std::string_view website_host() noexcept {
  constexpr std::string_view address = PELORIN_WEBSITE;
  constexpr std::string_view scheme = "https://";
  if (!address.starts_with(scheme)) return {};
  return address.substr(scheme.size());
}

}  // namespace pelorin

#undef PELORIN_WEBSITE
