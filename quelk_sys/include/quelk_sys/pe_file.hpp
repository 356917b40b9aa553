#pragma once
// Readers of the PE program-file format, for the checks made before a library is loaded or an update
// is handed over: the section table, the version resource and the main-program mark. They work on the
// bytes of a whole file, so they run (and are tested) on every platform; anything out of bounds or
// unexpected gives none, never a read past the buffer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quelk {

// One entry of the section table (40 bytes each in the file).
struct PeSection {
  std::uint32_t virtual_address = 0;  // offset 12
  std::uint32_t raw_size = 0;         // SizeOfRawData, offset 16
  std::uint32_t raw_pointer = 0;      // PointerToRawData, offset 20
  bool operator==(const PeSection&) const = default;
};

struct PeLayout {
  std::vector<PeSection> sections;
  // The RVA of the resource directory; none when the file has no resources.
  std::optional<std::uint32_t> resource_rva;
};

// One entry of a resource directory.
struct ResourceEntry {
  std::uint32_t name = 0;    // an id, or (high bit set) the offset of a name
  std::uint32_t target = 0;  // high bit set: a subdirectory; the low 31 bits: offset in the resource section
  bool is_named() const noexcept { return (name & 0x8000'0000u) != 0; }
  bool is_directory() const noexcept { return (target & 0x8000'0000u) != 0; }
  std::uint32_t target_offset() const noexcept { return target & 0x7FFF'FFFFu; }
};

// A file version as the version resource holds it.
struct FileVersion {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t build = 0;
  std::uint16_t revision = 0;
  std::string text() const;  // "1.2.3.4"
  bool operator==(const FileVersion&) const = default;
};

inline constexpr std::size_t kMaxPeSections = 96;
inline constexpr std::uint32_t kResourceTypeIcon = 3;        // RT_ICON
inline constexpr std::uint32_t kResourceTypeGroupIcon = 14;  // RT_GROUP_ICON
inline constexpr std::uint32_t kResourceTypeVersion = 16;    // RT_VERSION
inline constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;

std::optional<PeLayout> parse_pe_sections(std::span<const std::uint8_t> file);

// The file offset of an RVA: the first section whose raw data covers it decides.
std::optional<std::uint32_t> rva_to_offset(std::span<const PeSection> sections, std::uint32_t rva);

// The entries of the resource directory at `offset` in the file (at least one, all inside the file).
std::optional<std::vector<ResourceEntry>> resource_directory_entries(std::span<const std::uint8_t> file,
                                                                     std::size_t offset);

// The bytes of one resource: of the given type, with the given id (else the first of the type), in
// its first language.
std::optional<std::span<const std::uint8_t>> resource_data(std::span<const std::uint8_t> file,
                                                           std::uint32_t type,
                                                           std::optional<std::uint32_t> id = std::nullopt);

// The file version from a VS_VERSION_INFO block.
std::optional<FileVersion> parse_fixed_file_info(std::span<const std::uint8_t> data);

// The file version of a whole program file, through its version resource.
std::optional<FileVersion> file_version_of(std::span<const std::uint8_t> file);

// How many times `mark` lies wholly inside the raw data of a section (never the headers or the overlay).
std::size_t count_mark_in_sections(std::span<const std::uint8_t> file, std::span<const std::uint8_t> mark);

// The mark compiled into the program that tells its own main program file from other files.
inline constexpr std::size_t kMainProgramMarkSize = 56;
std::span<const std::uint8_t, kMainProgramMarkSize> main_program_mark();

// True when the main-program mark lies inside a section of the file; false for any other file.
bool holds_main_program_mark_in(std::span<const std::uint8_t> file);

// A program file of the app is never larger than this; a file above it is refused unread.
inline constexpr std::uint64_t kMaxProgramFileSize = 64ull * 1024 * 1024;

}  // namespace quelk
