// The updater's zip reader over arbitrary bytes: every entry that opens is read to its end, where its
// size and CRC are checked.
#include <cstddef>
#include <cstdint>
#include <span>

#include "updates/zip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pelorin::ZipLimits limits;
  limits.max_entries = 64;
  limits.max_entry_size = 1 << 20;
  auto archive = pelorin::ZipArchive::open(std::span<const std::uint8_t>(data, size), limits);
  if (!archive) return 0;
  for (std::size_t i = 0; i < archive.value().size(); ++i) (void)pelorin::read_whole_entry(archive.value(), i, 1 << 20);
  return 0;
}
