/*
 * Reads a Windows PE file held in memory, with every read bounds-checked so that a short or
 * malformed file yields none instead of a read past the end. parse_pe_sections finds the section
 * table and the resource directory's RVA. resource_data maps RVAs to file offsets through the
 * sections and walks the resource tree from type to name to language, and file_version_of reads
 * the version resource. The mark functions count a fixed byte string only inside section data.
 */
#include "quelk_sys/pe_file.hpp"

#include <algorithm>
#include <functional>
#include <limits>

namespace quelk {
namespace {

// Little-endian reads that refuse anything past the end of the buffer.
std::optional<std::uint16_t> u16_at(std::span<const std::uint8_t> b, std::uint64_t at) {
  // Comparing at with the size before subtracting keeps size - at from wrapping.
  if (at > b.size() || b.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

std::optional<std::uint32_t> u32_at(std::span<const std::uint8_t> b, std::uint64_t at) {
  if (at > b.size() || b.size() - at < 4) return std::nullopt;
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

constexpr std::uint16_t kMagicPe32 = 0x10B;
constexpr std::uint16_t kMagicPe32Plus = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;  // IMAGE_DIRECTORY_ENTRY_RESOURCE

// The bytes of the mark: any fixed 56 bytes will do, as long as the program and the check agree and no
// other file of the app carries them by chance.
constexpr char kMarkText[] = "quelk:main-program:6d1f0b93c4e8a27f5b19e0d4c6a3f8172e5b9";
static_assert(sizeof(kMarkText) - 1 == kMainProgramMarkSize);

}  // namespace

std::string FileVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(build) + "." +
         std::to_string(revision);
}

std::optional<PeLayout> parse_pe_sections(std::span<const std::uint8_t> file) {
  // 64 bytes cover the DOS header, so the read of the PE header offset at byte 60 cannot fail.
  if (file.size() < 64 || file[0] != 'M' || file[1] != 'Z') return std::nullopt;
  const std::uint64_t pe = *u32_at(file, 60);
  const auto signature = u32_at(file, pe);
  if (!signature || *signature != 0x0000'4550u) return std::nullopt;  // "PE\0\0"
  const auto count = u16_at(file, pe + 6);
  const auto optional_size = u16_at(file, pe + 20);
  const auto magic = u16_at(file, pe + 24);
  if (!count || !optional_size || !magic) return std::nullopt;
  if (*count > kMaxPeSections) return std::nullopt;
  if (*magic != kMagicPe32 && *magic != kMagicPe32Plus) return std::nullopt;

  // The section table follows the optional header, whose size comes from the file. The sum is made
  // in 64 bits, and the whole table is checked against the file size once.
  const std::uint64_t table = pe + 24 + *optional_size;
  const std::uint64_t table_end = table + std::uint64_t{*count} * 40;
  if (table_end > file.size()) return std::nullopt;

  PeLayout layout;
  layout.sections.reserve(*count);
  for (std::uint64_t at = table; at < table_end; at += 40) {
    // Each 40-byte header gives the virtual address at 12, the raw size at 16 and the raw data
    // pointer at 20.
    layout.sections.push_back({*u32_at(file, at + 12), *u32_at(file, at + 16), *u32_at(file, at + 20)});
  }

  // The directory count and the directories sit further into the optional header for PE32+.
  const std::uint64_t count_field = *magic == kMagicPe32 ? 92 : 108;
  const std::uint64_t directories = count_field + 4;
  const std::uint64_t entry = directories + kResourceDirectoryIndex * 8;
  // For PE32 the count is at 92, the directories start at 96 and the resource entry at 112, so the
  // header must be at least 120 bytes; otherwise resource_rva stays empty.
  if (*optional_size >= entry + 8) {
    const std::uint64_t opt = pe + 24;
    const auto directory_count = u32_at(file, opt + count_field);
    const auto rva = u32_at(file, opt + entry);
    if (directory_count && rva && *directory_count > kResourceDirectoryIndex && *rva != 0) {
      layout.resource_rva = *rva;
    }
  }
  return layout;
}

std::optional<std::uint32_t> rva_to_offset(std::span<const PeSection> sections, std::uint32_t rva) {
  for (const PeSection& s : sections) {
    const std::uint64_t start = s.virtual_address;
    const std::uint64_t end = start + s.raw_size;
    // Only the raw bytes of a section are mapped: with virtual address 0x1000, raw size 0x200 and
    // raw pointer 0x400, RVA 0x1010 gives offset 0x410 while RVA 0x1200 falls outside it.
    if (start <= rva && rva < end) {
      const std::uint64_t offset = std::uint64_t{rva} - start + s.raw_pointer;
      if (offset > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      return static_cast<std::uint32_t>(offset);
    }
  }
  return std::nullopt;
}

std::optional<std::vector<ResourceEntry>> resource_directory_entries(std::span<const std::uint8_t> file,
                                                                     std::size_t offset) {
  const auto named = u16_at(file, std::uint64_t{offset} + 12);
  const auto ids = u16_at(file, std::uint64_t{offset} + 14);
  if (!named || !ids) return std::nullopt;
  // The directory header is 16 bytes, with the named and the id entry counts at 12 and 14, and
  // 8-byte entries follow. An empty directory is none, and checking the last entry's end against
  // the file covers every read below.
  const std::uint64_t count = std::uint64_t{*named} + *ids;
  const std::uint64_t first = std::uint64_t{offset} + 16;
  if (count == 0 || first + count * 8 > file.size()) return std::nullopt;
  std::vector<ResourceEntry> entries;
  entries.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    entries.push_back({*u32_at(file, first + i * 8), *u32_at(file, first + i * 8 + 4)});
  }
  return entries;
}

std::optional<FileVersion> parse_fixed_file_info(std::span<const std::uint8_t> data) {
  if (data.size() < 92) return std::nullopt;
  // The value length must be at least 52 bytes, the size of the fixed file info; 92 is its start
  // at 40 plus those 52.
  if (*u16_at(data, 2) < 52) return std::nullopt;
  static constexpr char16_t kKey[] = u"VS_VERSION_INFO";  // 15 units and the NUL: 32 bytes from byte 6
  for (std::size_t i = 0; i < 16; ++i) {
    if (*u16_at(data, 6 + i * 2) != static_cast<std::uint16_t>(kKey[i])) return std::nullopt;
  }
  // The fixed info starts at 40, the first 32-bit boundary after the 32-byte key at byte 6.
  if (*u32_at(data, 40) != kFixedFileInfoSignature) return std::nullopt;
  const std::uint32_t ms = *u32_at(data, 48);
  const std::uint32_t ls = *u32_at(data, 52);
  // Each 32-bit word holds two parts, high first: ms 0x00010002 and ls 0x00030004 give 1.2.3.4.
  return FileVersion{static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms & 0xFFFF),
                     static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls & 0xFFFF)};
}

std::optional<std::span<const std::uint8_t>> resource_data(std::span<const std::uint8_t> file,
                                                           std::uint32_t type,
                                                           std::optional<std::uint32_t> id) {
  const auto layout = parse_pe_sections(file);
  if (!layout || !layout->resource_rva) return std::nullopt;
  const auto root = rva_to_offset(layout->sections, *layout->resource_rva);
  if (!root) return std::nullopt;

  const auto by_id = [](std::uint32_t want) {
    return [want](const ResourceEntry& e) { return !e.is_named() && e.name == want; };
  };
  const auto root_entries = resource_directory_entries(file, *root);
  if (!root_entries) return std::nullopt;
  const auto of_type = std::find_if(root_entries->begin(), root_entries->end(), by_id(type));
  if (of_type == root_entries->end() || !of_type->is_directory()) return std::nullopt;

  // Type, then name, then language: two subdirectories, then the data entry.
  ResourceEntry step = *of_type;
  for (int level = 0; level < 2; ++level) {
    const auto entries = resource_directory_entries(file, std::uint64_t{*root} + step.target_offset());
    if (!entries) return std::nullopt;
    auto chosen = entries->begin();
    // At the name level an id picks that entry and no id takes the first; at the language level
    // the first entry is always taken.
    if (level == 0 && id) {
      chosen = std::find_if(entries->begin(), entries->end(), by_id(*id));
      if (chosen == entries->end()) return std::nullopt;
    }
    step = *chosen;
    // The name level must lead to a directory and the language level to a data entry; anything
    // else is none.
    if (step.is_directory() != (level == 0)) return std::nullopt;
  }

  const std::uint64_t data_entry = std::uint64_t{*root} + step.target_offset();
  const auto data_rva = u32_at(file, data_entry);
  const auto data_size = u32_at(file, data_entry + 4);
  if (!data_rva || !data_size) return std::nullopt;
  const auto data_offset = rva_to_offset(layout->sections, *data_rva);
  if (!data_offset || std::uint64_t{*data_offset} + *data_size > file.size()) return std::nullopt;
  return file.subspan(*data_offset, *data_size);
}

std::optional<FileVersion> file_version_of(std::span<const std::uint8_t> file) {
  const auto data = resource_data(file, kResourceTypeVersion);
  if (!data) return std::nullopt;
  return parse_fixed_file_info(*data);
}

std::size_t count_mark_in_sections(std::span<const std::uint8_t> file, std::span<const std::uint8_t> mark) {
  const auto layout = parse_pe_sections(file);
  // A file that is not PE, or is shorter than the mark, has no marks.
  if (!layout || mark.empty() || file.size() < mark.size()) return 0;
  std::size_t count = 0;
  const std::boyer_moore_horspool_searcher searcher(mark.begin(), mark.end());
  auto from = file.begin();
  while (true) {
    const auto hit = std::search(from, file.end(), searcher);
    if (hit == file.end()) break;
    const std::uint64_t position = static_cast<std::uint64_t>(hit - file.begin());
    // A hit counts only if all its bytes lie inside one section's raw data, so hits in headers or
    // between sections are ignored.
    const bool inside = std::any_of(layout->sections.begin(), layout->sections.end(), [&](const PeSection& s) {
      return s.raw_pointer <= position &&
             position + mark.size() <= std::uint64_t{s.raw_pointer} + s.raw_size;
    });
    if (inside) ++count;
    // Searching on from one past the hit also counts overlapping hits.
    from = hit + 1;
  }
  return count;
}

std::span<const std::uint8_t, kMainProgramMarkSize> main_program_mark() {
  // Kept as bytes in the program's read-only data, where the check of a program file finds it.
  static constexpr std::array<std::uint8_t, kMainProgramMarkSize> mark = [] {
    std::array<std::uint8_t, kMainProgramMarkSize> m{};
    for (std::size_t i = 0; i < kMainProgramMarkSize; ++i) m[i] = static_cast<std::uint8_t>(kMarkText[i]);
    return m;
  }();
  return std::span<const std::uint8_t, kMainProgramMarkSize>(mark);
}

bool holds_main_program_mark_in(std::span<const std::uint8_t> file) {
  return count_mark_in_sections(file, main_program_mark()) > 0;
}

}  // namespace quelk
