/*
 * Makes, checks, reads and writes the random installation identifier, a version 4 UUID kept in a
 * small JSON file beside a first_open_sent flag. Random bytes come from the system generator, and
 * uuid_v4_text stamps the version and variant bits and prints the bytes as hex.
 * Installation::create writes the new record before returning it. Installation::read accepts a
 * file only when it holds exactly one each of version 1, a well-formed id and a boolean flag, and
 * is_installation_id lower-cases the id it accepts.
 */
#include "quelk_core/installation.hpp"

#include "quelk_core/json.hpp"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <random>
#endif

namespace quelk {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

}  // namespace

std::optional<UuidBytes> random_uuid_bytes() {
  UuidBytes bytes{};
#ifdef _WIN32
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return std::nullopt;
#else
  try {
    std::random_device source;
    // Each 32-bit draw fills four bytes, low byte first.
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
      const auto word = static_cast<std::uint32_t>(source());
      for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
#endif
  return bytes;
}

std::string uuid_v4_text(UuidBytes bytes) {
  // Byte 6 gets version 4 in its high nibble and byte 8 the variant bits 10: 0xA7 becomes 0x47 and
  // 0xFF becomes 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout of 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::optional<std::string> random_uuid_v4() {
  auto bytes = random_uuid_bytes();
  if (!bytes) return std::nullopt;
  return uuid_v4_text(*bytes);
}

std::optional<std::string> is_installation_id(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? text[i] != '-' : !is_hex(text[i])) return std::nullopt;
  }
  // Character 14 is the version digit and character 19 the variant one, matching what uuid_v4_text
  // writes; upper-case hex is accepted and lowered below.
  if (text[14] != '4') return std::nullopt;
  switch (text[19]) {
    case '8': case '9': case 'a': case 'b': case 'A': case 'B':
      break;
    default:
      return std::nullopt;
  }
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::optional<Installation> Installation::read(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && is_blank(text[start])) ++start;
  // Leading blanks are allowed, but the first other character must open an object.
  if (start == text.size() || text[start] != '{') return std::nullopt;
  auto parsed = json::parse(text.substr(start));
  if (!parsed || !parsed->is_object()) return std::nullopt;

  const json::Value* version = nullptr;
  const json::Value* id = nullptr;
  const json::Value* sent = nullptr;
  for (const auto& [key, value] : parsed->members) {
    // Only these three keys are tracked; any other member is ignored.
    const json::Value** slot = key == "version" ? &version : key == "id" ? &id : key == "first_open_sent" ? &sent : nullptr;
    if (!slot) continue;
    if (*slot) return std::nullopt;  // named twice
    *slot = &value;
  }
  if (!version || !id || !sent) return std::nullopt;
  if (version->kind != json::Kind::Unsigned || version->uint != 1) return std::nullopt;
  if (!id->is_string() || !sent->is_bool()) return std::nullopt;
  auto lower = is_installation_id(id->text);
  if (!lower) return std::nullopt;
  return Installation{std::move(*lower), sent->boolean};
}

std::string Installation::text(std::string_view id, bool first_open_sent) {
  PrettyWriter writer;
  writer.begin_object();
  writer.write_u32_field("version", 1);
  writer.write_text_field("id", id);
  writer.write_bool_field("first_open_sent", first_open_sent);
  writer.end_object();
  return std::move(writer).take();
}

Status<FileError> Installation::write(const std::filesystem::path& path, std::string_view id, bool first_open_sent) {
  // An identifier that is not UTF-8 would be written as an empty text that no reader takes back.
  if (!json::quote(id)) return err(FileError{0, "the installation identifier is not valid UTF-8"});
  return write_atomically(path, text(id, first_open_sent));
}

Result<Installation, FileError> Installation::create(const std::filesystem::path& path, const UuidBytes& random) {
  Installation made{uuid_v4_text(random), false};
  // The record is returned only after it is on disk, so a failed write leaves the caller with the
  // error and no identifier.
  if (auto written = write(path, made.id, made.first_open_sent); !written) return err(std::move(written).error());
  return made;
}

}  // namespace quelk
