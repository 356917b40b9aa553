// The updater's XML reader over arbitrary text: events are taken until the end or the first refusal.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updates/xml.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pelorin::XmlReader reader(std::string_view(reinterpret_cast<const char*>(data), size));
  // Every event consumes input, so the loop ends; the bound only guards against a reader that stalls.
  for (std::size_t i = 0; i <= size + 2; ++i) {
    auto event = reader.next();
    if (!event || event.value().kind == pelorin::XmlEvent::Kind::EndDocument) return 0;
  }
  __builtin_trap();
}
