#pragma once
// SHA-256 of a downloaded package, compared with the digits the release feed gives, and of the files
// of a package that its list of files vouches for.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pelorin {

// A digest fed in pieces, for data that is never held whole.
class Sha256 {
 public:
  void update(std::string_view bytes);
  std::array<std::uint8_t, 32> finish();

 private:
  std::uint32_t state_[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::uint8_t block_[64] = {};
  std::size_t filled_ = 0;
  std::uint64_t total_ = 0;
};

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
// The digest as 64 upper-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);
std::string sha256_hex(const std::array<std::uint8_t, 32>& digest);

}  // namespace pelorin
