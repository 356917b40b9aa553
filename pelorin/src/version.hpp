#pragma once

#include <string_view>

namespace pelorin {

// The maker's website as the build names it: the update feed and the launch report live there.
std::string_view website() noexcept;

// The host of the maker's website (the build's website address without "https://"), where the help
// pages live; empty when the build names no https website, and then no help link is offered.
std::string_view website_host() noexcept;

// The running program's version, as the release feed and the stored files name it.
const char* running_version_text() noexcept;

}  // namespace pelorin
