/*
 * Tests for reading the release feed and checking its entries: the JSON reader's rules, the
 * per-entry checks on type, file name, hash and size, the plain-name and reserved-device rules,
 * the order of semantic versions, and FeedSource reading from a folder. FeedSource shares an
 * UpdateShared with the test. A failure it returns is turned into an UpdateReason by
 * from_framework, which uses details left in the shared state only once and otherwise falls back
 * to the reason passed in. provide_package writes out only the package held in the shared state,
 * and only once, since the first use moves it out.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "updates/feed.hpp"
#include "updates/framework.hpp"
#include "updates_support.hpp"
#include "usage_test_folder.hpp"

namespace pelorin {
namespace {

// Sixty-four hex digits, the length the entry check requires.
const std::string kHash(64, 'a');

TEST(FeedReader, ReadsEntriesByTheRules) {
  // Leading whitespace is allowed, and an object without Assets gives an empty list rather than an
  // error.
  auto empty = parse_feed("  {}");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());

  // A repeated key takes its later value, unknown keys such as Channel and Other are ignored, and
  // missing fields keep their defaults (Size 0, empty strings).
  auto two = parse_feed(R"({"Assets":[{"Version":"6.8.0","Type":"Full","FileName":"a-full.nupkg","Size":5,"Channel":"x",
    "Size":7},{"PackageId":"p"}],"Other":1})");
  ASSERT_TRUE(two.ok()) << two.error();
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[0].Version, "6.8.0");
  EXPECT_EQ((*two)[0].Size, 7u) << "the later value counts";
  EXPECT_EQ((*two)[1].PackageId, "p");
  EXPECT_EQ((*two)[1].Size, 0u);

  // The largest 64-bit value is read exactly; one more is refused below.
  auto big = parse_feed(R"({"Assets":[{"Size":18446744073709551615}]})");
  ASSERT_TRUE(big.ok());
  EXPECT_EQ((*big)[0].Size, 18446744073709551615ull);
}

TEST(FeedReader, RefusesTheWholeFile) {
  // Any single bad part refuses the whole file: a top level that is not an object, Assets that is
  // not an array, an entry that is not an object, a Size that is fractional, negative, in exponent
  // form or beyond 64 bits, a field of the wrong type or null, trailing text, or text cut short.
  const char* cases[] = {
      R"([])",
      R"({"Assets":null})",
      R"({"Assets":{}})",
      R"({"Assets":[1]})",
      R"({"Assets":[{"Size":1.5}]})",
      R"({"Assets":[{"Size":-1}]})",
      R"({"Assets":[{"Size":1e3}]})",
      R"({"Assets":[{"Size":18446744073709551616}]})",
      R"({"Assets":[{"Version":6}]})",
      R"({"Assets":[{"FileName":null}]})",
      R"({} x)",
      R"({"Assets":[})",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_feed(text).ok()) << text;
}

TEST(ReleaseEntryCheck, Rules) {
  auto entry = [](std::string type, std::string name, std::string hash, std::uint64_t size) {
    ReleaseEntry e;
    e.Type = std::move(type);
    e.FileName = std::move(name);
    e.SHA256 = std::move(hash);
    e.Size = size;
    return e;
  };
  struct Case {
    ReleaseEntry e;
    bool ok;
  };
  // Type must equal Full without regard to case and with nothing added, the name must end in
  // -full.nupkg, the hash must be exactly 64 hex digits in either case, and Size must lie between
  // 1 and 67108864 (64 MiB) inclusive.
  const Case cases[] = {
      {entry("Full", "P-6.8.0-full.nupkg", kHash, 1), true},
      {entry("fULL", "P-6.8.0-full.nupkg", std::string(64, 'F'), 67108864), true},
      {entry("Delta", "P-6.8.0-full.nupkg", kHash, 1), false},
      {entry("Full ", "P-6.8.0-full.nupkg", kHash, 1), false},
      {entry("Full", "P-6.8.0-delta.nupkg", kHash, 1), false},
      {entry("Full", "P-6.8.0-full.nupkg", std::string(63, 'a'), 1), false},
      {entry("Full", "P-6.8.0-full.nupkg", std::string(65, 'a'), 1), false},
      {entry("Full", "P-6.8.0-full.nupkg", std::string(63, 'a') + "g", 1), false},
      {entry("Full", "P-6.8.0-full.nupkg", kHash, 0), false},
      {entry("Full", "P-6.8.0-full.nupkg", kHash, 67108865), false},
  };
  for (const Case& c : cases) EXPECT_EQ(check_release_entry(c.e), c.ok) << c.e.Type << " " << c.e.FileName << " " << c.e.Size;
}

TEST(PackageName, PlainNamesAndReservedDevices) {
  struct Case {
    std::string name;
    bool plain;
  };
  // A plain name needs a non-empty stem, the exact lower-case "-full.nupkg" ending, and no "..",
  // spaces, non-ASCII bytes or slashes; a reserved device name is refused even when followed by an
  // extension or spaces, while com10 is allowed.
  const Case cases[] = {
      {"a-full.nupkg", true},
      {"-full.nupkg", false},
      {"a-FULL.NUPKG", false},
      {"a..b-full.nupkg", false},
      {"COM3.x-full.nupkg", false},
      {"nul  .x-full.nupkg", false},
      {"com10-full.nupkg", true},
      {"a b-full.nupkg", false},
      {"\xc3\xa4-full.nupkg", false},
      {"../a-full.nupkg", false},
      {"a/b-full.nupkg", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_plain_package_name(c.name), c.plain) << c.name;
  // Reserved names match without regard to case and ignore an extension; a bare LPT without a
  // digit and other words such as console are not reserved.
  EXPECT_TRUE(is_reserved_name("lpt9"));
  EXPECT_TRUE(is_reserved_name("Aux.txt"));
  EXPECT_FALSE(is_reserved_name("LPT"));
  EXPECT_FALSE(is_reserved_name("console"));
}

TEST(SemanticVersions, OrderAsTheFrameworkDoes) {
  // A pre-release sorts below its release, fewer identifiers sort first (alpha before alpha.1),
  // and numeric parts compare as numbers, so beta.2 is below beta.11 and 1.0.1 below 1.10.0.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0", "1.0.1", "1.10.0", "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = SemVersion::parse(ascending[i]);
    auto b = SemVersion::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i];
    EXPECT_LT(compare(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
  }
  // Build metadata after + is ignored when comparing.
  EXPECT_EQ(compare(*SemVersion::parse("1.2.3+build"), *SemVersion::parse("1.2.3")), 0);
  // Refused: two or four parts, a leading zero, an empty pre-release tag, non-numeric parts and
  // the empty string.
  for (const char* bad : {"1.2", "1.2.3.4", "01.2.3", "1.2.3-", "a.b.c", ""}) EXPECT_FALSE(SemVersion::parse(bad)) << bad;
}

class FeedFolder : public testing::TestFolder {
 protected:
  std::shared_ptr<UpdateShared> shared = std::make_shared<UpdateShared>();
  // Each call builds a new source, but all of them share the same UpdateShared with the test.
  FeedSource source() { return FeedSource(FolderOrigin{dir}, shared); }
};

// The Delta entry is dropped although its file name looks like a full package; the checked entries
// keep their feed order.
TEST_F(FeedFolder, KeepsOnlyCheckedEntriesInOrder) {
  testing::write_file(dir / "releases.win.json",
                      R"({"Assets":[{"Type":"Delta","FileName":"a-full.nupkg","SHA256":")" + kHash +
                          R"(","Size":3},{"Type":"Full","FileName":"b-full.nupkg","SHA256":")" + kHash +
                          R"(","Size":3},{"Type":"Full","FileName":"c-full.nupkg","SHA256":")" + kHash + R"(","Size":4}]})");
  auto feed = source();
  auto entries = feed.get_feed();
  ASSERT_TRUE(entries.ok()) << entries.error().text;
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].FileName, "b-full.nupkg");
  EXPECT_EQ((*entries)[1].FileName, "c-full.nupkg");
}

TEST_F(FeedFolder, FeedOfExactlyOneMebibyteAndOneByteMore) {
  std::string text = "{}";
  // Padding with spaces keeps the JSON valid, so only the size decides whether the feed is read.
  text.append(kMaxFeedSize - text.size(), ' ');
  testing::write_file(dir / "releases.win.json", text);
  auto feed = source();
  EXPECT_TRUE(feed.get_feed().ok());

  // One byte over the limit is refused as unreadable, and the message gives the limit of 1048576
  // bytes.
  testing::write_file(dir / "releases.win.json", text + " ");
  auto refused = feed.get_feed();
  ASSERT_FALSE(refused.ok());
  const UpdateFailure f = from_framework(refused.error(), *shared, UpdateReason::Velopack);
  EXPECT_EQ(f.why(), UpdateReason::ListUnreadable);
  EXPECT_NE(f.text.find("is longer than the 1048576 bytes"), std::string::npos) << f.text;
  // The details are taken once.
  EXPECT_EQ(from_framework(refused.error(), *shared, UpdateReason::Velopack).why(), UpdateReason::Velopack);
}

TEST_F(FeedFolder, UnreadableFeedsGiveTheirReasons) {
  struct Case {
    std::string text;
    std::string begins;
    UpdateReason reason;
  };
  const Case cases[] = {
      {"{\"Assets\":[\xff]}", "the list of releases is not text in UTF-8", UpdateReason::ListUnreadable},
      {"{\"Assets\":null}", "the list of releases cannot be read: ", UpdateReason::ListUnreadable},
  };
  auto feed = source();
  for (const Case& c : cases) {
    testing::write_file(dir / "releases.win.json", c.text);
    auto r = feed.get_feed();
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text.rfind(c.begins, 0), 0u) << r.error().text;
    EXPECT_EQ(from_framework(r.error(), *shared, UpdateReason::Velopack).why(), c.reason);
  }
  std::filesystem::remove(dir / "releases.win.json");
  // A missing feed file in the folder is reported as a Connection failure, like a source that
  // cannot be reached.
  auto missing = feed.get_feed();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(from_framework(missing.error(), *shared, UpdateReason::Velopack).why(), UpdateReason::Connection);
}

TEST_F(FeedFolder, ProvidesOnlyTheHeldPackageOnce) {
  auto feed = source();
  ReleaseEntry entry;
  entry.FileName = "P-6.8.0-full.nupkg";
  {
    std::lock_guard lock(shared->mutex);
    shared->held = HeldPackage{entry.FileName, "bytes"};
  }
  ReleaseEntry other_case = entry;
  other_case.FileName = "p-6.8.0-full.nupkg";
  // Names must match exactly, case included, so the lower-case request is refused, and
  // from_framework reports it as Publisher whatever fallback is passed.
  auto refused = feed.provide_package(other_case, dir / "x.partial");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "no package that has passed its checks is held for p-6.8.0-full.nupkg");
  EXPECT_EQ(from_framework(refused.error(), *shared, UpdateReason::NotKept).why(), UpdateReason::Publisher);

  ASSERT_TRUE(feed.provide_package(entry, dir / "x.partial").ok());
  std::ifstream in(dir / "x.partial", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes");
  // After a successful write the shared state records where the package went, for
  // take_written_path to hand out.
  EXPECT_EQ(shared->take_written_path(), dir / "x.partial");
  EXPECT_FALSE(feed.provide_package(entry, dir / "y.partial").ok()) << "moved out by the first";

  {
    std::lock_guard lock(shared->mutex);
    shared->held = HeldPackage{entry.FileName, "bytes"};
  }
  // The package is held again first, because the successful call above moved it out; the write
  // then fails only because the folder is missing, which maps to NotKept.
  auto unwritable = feed.provide_package(entry, dir / "no-such-folder" / "x.partial");
  ASSERT_FALSE(unwritable.ok());
  EXPECT_EQ(unwritable.error().text.rfind("P-6.8.0-full.nupkg was not written to ", 0), 0u);
  EXPECT_EQ(from_framework(unwritable.error(), *shared, UpdateReason::Velopack).why(), UpdateReason::NotKept);
}

}  // namespace
}  // namespace pelorin
