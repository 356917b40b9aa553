// The release feed's reader over arbitrary text, and the release entry checks over what it gives.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updates/feed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto entries = pelorin::parse_feed(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!entries) return 0;
  for (const pelorin::ReleaseEntry& entry : entries.value()) {
    (void)pelorin::check_release_entry(entry);
    (void)pelorin::is_plain_package_name(entry.FileName);
  }
  return 0;
}
