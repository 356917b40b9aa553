#pragma once
// A release of the program, named by three numbers ("6.7.5"), and the version file that remembers
// which downloaded update was last handed to the installer.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quelk_core/atomic_write.hpp"
#include "quelk_core/result.hpp"

namespace quelk {

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;

  // Exactly three dot-separated runs of ASCII digits, each within 32 bits; leading zeros are fine
  // ("06.7.5" is 6.7.5). Nothing around them: no blank, no sign, no line break.
  static std::optional<Version> parse(std::string_view text) noexcept;

  // The three numbers in decimal joined by dots, nothing added ("10.0.1").
  std::string text() const;

  // Releases order by major, then minor, then patch.
  friend auto operator<=>(const Version&, const Version&) = default;
  friend bool operator==(const Version&, const Version&) = default;
};

// The version file holds the text of one version and nothing else (no line break, at most 32 bytes).
inline constexpr std::size_t kVersionFileMaxBytes = 32;

// The version the file names; nothing when it is missing, unreadable, too long, not UTF-8 or holds
// anything but a version.
std::optional<Version> read_version_file(const std::filesystem::path& path);

// Writes the version's text (no line break) atomically, then reads it back; a file that does not give
// the same version fails with "the version that was written down cannot be read back".
Status<FileError> write_version_file(const std::filesystem::path& path, const Version& version);

}  // namespace quelk
