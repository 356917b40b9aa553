// The updater's package check over arbitrary bytes: the zip layout, every entry's path and place, the
// notes and the unpack budget, as a downloaded package meets them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updates/release.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::atomic<bool> never{false};
  (void)pelorin::check_package(std::string_view(reinterpret_cast<const char*>(data), size), quelk::Version{6, 8, 0},
                               never);
  return 0;
}
