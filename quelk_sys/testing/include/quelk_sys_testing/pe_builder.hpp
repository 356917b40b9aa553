#pragma once
// Builds small, made-up PE program files in memory for the tests of the program-file readers: a DOS
// stub, the PE headers, a section table and the sections' raw data, optionally with a version resource
// and with bytes after the last section (the overlay). No real system file is ever read.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace quelk::testing {

using Bytes = std::vector<std::uint8_t>;

inline void put16(Bytes& b, std::size_t at, std::uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
inline void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

struct PeSectionRecipe {
  std::uint32_t virtual_address = 0x1000;
  Bytes data;
};

struct PeRecipe {
  bool pe32_plus = true;
  std::vector<PeSectionRecipe> sections;
  std::optional<std::uint32_t> resource_rva;  // written as data directory 2
  std::uint32_t directory_count = 16;
  Bytes overlay;       // bytes after the last section's raw data
  Bytes header_bytes;  // bytes placed in the headers, after the section table
};

// Offsets of the first section's raw data, and of the section table, in files from build_pe.
inline constexpr std::size_t kPeFirstRawData = 0x400;
inline constexpr std::size_t kPeHeaderOffset = 0x40;

inline std::size_t pe_optional_header_size(bool plus) { return (plus ? 112u : 96u) + 16u * 8u; }
inline std::size_t pe_section_table_offset(bool plus) {
  return kPeHeaderOffset + 24 + pe_optional_header_size(plus);
}

inline Bytes build_pe(const PeRecipe& recipe) {
  Bytes b(kPeFirstRawData, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 60, kPeHeaderOffset);
  const std::size_t pe = kPeHeaderOffset;
  b[pe] = 'P';
  b[pe + 1] = 'E';
  put16(b, pe + 4, 0x8664);
  put16(b, pe + 6, static_cast<std::uint16_t>(recipe.sections.size()));
  const std::size_t opt_size = pe_optional_header_size(recipe.pe32_plus);
  put16(b, pe + 20, static_cast<std::uint16_t>(opt_size));
  const std::size_t opt = pe + 24;
  put16(b, opt, recipe.pe32_plus ? 0x20B : 0x10B);
  const std::size_t count_field = recipe.pe32_plus ? 108 : 92;
  put32(b, opt + count_field, recipe.directory_count);
  if (recipe.resource_rva) put32(b, opt + count_field + 4 + 2 * 8, *recipe.resource_rva);

  std::size_t table = opt + opt_size;
  std::size_t raw = kPeFirstRawData;
  for (const PeSectionRecipe& s : recipe.sections) {
    std::memcpy(b.data() + table, ".sect\0\0\0", 8);
    put32(b, table + 8, static_cast<std::uint32_t>(s.data.size()));
    put32(b, table + 12, s.virtual_address);
    put32(b, table + 16, static_cast<std::uint32_t>(s.data.size()));
    put32(b, table + 20, static_cast<std::uint32_t>(raw));
    table += 40;
    raw += s.data.size();
  }
  const std::size_t extra_at = table;
  if (extra_at + recipe.header_bytes.size() > kPeFirstRawData) return {};
  if (!recipe.header_bytes.empty()) {
    std::memcpy(b.data() + extra_at, recipe.header_bytes.data(), recipe.header_bytes.size());
  }
  for (const PeSectionRecipe& s : recipe.sections) b.insert(b.end(), s.data.begin(), s.data.end());
  b.insert(b.end(), recipe.overlay.begin(), recipe.overlay.end());
  return b;
}

// A VS_VERSIONINFO block (its fixed part) with the given version and key.
inline Bytes version_info_block(std::uint16_t major, std::uint16_t minor, std::uint16_t build,
                                std::uint16_t revision, const std::u16string& key = u"VS_VERSION_INFO") {
  Bytes d(92, 0);
  put16(d, 0, 92);
  put16(d, 2, 52);
  for (std::size_t i = 0; i < key.size() && i < 15; ++i) put16(d, 6 + 2 * i, key[i]);
  put32(d, 40, 0xFEEF04BD);
  put32(d, 44, 0x00010000);
  put32(d, 48, (std::uint32_t{major} << 16) | minor);
  put32(d, 52, (std::uint32_t{build} << 16) | revision);
  put32(d, 56, (std::uint32_t{major} << 16) | minor);
  put32(d, 60, (std::uint32_t{build} << 16) | revision);
  return d;
}

// A resource section at `rva` holding one resource of each given type (name 1, language 0x409), with
// the given data; the types in ascending order, as a resource compiler writes them.
struct ResourceRecipe {
  std::uint32_t type_id = 16;
  Bytes data;
};
inline Bytes resource_section(std::uint32_t rva, const std::vector<ResourceRecipe>& resources) {
  const std::size_t count = resources.size();
  const std::size_t root_size = 16 + 8 * count;
  Bytes r(root_size + 64 * count, 0);
  put16(r, 14, static_cast<std::uint16_t>(count));
  std::size_t data_at = r.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t names = root_size + 64 * i, languages = names + 24, entry = languages + 24;
    put32(r, 16 + 8 * i, resources[i].type_id);
    put32(r, 16 + 8 * i + 4, 0x8000'0000u | static_cast<std::uint32_t>(names));
    put16(r, names + 14, 1);
    put32(r, names + 16, 1);
    put32(r, names + 20, 0x8000'0000u | static_cast<std::uint32_t>(languages));
    put16(r, languages + 14, 1);
    put32(r, languages + 16, 0x409);
    put32(r, languages + 20, static_cast<std::uint32_t>(entry));
    put32(r, entry, rva + static_cast<std::uint32_t>(data_at));
    put32(r, entry + 4, static_cast<std::uint32_t>(resources[i].data.size()));
    data_at += resources[i].data.size();
  }
  for (const ResourceRecipe& resource : resources) r.insert(r.end(), resource.data.begin(), resource.data.end());
  return r;
}

// A resource section at `rva` holding one version resource (type 16, name 1, language 0x409) with
// `block` as its data. `type_id` replaces the type 16 to make a file without a version resource.
inline Bytes version_resource_section(std::uint32_t rva, const Bytes& block, std::uint32_t type_id = 16) {
  return resource_section(rva, {ResourceRecipe{type_id, block}});
}

}  // namespace quelk::testing
