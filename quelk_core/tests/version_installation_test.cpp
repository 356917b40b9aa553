/*
 * Exercises the parsing, text, ordering and file round trip of three-part versions, the check and
 * lowercasing of installation ids, UUID text built from raw bytes, and the reading and writing of
 * the installation record. Parameterised suites list each input beside the value it must give,
 * with std::nullopt meaning the input is refused. File tests use the RecordsFolder fixture to
 * write bytes, read them back and make temporary writes fail, so that a failed write can be shown
 * to leave the earlier file unchanged.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quelk_core/installation.hpp"
#include "quelk_core/version.hpp"
#include "records_fixture.hpp"

namespace quelk {
namespace {

using testing_support::RecordsFolder;

// One parse input and its expected version, or std::nullopt when the text must be refused.
struct ParseCase {
  const char* text;
  std::optional<Version> expected;
};

class VersionParse : public testing::TestWithParam<ParseCase> {};

// Streaming c.text after the check puts the failing input into the test's failure message.
TEST_P(VersionParse, GivesTheNumbersOrNothing) {
  const auto& c = GetParam();
  EXPECT_EQ(Version::parse(c.text), c.expected) << c.text;
}

// Leading zeros are accepted, and 4294967295, the largest 32-bit unsigned value, is the top major;
// one more is refused as an overflow. A missing or extra part, an empty part, surrounding
// whitespace or a newline, a sign and non-digit bytes are all refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, VersionParse,
    testing::Values(ParseCase{"6.7.5", Version{6, 7, 5}}, ParseCase{"06.7.5", Version{6, 7, 5}},
                    ParseCase{"0000000000004.0.1", Version{4, 0, 1}},
                    ParseCase{"4294967295.0.0", Version{4294967295u, 0, 0}},
                    ParseCase{"4294967296.0.0", std::nullopt}, ParseCase{"6.7", std::nullopt},
                    ParseCase{"6.7.5.0", std::nullopt}, ParseCase{"6..5", std::nullopt},
                    ParseCase{"6.7.", std::nullopt}, ParseCase{".6.7", std::nullopt},
                    ParseCase{" 6.7.5", std::nullopt}, ParseCase{"6.7.5 ", std::nullopt},
                    ParseCase{"6.7.5\n", std::nullopt}, ParseCase{"+6.7.5", std::nullopt},
                    ParseCase{"-1.0.0", std::nullopt}, ParseCase{"6.7.x", std::nullopt},
                    ParseCase{"", std::nullopt}, ParseCase{"6.7.\xd9\xa5", std::nullopt}));

TEST(Version, TextAndOrder) {
  // text() prints each part in plain decimal, so a version parsed from "06.07.05" prints as
  // "6.7.5".
  EXPECT_EQ((Version{10, 0, 1}).text(), "10.0.1");
  EXPECT_EQ((Version{4294967295u, 0, 7}).text(), "4294967295.0.7");
  // major before minor before patch, each compared as a number
  EXPECT_LT((Version{6, 7, 5}), (Version{6, 7, 10}));
  // Compared as text, "9" sorts after "10"; the numeric comparison puts 6.9.99 first.
  EXPECT_LT((Version{6, 9, 99}), (Version{6, 10, 0}));
  EXPECT_LT((Version{1, 99, 99}), (Version{2, 0, 0}));
  EXPECT_EQ(Version::parse("06.07.05"), (Version{6, 7, 5}));
}

using VersionFile = RecordsFolder;

// The file must hold exactly one version and nothing else, at most 32 bytes in all. A missing
// file, a folder, an empty file and trailing line ends or spaces all give std::nullopt, never an
// error.
TEST_F(VersionFile, ReadsOnlyAWholeVersionWithinThirtyTwoBytes) {
  struct Case {
    std::string bytes;
    std::optional<Version> expected;
  };
  const Case cases[] = {
      {"6.7.5", Version{6, 7, 5}},
      {"6.7.5\n", std::nullopt},
      {"6.7.5\r\n", std::nullopt},
      {std::string(27, '0') + "6.7.5", Version{6, 7, 5}},          // exactly 32 bytes
      {std::string(28, '0') + "6.7.5", std::nullopt},              // 33 bytes
      {"6.7.5" + std::string(100, ' '), std::nullopt},             // a version, then too much
      {"", std::nullopt},
      {"\xef\xbb\xbf" "6.7.5", std::nullopt},
      {"6.7.\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    // The same file is rewritten for each case, so every read sees only that case's bytes.
    write(at("update-attempt.txt"), c.bytes);
    EXPECT_EQ(read_version_file(at("update-attempt.txt")), c.expected) << c.bytes;
  }
  EXPECT_EQ(read_version_file(at("missing.txt")), std::nullopt);
  EXPECT_EQ(read_version_file(root_), std::nullopt);  // a folder
}

// The second write replaces the first file's contents completely, and no line end is ever added
// after the text.
TEST_F(VersionFile, WritesTheTextAloneAndReadsItBack) {
  // The write has to make the "sub" folder itself, because the test does not create it first.
  const auto path = at("sub/update-attempt.txt");
  ASSERT_TRUE(write_version_file(path, Version{6, 10, 0}).ok());
  EXPECT_EQ(read(path), "6.10.0");
  ASSERT_TRUE(write_version_file(path, Version{7, 0, 0}).ok());
  EXPECT_EQ(read(path), "7.0.0");
}

TEST_F(VersionFile, AFailedWriteLeavesTheOldFile) {
  const auto path = at("update-attempt.txt");
  write(path, "6.7.5");
  // Blocking the temporary file that the write goes through makes the write fail before the target
  // is replaced.
  block_temp_file(path);
  auto result = write_version_file(path, Version{7, 0, 0});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(read(path), "6.7.5");
}

// An id input and the normalised lowercase id it must give back, or std::nullopt when it is
// refused.
struct IdCase {
  const char* text;
  std::optional<std::string> expected;
};

class InstallationId : public testing::TestWithParam<IdCase> {};

// Only the 8-4-4-4-12 hex form passes, with a version digit of 4 and a variant digit of 8, 9, a or
// b. Uppercase input is returned in lowercase.
TEST_P(InstallationId, AcceptsOnlyVersionFourInTheHyphenatedForm) {
  EXPECT_EQ(is_installation_id(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallationId,
    testing::Values(
        IdCase{"0f8fad5b-d9cb-469f-a165-70867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e"},
        IdCase{"0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5b-d9cb-469f-a165-70867728950e"},
        IdCase{"0f8fad5b-d9cb-469f-8165-70867728950e", "0f8fad5b-d9cb-469f-8165-70867728950e"},
        IdCase{"0f8fad5b-d9cb-469f-9165-70867728950e", "0f8fad5b-d9cb-469f-9165-70867728950e"},
        IdCase{"0f8fad5b-d9cb-469f-B165-70867728950e", "0f8fad5b-d9cb-469f-b165-70867728950e"},
        IdCase{"0f8fad5b-d9cb-169f-a165-70867728950e", std::nullopt},   // version 1
        IdCase{"0f8fad5b-d9cb-469f-c165-70867728950e", std::nullopt},   // variant c
        IdCase{"0f8fad5bd-9cb-469f-a165-70867728950e", std::nullopt},   // hyphen out of place
        IdCase{"{0f8fad5b-d9cb-469f-a165-70867728950}", std::nullopt},  // braces
        IdCase{"0f8fad5bd9cb469fa16570867728950e", std::nullopt},       // no hyphens
        IdCase{"0f8fad5b-d9cb-469f-a165-70867728950g", std::nullopt},   // not hex
        IdCase{"0f8fad5b-d9cb-469f-a165-70867728950e ", std::nullopt},
        IdCase{"", std::nullopt}));

TEST(Installation, UuidFromZeroBytesCarriesOnlyVersionAndVariant) {
  // Only the version and variant bits are set over the raw bytes: all zeros become 0x40 and 0x80
  // in bytes 6 and 8, and all 0xFF bytes become 0x4F and 0xBF.
  const std::string id = uuid_v4_text(UuidBytes{});
  EXPECT_EQ(id, "00000000-0000-4000-8000-000000000000");
  UuidBytes all{};
  all.fill(0xFF);
  EXPECT_EQ(uuid_v4_text(all), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  for (int i = 0; i < 8; ++i) {
    auto random = random_uuid_v4();
    ASSERT_TRUE(random.has_value());
    // The check returns the id unchanged, which shows that random ids already come out in the
    // lowercase canonical form.
    EXPECT_EQ(is_installation_id(*random), random);
  }
  // Two fresh ids are expected to differ, because each one is drawn from new random bytes.
  EXPECT_NE(random_uuid_v4(), random_uuid_v4());
}

struct InstallationCase {
  const char* name;
  const char* text;
  std::optional<Installation> expected;
};

class InstallationRead : public testing::TestWithParam<InstallationCase> {};

TEST_P(InstallationRead, TakesOnlyTheExactRecord) {
  EXPECT_EQ(Installation::read(GetParam().text), GetParam().expected) << GetParam().name;
}

// The record that the accepted cases must give: the lowercase id with first_open_sent set to true.
const Installation kId{"0f8fad5b-d9cb-469f-a165-70867728950e", true};

// Members may come in any order, and unknown members may repeat, but a repeated "id" is refused.
// The version must be the integer 1, the flag a JSON boolean and the id valid. Nothing may come
// before or after the object except whitespace.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallationRead,
    testing::Values(
        InstallationCase{"plain", R"({"version":1,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","first_open_sent":true})", kId},
        InstallationCase{"any order, extra members, blanks",
                 " \t\f\r\n{\"x\":[{\"y\":1}],\"first_open_sent\":true,\"x\":2,\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"version\":1}\n ",
                 kId},
        InstallationCase{"array", R"([1,"0f8fad5b-d9cb-469f-a165-70867728950e",true])", std::nullopt},
        InstallationCase{"version 2", R"({"version":2,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","first_open_sent":true})", std::nullopt},
        InstallationCase{"version 1.0", R"({"version":1.0,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","first_open_sent":true})", std::nullopt},
        InstallationCase{"version text", R"({"version":"1","id":"0f8fad5b-d9cb-469f-a165-70867728950e","first_open_sent":true})", std::nullopt},
        InstallationCase{"no first_open_sent", R"({"version":1,"id":"0f8fad5b-d9cb-469f-a165-70867728950e"})", std::nullopt},
        InstallationCase{"id twice", R"({"version":1,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","id":"0f8fad5b-d9cb-469f-a165-70867728950e","first_open_sent":true})", std::nullopt},
        InstallationCase{"flag as number", R"({"version":1,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","first_open_sent":1})", std::nullopt},
        InstallationCase{"bad id", R"({"version":1,"id":"0f8fad5b-d9cb-469f-c165-70867728950e","first_open_sent":true})", std::nullopt},
        InstallationCase{"trailing", R"({"version":1,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","first_open_sent":true} x)", std::nullopt},
        InstallationCase{"truncated", R"({"version":1,"id":"0f8fad5b-d9cb-469f-a165-70867728950e","first_open_sent":tr)", std::nullopt},
        InstallationCase{"byte-order mark", "\xef\xbb\xbf{\"version\":1,\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"first_open_sent\":true}", std::nullopt},
        InstallationCase{"blank", " \n\t", std::nullopt}, InstallationCase{"empty", "", std::nullopt}));

using InstallationFile = RecordsFolder;

// The write must match the golden bytes exactly, so any change to the output format breaks this
// test.
TEST_F(InstallationFile, WritesTheGoldenBytesAndReadsThemBack) {
  const std::string golden = testing_support::test_data("installation.json");
  ASSERT_FALSE(golden.empty());
  const auto path = at("installation.json");
  ASSERT_TRUE(Installation::write(path, "0f8fad5b-d9cb-469f-a165-70867728950e", false).ok());
  EXPECT_EQ(read(path), golden);
  EXPECT_EQ(Installation::read(golden), (Installation{"0f8fad5b-d9cb-469f-a165-70867728950e", false}));

  ASSERT_TRUE(Installation::write(path, "0f8fad5b-d9cb-469f-a165-70867728950e", true).ok());
  EXPECT_EQ(Installation::read(read(path)), kId);
}

TEST_F(InstallationFile, CreateWritesANewRecordOrReturnsTheError) {
  const auto path = at("data/installation.json");
  UuidBytes bytes{};
  // Byte i is 0x11 times i, giving 00 11 … ff. Byte 6 (0x66) becomes 0x46 and byte 8 (0x88) keeps
  // its variant bits, which gives "4677" and "8899" in the id.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x11 * i);
  auto made = Installation::create(path, bytes);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(made->id, "00112233-4455-4677-8899-aabbccddeeff");
  EXPECT_FALSE(made->first_open_sent);
  EXPECT_EQ(Installation::read(read(path)), *made);

  const auto blocked = at("blocked/installation.json");
  std::filesystem::create_directories(blocked.parent_path());
  // A create whose temporary write fails reports an error and leaves no record file behind.
  block_temp_file(blocked);
  EXPECT_FALSE(Installation::create(blocked, bytes).ok());
  EXPECT_FALSE(std::filesystem::exists(blocked));
}

}  // namespace
}  // namespace quelk
