#pragma once
// SHA-256 of a downloaded package, compared with the digits the release feed gives.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelorin {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
// The digest as 64 upper-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace pelorin
