/*
 * Tests for the file checks. They map WinVerifyTrust results to verdicts, read the signatures of
 * unsigned, missing and signed files, read program files up to a size limit, and find the version
 * and the main-program mark inside PE images built in memory. The fixture gives each test process
 * its own temporary directory, which write() fills and TearDown removes. The signed-file test runs
 * only when the build defines the directory of the signing fixtures.
 */
#include "quelk_win/win32_file_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

#include "quelk_sys_testing/pe_builder.hpp"

namespace quelk::win {
namespace {

namespace fs = std::filesystem;
using quelk::testing::Bytes;

struct FileCheckFixture : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time apart.
    dir = fs::temp_directory_path() / ("quelk-file-check-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of TearDown.
    fs::remove_all(dir, ec);
  }
  fs::path write(const char* name, const Bytes& bytes) {
    const fs::path p = dir / name;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
};

TEST(TrustVerdict, MapsWinVerifyTrustResults) {
  struct Case {
    HRESULT result;
    DWORD last_error;
    TrustVerdict verdict;
  };
  // A TRUST_E_NOSIGNATURE result is split by the last error. It is NotSigned only with a last
  // error meaning no signature, an unknown subject form or an unknown provider. The bad-digest and
  // zero last errors shown make it Untrusted instead.
  const Case cases[] = {
      {0, 0, TrustVerdict::Trusted},
      {CERT_E_UNTRUSTEDROOT, 0, TrustVerdict::UntrustedRoot},
      {TRUST_E_SUBJECT_FORM_UNKNOWN, 0, TrustVerdict::NotSigned},
      {TRUST_E_NOSIGNATURE, static_cast<DWORD>(TRUST_E_NOSIGNATURE), TrustVerdict::NotSigned},
      {TRUST_E_NOSIGNATURE, static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN), TrustVerdict::NotSigned},
      {TRUST_E_NOSIGNATURE, static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN), TrustVerdict::NotSigned},
      // A signature that exists but could not be read is no "not signed".
      {TRUST_E_NOSIGNATURE, static_cast<DWORD>(TRUST_E_BAD_DIGEST), TrustVerdict::Untrusted},
      {TRUST_E_NOSIGNATURE, 0, TrustVerdict::Untrusted},
      {TRUST_E_BAD_DIGEST, 0, TrustVerdict::Untrusted},
      {CERT_E_EXPIRED, 0, TrustVerdict::Untrusted},
  };
  for (const Case& c : cases) EXPECT_EQ(trust_verdict(c.result, c.last_error), c.verdict) << std::hex << c.result;
}

TEST_F(FileCheckFixture, UnsignedFilesAndTheUnsignedTestProgramAreNotSigned) {
  quelk::testing::PeRecipe recipe;
  // One filled section placed at 0x1000 makes a well-formed PE image that carries no signature.
  recipe.sections.push_back({0x1000, Bytes(0x200, 0xC3)});
  const fs::path files[] = {write("plain.dll", quelk::testing::build_pe(recipe)), write("text.bin", Bytes(100, 'x'))};
  for (const fs::path& f : files) {
    const auto signature = check_signature(f);
    ASSERT_TRUE(signature) << f << ": " << signature.error().text();
    EXPECT_TRUE(std::holds_alternative<NotSigned>(*signature)) << f << " " << signature->index();
  }
  // The test program itself is built unsigned, so checking its own signature also gives NotSigned.
  const auto own = check_own_signature();
  ASSERT_TRUE(own) << own.error().text();
  EXPECT_TRUE(std::holds_alternative<NotSigned>(*own));
}

TEST_F(FileCheckFixture, MissingFilesAreErrorsWithTheWindowsCode) {
  const auto signature = check_signature(dir / "missing.dll");
  ASSERT_FALSE(signature);
  // Reason tells opening for the signature check apart from opening for a plain read, while both
  // keep the Windows code.
  EXPECT_EQ(signature.error(), (FileCheckError{FileCheckError::Reason::OpenForCheck, ERROR_FILE_NOT_FOUND}));
  EXPECT_EQ(signature.error().text(),
            "the signature of the file was not read: the file could not be opened (Windows error code 2)");

  const auto read = read_program_file(dir / "missing.exe");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), (FileCheckError{FileCheckError::Reason::Open, ERROR_FILE_NOT_FOUND}));
  const auto version = read_file_version(dir / "missing.exe");
  ASSERT_FALSE(version);
  EXPECT_EQ(version.error().reason, FileCheckError::Reason::Open);
}

