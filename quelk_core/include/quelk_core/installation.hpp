#pragma once
// The installation record installation.json: the installation's random identifier, which the usage
// analytics use as its identity, and whether the first-open event has been confirmed.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quelk_core/atomic_write.hpp"
#include "quelk_core/result.hpp"

namespace quelk {

using UuidBytes = std::array<std::uint8_t, 16>;

// Sixteen bytes from the system's random source; nothing when it fails.
std::optional<UuidBytes> random_uuid_bytes();

// The bytes with the version (4) and variant bits set, written as 36 lower-case characters in the
// 8-4-4-4-12 form.
std::string uuid_v4_text(UuidBytes bytes);

// A random version-4 UUID text; nothing when the random source fails.
std::optional<std::string> random_uuid_v4();

// The identifier in lower case when the text is a version-4 UUID in the 8-4-4-4-12 form (hex digits in
// either case, variant 8, 9, a or b); nothing otherwise.
std::optional<std::string> is_installation_id(std::string_view text);

struct Installation {
  std::string id;  // 36 characters, lower case
  bool first_open_sent = false;

  // The record in the text of installation.json; nothing for any text that is not exactly the record
  // ({"version": 1, "id": ..., "first_open_sent": ...} in any member order, other members skipped,
  // none of the three named twice, only blanks around it).
  static std::optional<Installation> read(std::string_view text);

  // Makes a new identifier from the caller's 16 random bytes and writes it with first_open_sent false.
  static Result<Installation, FileError> create(const std::filesystem::path& path, const UuidBytes& random);

  // Writes installation.json atomically.
  static Status<FileError> write(const std::filesystem::path& path, std::string_view id, bool first_open_sent);

  // The exact bytes of installation.json: five lines, two blanks of indentation, no line break at the end.
  static std::string text(std::string_view id, bool first_open_sent);

  friend bool operator==(const Installation&, const Installation&) = default;
};

}  // namespace quelk
