#pragma once

#include <string_view>

namespace pelorin {

// The host of the maker's website: the help pages, the launch report and the release feed live there.
inline constexpr std::string_view kWebsiteHost = "pelorin.vantorel.com";

// The running program's version, as the release feed and the stored files name it.
const char* running_version_text() noexcept;

}  // namespace pelorin