TEST_F(FileCheckFixture, ReadsProgramFilesUpToTheLimitAndNoFurther) {
  // The limit is inclusive. A file of exactly kMaxProgramFileSize bytes is read whole, and one
  // byte more is refused with TooLarge and a Windows code of 0.
  const fs::path exact = write("exact.exe", Bytes(kMaxProgramFileSize, 0x5A));
  const auto bytes = read_program_file(exact);
  ASSERT_TRUE(bytes) << bytes.error().text();
  EXPECT_EQ(bytes->size(), kMaxProgramFileSize);
  EXPECT_EQ(bytes->back(), 0x5A);

  const fs::path over = write("over.exe", Bytes(kMaxProgramFileSize + 1, 0x5A));
  const auto refused = read_program_file(over);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (FileCheckError{FileCheckError::Reason::TooLarge, 0}));
  EXPECT_EQ(refused.error().text(),
            "the program file was not read: the file is larger than a program file of the app may be "
            "(Windows error code 0)");

  // An empty file reads as an empty byte vector, not as an error.
  const auto empty = read_program_file(write("empty.exe", {}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(FileCheckFixture, ReadsVersionsAndMarksOfProgramFiles) {
  quelk::testing::PeRecipe recipe;
  const auto mark = main_program_mark();
  // The mark is placed 16 bytes into the first section's data, between filler bytes, so it lies
  // inside a section.
  Bytes text(16 + mark.size(), 0x90);
  std::copy(mark.begin(), mark.end(), text.begin() + 16);
  recipe.sections.push_back({0x1000, text});
  recipe.sections.push_back(
      {0x3000, quelk::testing::version_resource_section(0x3000, quelk::testing::version_info_block(6, 7, 5, 0))});
  recipe.resource_rva = 0x3000;
  const fs::path main = write("main.exe", quelk::testing::build_pe(recipe));
  EXPECT_EQ(*read_file_version(main), (FileVersion{6, 7, 5, 0}));
  EXPECT_TRUE(*holds_main_program_mark(main));

  // The same mark after the last section only.
  quelk::testing::PeRecipe other;
  other.sections.push_back({0x1000, Bytes(64, 0)});
  // Here the mark sits only in the overlay after the last section, and the test expects it not to
  // count. With no resource section the version is std::nullopt.
  other.overlay = Bytes(mark.begin(), mark.end());
  const fs::path lookalike = write("lookalike.exe", quelk::testing::build_pe(other));
  EXPECT_FALSE(*holds_main_program_mark(lookalike));
  EXPECT_EQ(*read_file_version(lookalike), std::nullopt);

  // A file that holds the mark but has no PE layout is not counted either.
  const fs::path not_pe = write("notes.txt", Bytes(mark.begin(), mark.end()));
  EXPECT_FALSE(*holds_main_program_mark(not_pe));

  // This test program carries the mark in its read-only data, as the app's program does.
  const auto self = own_program_path();
  ASSERT_TRUE(self);
  EXPECT_TRUE(*holds_main_program_mark(*self));
}


#ifdef QUELK_SIGNING_FIXTURES
// A program signed at build time with a self-signed certificate made for the build.
TEST_F(FileCheckFixture, SignedProgramNamesItsSignerAndWineTrustsItsSelfSignedRoot) {
  const fs::path fixtures(QUELK_SIGNING_FIXTURES);
  // signer.sha256 holds the 32 raw bytes of the expected certificate hash; gcount confirms that
  // all 32 were read.
  std::ifstream hash_file(fixtures / "signer.sha256", std::ios::binary);
  std::array<std::uint8_t, 32> expected_hash{};
  hash_file.read(reinterpret_cast<char*>(expected_hash.data()), 32);
  ASSERT_EQ(hash_file.gcount(), 32);

  const auto signature = check_signature(fixtures / "signed.exe");
  ASSERT_TRUE(signature) << signature.error().text();
  // get_if gives null when the variant holds another alternative, and the index is printed to show
  // which one.
  const auto* s = std::get_if<Signed>(&*signature);
  ASSERT_NE(s, nullptr) << signature->index();
  EXPECT_EQ(s->signer.common_name, "Quelk Test Signer");
  EXPECT_EQ(s->signer.organisation, "Quelk Tests");
  EXPECT_EQ(s->signer.certificate_sha256, expected_hash);
  // Windows would answer CERT_E_UNTRUSTEDROOT for this root; wine accepts it.
  EXPECT_FALSE(s->signer.untrusted_root);

  // The same signer is the same publisher; an unsigned file is not.
  const fs::path copy = dir / "copy.exe";
  // A copy at another path has the same signer, and same_publisher counts it as the same
  // publisher.
  fs::copy_file(fixtures / "signed.exe", copy);
  const auto again = check_signature(copy);
  ASSERT_TRUE(again);
  EXPECT_TRUE(same_publisher(*signature, *again));
  EXPECT_FALSE(same_publisher(*signature, Signature{NotSigned{}}));

  // One changed byte under the signature: the signature exists and is not accepted.
  Bytes bytes;
  {
    std::ifstream in(copy, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 1100u);
  // Flipping every bit of byte 1024 leaves the signature in the file, so the expected verdict is
  // Untrusted rather than NotSigned. The size check above makes sure the byte exists.
  bytes[1024] ^= 0xFF;
  const auto tampered = check_signature(write("tampered.exe", bytes));
  ASSERT_TRUE(tampered);
  EXPECT_TRUE(std::holds_alternative<Untrusted>(*tampered)) << tampered->index();
}
#endif

}  // namespace
}  // namespace quelk::win
