#include <gtest/gtest.h>

#include <cerrno>
#include <variant>

#include "quelk_x11/x11_file_check.hpp"

namespace quelk::x11 {
namespace {

TEST(FileChecksTest, ReadableFilesAreUnsigned) {
  UnsignedFileChecks files;
  auto own = files.check_own_signature();
  ASSERT_TRUE(own);
  EXPECT_TRUE(std::holds_alternative<NotSigned>(*own));
  auto missing = files.check_signature("/nonexistent/peer_ffi.so");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().reason, FileCheckError::Reason::OpenForCheck);
  EXPECT_EQ(missing.error().code, static_cast<std::uint32_t>(ENOENT));
}

}  // namespace
}  // namespace quelk::x11
