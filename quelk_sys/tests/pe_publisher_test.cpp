/*
 * Tests same_publisher, which decides whether another file's Signature counts as coming from the
 * same publisher as the running program's. When the program's own signer has a trusted root, equal
 * common name and organisation are enough, compared case-sensitively and whatever the certificate.
 * A file under an untrusted root, unsigned or untrusted never matches, and empty own names never
 * match. When the program's own root is untrusted, the certificate hash has to match and equal
 * names alone are not enough. A global switch decides whether an unsigned program accepts any
 * file.
 */
#include <gtest/gtest.h>

#include <string>

#include "quelk_sys/file_check.hpp"

namespace quelk {
namespace {

// key fills every byte of the certificate hash, so equal keys stand for the very same certificate.
Signature signed_by(std::string cn, std::string org, std::uint8_t key, bool untrusted_root = false) {
  Signer s;
  s.common_name = std::move(cn);
  s.organisation = std::move(org);
  s.certificate_sha256.fill(key);
  s.untrusted_root = untrusted_root;
  return Signed{s};
}

TEST(SamePublisher, SignedProgramsCompareSigners) {
  const Signature ours = signed_by("Vantorel Software", "Vantorel", 1);
  const Signature ours_untrusted = signed_by("Vantorel Software", "Vantorel", 1, true);
  struct Case {
    const char* name;
    Signature own;
    Signature other;
    bool same;
  };
  const Case cases[] = {
      {"equal names, other key", ours, signed_by("Vantorel Software", "Vantorel", 2), true},
      {"other common name", ours, signed_by("Vantorel Soft", "Vantorel", 1), false},
      {"other organisation", ours, signed_by("Vantorel Software", "vantorel", 1), false},
      {"unsigned file", ours, NotSigned{}, false},
      {"untrusted file", ours, Untrusted{}, false},
      {"file under an untrusted root", ours, signed_by("Vantorel Software", "Vantorel", 1, true), false},
      {"own names both empty", signed_by("", "", 1), signed_by("", "", 1), false},
      {"own root untrusted, very same certificate", ours_untrusted, signed_by("Someone", "Else", 1), true},
      {"own root untrusted, same certificate under a trusted root", ours_untrusted,
       signed_by("Vantorel Software", "Vantorel", 1), true},
      {"own root untrusted, equal names, other certificate", ours_untrusted,
       signed_by("Vantorel Software", "Vantorel", 2, true), false},
      {"own root untrusted, unsigned file", ours_untrusted, NotSigned{}, false},
      {"untrusted program", Untrusted{}, ours, false},
  };
  for (const Case& c : cases) EXPECT_EQ(same_publisher(c.own, c.other), c.same) << c.name;
}

// With the switch off, each call rejects the file and writes the fixed line to stderr. With it on,
// all three are accepted, even NotSigned and Untrusted.
TEST(SamePublisher, UnsignedProgramAcceptsNothingOutsideTestBuilds) {
  const Signature files[] = {NotSigned{}, Untrusted{}, signed_by("Anyone", "Anywhere", 9)};
  allow_unsigned_program_to_accept_files(false);
  for (const Signature& file : files) {
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(same_publisher(NotSigned{}, file));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "no file counts as from the publisher of this program: the running program is not signed\n");
  }
  allow_unsigned_program_to_accept_files(true);
  for (const Signature& file : files) EXPECT_TRUE(same_publisher(NotSigned{}, file));
  // The switch is process-wide, so it is turned off again for later tests.
  allow_unsigned_program_to_accept_files(false);
}

}  // namespace
}  // namespace quelk
