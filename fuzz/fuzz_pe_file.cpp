// The program-file readers see downloaded packages and libraries before anything trusts them: no input
// may read past the buffer, loop without end or crash.
#include <cstddef>
#include <cstdint>
#include <span>

#include "quelk_sys/pe_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  if (const auto layout = quelk::parse_pe_sections(file)) {
    if (layout->resource_rva) (void)quelk::rva_to_offset(layout->sections, *layout->resource_rva);
  }
  (void)quelk::file_version_of(file);
  (void)quelk::holds_main_program_mark_in(file);
  (void)quelk::parse_fixed_file_info(file);
  (void)quelk::resource_directory_entries(file, size > 0 ? data[0] : 0);
  return 0;
}
