// Any bytes as installation.json: the reader answers a record or nothing, and a record it answers
// writes back to a text it reads as the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quelk_core/installation.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = quelk::Installation::read(text);
  (void)quelk::is_installation_id(text);
  if (read) {
    const auto again = quelk::Installation::read(quelk::Installation::text(read->id, read->first_open_sent));
    if (again != read) std::abort();
  }
  return 0;
}
