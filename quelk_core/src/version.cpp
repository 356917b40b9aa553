#include "quelk_core/version.hpp"

#include <array>
#include <fstream>

namespace quelk {

namespace {

std::optional<std::uint32_t> parse_number(std::string_view part) noexcept {
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Leading zeros may make the run long, but the value must stay within 32 bits.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) noexcept {
  std::array<std::uint32_t, 3> numbers{};
  std::size_t index = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (index == numbers.size()) return std::nullopt;
    const auto number = parse_number(part);
    if (!number) return std::nullopt;
    numbers[index++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (index != numbers.size()) return std::nullopt;
  return Version{numbers[0], numbers[1], numbers[2]};
}

std::string Version::text() const {
  return std::to_string(major) + '.' + std::to_string(minor) + '.' + std::to_string(patch);
}

}  // namespace quelk

namespace quelk {

std::optional<Version> read_version_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than allowed tells a file that is too long from one that just fits.
  std::array<char, kVersionFileMaxBytes + 1> buffer{};
  in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  if (in.bad()) return std::nullopt;
  const auto length = static_cast<std::size_t>(in.gcount());
  if (length > kVersionFileMaxBytes) return std::nullopt;
  // A version is ASCII digits and dots, so any byte that would make the text invalid UTF-8 already
  // fails the parse.
  return Version::parse(std::string_view(buffer.data(), length));
}

}  // namespace quelk

namespace quelk {

Status<FileError> write_version_file(const std::filesystem::path& path, const Version& version) {
  if (auto written = write_atomically(path, version.text()); !written) return written;
  if (read_version_file(path) != version)
    return err(FileError{0, "the version that was written down cannot be read back"});
  return Unit{};
}

}  // namespace quelk
