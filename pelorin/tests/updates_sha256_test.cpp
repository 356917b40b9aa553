/*
 * Checks SHA-256 against known digests, both in one call and fed piece by piece through Sha256.
 * Besides the standard test messages, it uses generated messages whose lengths sit on either side
 * of a padding boundary. At 55 bytes, the 0x80 marker and the 8-byte length still fit in one
 * 64-byte block; at 56 they need a second block. Lengths 119 and 120 make the same split between
 * two and three blocks. The hex output is expected in upper case.
 */
#include <gtest/gtest.h>

#include <string>

#include "updates/release.hpp"
#include "updates/sha256.hpp"

namespace pelorin {
namespace {

// The published test messages, and messages whose lengths sit on both sides of the padding's block
// boundaries (bytes 7*i+3), each with the digest of an independent implementation.
TEST(Sha256, KnownAnswers) {
  // Byte i is (7*i+3) mod 256, so a pattern message begins 3, 10, 17.
  auto pattern = [](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 7 + 3) & 0xFF));
    return s;
  };
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {pattern(55), "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {pattern(56), "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {pattern(63), "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {pattern(64), "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {pattern(65), "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
      {pattern(119), "9ce7368e4daf32341631b492e80359dc9f594b48453cd0dd5bf0b19279cc177e"},
      {pattern(120), "7836b787757e95e58b3ca5aec90b1b004e8deba1e50e9675af9cabf1a13a04b5"},
  };
  for (const auto& c : cases) {
    const std::string hex = sha256_hex(c.message);
    // The table holds lower case, so the output is lowered for comparison; the next check requires
    // that it had no lower-case letters.
    EXPECT_EQ(ascii_lower(hex), c.digest) << c.message.size() << " bytes";
    EXPECT_EQ(hex.find_first_of("abcdef"), std::string::npos) << "upper-case digits";
    // The same digest when the message comes in pieces that straddle the blocks in every way.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{65}, std::size_t{100000}}) {
      Sha256 digest;
      // substr clips the last piece, and a piece of 100000 feeds all but the million-byte message
      // in a single update.
      for (std::size_t at = 0; at < c.message.size(); at += piece) digest.update(std::string_view(c.message).substr(at, piece));
      EXPECT_EQ(ascii_lower(sha256_hex(digest.finish())), c.digest) << c.message.size() << " bytes in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace pelorin
