/*
 * Feeds arbitrary bytes to the JSON parser as text and drops the result.
 */
#include "quelk_core/json.hpp"
#include <cstdint>
#include <cstddef>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* d, size_t n) {
  (void)quelk::json::parse(std::string_view(reinterpret_cast<const char*>(d), n));
  return 0;
}
