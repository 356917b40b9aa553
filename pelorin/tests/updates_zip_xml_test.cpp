/*
 * Tests the updater's zip and XML readers against archives and texts made to break one rule at a
 * time. Each zip test builds bytes with build_zip from the support header, opens them with
 * ZipArchive::open over a byte span, and then checks either the entries it reads back or the exact
 * error text. Most tests walk a table of cases, each of which bends one field, and trace the
 * case's name so a failure points at its row. The XML tests pull events from XmlReader one at a
 * time until EndDocument or an error. read_all and events_of turn a failure into a sentinel or a
 * partial list, and write out the error text so the rows can check it.
 */
#include <gtest/gtest.h>

#include "updates/xml.hpp"
#include "updates/zip.hpp"
#include "updates_support.hpp"

namespace pelorin {
namespace {

using testing::build_zip;
using testing::span_of;
using testing::ZipItem;
using testing::ZipLayout;

// Reads entry `index` whole with a cap of 1 GiB, far above any entry here, so only the archive's
// own limits can refuse. On failure it returns "<failed>", which no test entry holds, and copies
// the error text if a place for it was given.
std::string read_all(const ZipArchive& archive, std::size_t index, std::string* error = nullptr) {
  auto data = read_whole_entry(archive, index, 1u << 30);
  if (!data) {
    if (error) *error = data.error().text;
    return "<failed>";
  }
  return *data;
}

TEST(ZipReader, ReadsStoredAndDeflatedEntries) {
  const std::string big(200000, 'z');
  // A stored entry, a directory entry with empty data, and 200000 bytes deflated, so both methods
  // and the empty case are read; indices follow the central directory's order.
  const std::string bytes = build_zip({{"a.txt", "hello"}, {"dir/", ""}, {"b.bin", big, true}});
  auto archive = ZipArchive::open(span_of(bytes));
  ASSERT_TRUE(archive.ok()) << archive.error().text;
  ASSERT_EQ(archive->size(), 3u);
  EXPECT_EQ(archive->distinct_names(), 3u);
  EXPECT_EQ(archive->archive_offset(), 0u);
  EXPECT_EQ(read_all(*archive, 0), "hello");
  EXPECT_EQ(read_all(*archive, 1), "");
  EXPECT_EQ(read_all(*archive, 2), big);
  EXPECT_EQ(archive->info(2).method, 8);
}

TEST(ZipReader, CountsDistinctNamesAndFindsAShiftedArchive) {
  // Two records with one name: size() counts records (2) and distinct_names() counts names (1).
  const std::string twice = build_zip({{"a", "1"}, {"a", "2"}});
  auto a = ZipArchive::open(span_of(twice));
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->size(), 2u);
  EXPECT_EQ(a->distinct_names(), 1u);

  // Six bytes come before the archive, but build_zip writes every offset relative to the first
  // local record, so the reader must find the shift of 6 to reach the records at all.
  const std::string shifted = build_zip({{"a", "1"}}, ZipLayout{"PREFIX"});
  auto b = ZipArchive::open(span_of(shifted));
  ASSERT_TRUE(b.ok()) << b.error().text;
  EXPECT_EQ(b->archive_offset(), 6u);
  EXPECT_EQ(read_all(*b, 0), "1");
}

TEST(ZipReader, RefusesBrokenEntries) {
  struct Case {
    const char* name;
    ZipItem item;
    std::string error_part;
  };
  // 5000 equal bytes pack far smaller than they unpack, so a bent size can lie either above or
  // below the truth.
  const std::string data(5000, 'q');
  // The braces fill ZipItem in its field order (name, data, deflate, crc, size, local_name, flags,
  // method). So {"a", data, true, nullopt, 100u} keeps the real CRC and claims 100 bytes for 5000.
  // "stored with two sizes" claims 4 while "hello" is stored as 5.
  const Case cases[] = {
      {"bad crc", {"a", "hello", false, 0x12345678u}, "does not match its CRC-32"},
      {"bad crc, deflated", {"a", data, true, 1u}, "does not match its CRC-32"},
      {"more data than the header gives", {"a", data, true, std::nullopt, 100u}, "unpacks into more than the 100 bytes"},
      {"less data than the header gives", {"a", data, true, std::nullopt, 6000u}, "unpacks into 5000 bytes, and its header gives 6000"},
      {"stored with two sizes", {"a", "hello", false, std::nullopt, 4u}, "stored with two different sizes"},
      {"local name differs", {"a.txt", "x", false, std::nullopt, std::nullopt, std::string("../a.txt")}, "differs from the central directory"},
      {"encrypted", {"a", "x", false, std::nullopt, std::nullopt, std::nullopt, 1}, "is encrypted"},
      {"unknown method", {"a", "x", false, std::nullopt, std::nullopt, std::nullopt, 0, 12}, "the method 12"},
  };
  for (const Case& c : cases) {
    const std::string bytes = build_zip({c.item});
    auto archive = ZipArchive::open(span_of(bytes));
    // Each of these archives opens; the fault only shows once the entry is read, so opening is
    // asserted first.
    ASSERT_TRUE(archive.ok()) << c.name;
    std::string error;
    EXPECT_EQ(read_all(*archive, 0, &error), "<failed>") << c.name;
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.name << ": " << error;
  }
}

TEST(ZipReader, BombLimits) {
  // 4 MiB of zeros deflate to a few KiB, a ratio well over 1000.
  const std::string zeros(4u << 20, '\0');
  const std::string bytes = build_zip({{"bomb", zeros, true}});
  // Going by the messages expected, the fields are the entry count, the largest unpacked size and
  // the largest ratio. With 1 MiB as the size cap (1048576) and a ratio of 1100, the size is what
  // refuses.
  auto strict = ZipArchive::open(span_of(bytes), ZipLimits{65535, 1u << 20, 1100});
  ASSERT_TRUE(strict.ok());
  std::string error;
  EXPECT_EQ(read_all(*strict, 0, &error), "<failed>");
  EXPECT_NE(error.find("unpacks into more than 1048576 bytes"), std::string::npos) << error;

  // With the size cap at 0xFFFFFFFF only the ratio of 100 is left to refuse the entry.
  auto ratio = ZipArchive::open(span_of(bytes), ZipLimits{65535, 0xFFFFFFFFull, 100});
  ASSERT_TRUE(ratio.ok());
  EXPECT_EQ(read_all(*ratio, 0, &error), "<failed>");
  EXPECT_NE(error.find("times its packed size"), std::string::npos) << error;

  // The default limits let the 4 MiB of zeros through whole.
  auto fine = ZipArchive::open(span_of(bytes));
  ASSERT_TRUE(fine.ok());
  EXPECT_EQ(read_all(*fine, 0).size(), zeros.size());
}

TEST(ZipReader, RefusesBrokenArchives) {
  const std::string good = build_zip({{"a", "1"}, {"b", "2"}});
  struct Case {
    const char* name;
    std::string bytes;
    ZipLimits limits;
  };
  std::string cut_directory = good;
  // With no comment the end record is the last 22 bytes. This removes 5 bytes from inside the last
  // central entry, so the directory is shorter than the end record still says.
  cut_directory.erase(good.size() - 22 - 10, 5);
  // "too short" is only a signature, less than a whole end record. "count beyond the records"
  // gives 2 for one entry. 0xFFFF is the count that defers to a zip64 record, which is refused.
  const Case cases[] = {
      {"too short", "PK\x05\x06", {}},
      {"no end record", std::string(100, 'x'), {}},
      {"too many entries", good, ZipLimits{1}},
      {"central directory cut", cut_directory, {}},
      {"count beyond the records", build_zip({{"a", "1"}}, ZipLayout{"", "", "", 2}), {}},
      {"zip64 count", build_zip({{"a", "1"}}, ZipLayout{"", "", "", 0xFFFF}), {}},
  };
  for (const Case& c : cases) EXPECT_FALSE(ZipArchive::open(span_of(c.bytes), c.limits).ok()) << c.name;
}

TEST(ZipReader, RecordsMustFillTheArchiveBeforeItsDirectory) {
  // Its local record is written, but no central entry points at it.
  ZipItem hidden{"hidden.exe", "MZ"};
  hidden.unlisted = true;
  ZipItem gap{"b", "2"};
  // Four junk bytes come before b's local record.
  gap.gap = "junk";
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a record that the directory does not list, first", build_zip({hidden, {"a", "1"}})},
      {"a record that the directory does not list, last", build_zip({{"a", "1"}, hidden})},
      {"bytes between two records", build_zip({{"a", "1"}, gap})},
  };
  // In each case some bytes before the directory belong to no listed record, and all three cases
  // give one message.
  for (const auto& c : cases) {
    auto archive = ZipArchive::open(span_of(c.bytes));
    ASSERT_FALSE(archive.ok()) << c.name;
    EXPECT_NE(archive.error().text.find("do not fill the space before its central directory"), std::string::npos)
        << c.name << ": " << archive.error().text;
  }
  // One record listed twice: the second listing overlaps the first.
  std::string twice = build_zip({{"a", "1"}, {"b", "2"}});
  // The last 22 bytes are the end record, and just before them lies the last central entry's
  // one-byte name "b".
  const std::size_t name_b = twice.size() - 22 - 1;
  // build_zip writes no extra field or comment in central entries, so the local-header offset is
  // the four bytes right before the name.
  const std::size_t second_offset = name_b - 4;  // the last central entry's local offset
  ASSERT_EQ(twice[name_b], 'b');
  // A zero offset points b's entry at a's record, so the two listings claim the same bytes; the
  // assertion just above checks the arithmetic landed on the name first.
  twice.replace(second_offset, 4, std::string(4, '\0'));
  EXPECT_FALSE(ZipArchive::open(span_of(twice)).ok());
}

// Every local header, and a data descriptor where there is one, must give what the central directory
// gives: otherwise a reader that walks the local headers finds other entries than this reader does.
TEST(ZipReader, LocalHeadersMustMatchTheCentralDirectory) {
  // A stored entry whose data holds a whole local record: a local header that gives only the bytes
  // before it hides that record from this reader and shows it to a reader that walks the local headers.
  const std::string inner = build_zip({{"evil.exe", "MZ"}});
  // Everything of `inner` before its first central-directory signature, i.e. evil.exe's whole
  // local record.
  const std::string inner_record = inner.substr(0, inner.find("PK\x01\x02"));
  const std::string cover = "harmless text ";
  ZipItem hides{"notes.txt", cover + inner_record};
  // With the local sizes giving only the cover's 14 bytes, a reader walking the local headers
  // would find inner_record as the next record.
  hides.local_packed_size = static_cast<std::uint32_t>(cover.size());
  hides.local_size = static_cast<std::uint32_t>(cover.size());
  ZipItem crc{"a", "hello"};
  crc.local_crc = 0x12345678u;
  ZipItem size{"a", "hello", true};
  size.local_size = 4u;
  ZipItem flags{"a", "hello"};
  // Bit 11 is the UTF-8 name flag; the central entry keeps flags 0, so only the flags differ.
  flags.local_flags = 0x0800;
  ZipItem descriptor_crc{"a", "hello", true};
  // The descriptor keeps its signature but gives the CRC 1.
  descriptor_crc.descriptor = ZipItem::Descriptor{true, 1u};
  ZipItem descriptor_size{"a", "hello"};
  // No signature, and sizes of 3 where the stored "hello" is 5.
  descriptor_size.descriptor = ZipItem::Descriptor{false, std::nullopt, 3u, 3u};
  ZipItem local_under_descriptor{"a", "hello"};
  // The descriptor agrees, but a descriptor needs zeros in the local sizes and this one gives 9.
  local_under_descriptor.descriptor = ZipItem::Descriptor{};
  local_under_descriptor.local_size = 9u;
  const struct {
    const char* name;
    ZipItem item;
    std::string error;
  } refused[] = {
      {"a stored entry whose local header hides a record", hides, "the local header of notes.txt differs from the central directory"},
      {"a CRC that differs", crc, "the local header of a differs from the central directory"},
      {"an unpacked size that differs", size, "the local header of a differs from the central directory"},
      {"flags that differ", flags, "the local header of a differs from the central directory"},
      {"a data descriptor with another CRC", descriptor_crc, "the data descriptor of a differs from the central directory"},
      {"a data descriptor with other sizes", descriptor_size, "the data descriptor of a differs from the central directory"},
      {"a local size beside a data descriptor", local_under_descriptor, "the local header of a differs from the central directory"},
  };
  for (const auto& c : refused) {
    // A good "first" entry comes before the bent one, so each error has to name the entry it
    // concerns.
    const std::string bytes = build_zip({{"first", "1"}, c.item});
    auto archive = ZipArchive::open(span_of(bytes));
    ASSERT_FALSE(archive.ok()) << c.name;
    EXPECT_EQ(archive.error().text, c.error) << c.name;
  }

  // Data descriptors that agree, with and without their signature, and local fields left at zero.
  for (const bool signature : {true, false}) {
    ZipItem described{"b", std::string(3000, 'b'), true};
    described.descriptor = ZipItem::Descriptor{signature};
    // The entry after the described one is read too, which shows that the descriptor's 16 or 12
    // bytes are stepped over correctly.
    const std::string bytes = build_zip({{"first", "1"}, described, {"last", "2"}});
    auto archive = ZipArchive::open(span_of(bytes));
    ASSERT_TRUE(archive.ok()) << signature << ": " << archive.error().text;
    EXPECT_EQ(read_all(*archive, 1), std::string(3000, 'b'));
    EXPECT_EQ(read_all(*archive, 2), "2");
  }
}

// An extractor that reads an extra field giving another name or size unpacks another entry than the
// one checked; fields of times and owners change nothing of it.
TEST(ZipReader, ExtraFieldsThatRenameOrResizeAnEntryAreRefused) {
  using testing::extra_field;
  const std::string name = "lib/app/readme.txt";
  // A Unicode comment field's body: version 1, a four-byte CRC (0 here), then the text.
  std::string comment = "\x01";
  testing::le32(comment, 0);
  comment += "a comment";
  // A zip64 field's body: two eight-byte sizes, each 5 in its low word and 0 in its high word.
  std::string sizes;
  for (int i = 0; i < 2; ++i) {
    testing::le32(sizes, 5);
    testing::le32(sizes, 0);
  }
  // An extended timestamp with flag 1 and one four-byte time, a field that is accepted on its own.
  const std::string timestamp = extra_field(0x5455, std::string("\x01\x00\x00\x00\x60", 5));
  const struct {
    const char* name;
    std::string block;
    std::string says;  // after "the <header> of <name> "; empty: the block runs past its end
  } cases[] = {
      {"Unicode path", testing::unicode_path_field(name, "lib/app/Qt6Core.dll__symlink"),
       "gives a Unicode path in the extra field 0x7075, which would make it another entry than the one read"},
      {"Unicode comment", extra_field(0x6375, comment),
       "gives a Unicode comment in the extra field 0x6375, which would make it another entry than the one read"},
      {"zip64", extra_field(0x0001, sizes),
       "gives zip64 sizes in the extra field 0x0001, which would make it another entry than the one read"},
      {"Unicode path behind a timestamp", timestamp + testing::unicode_path_field(name, "other.txt"),
       "gives a Unicode path in the extra field 0x7075, which would make it another entry than the one read"},
      {"a field the reader does not know", extra_field(0x000d, std::string(12, '\0')),
       "holds the extra field 0x000d, which is not read"},
      {"a field longer than the block", timestamp.substr(0, timestamp.size() - 1), ""},
      {"a field cut in its header", timestamp + "\x75\x78\x0b", ""},
  };
  // Each block goes into the central entry and then into the local header, with the other one left
  // empty, and the message names the header.
  for (const bool central : {true, false}) {
    const std::string where = central ? "central directory entry" : "local header";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in the " + where);
      ZipItem item{name, "hello"};
      (central ? item.central_extra : item.local_extra) = c.block;
      const std::string bytes = build_zip({{"first", "1"}, item});
      auto archive = ZipArchive::open(span_of(bytes));
      ASSERT_FALSE(archive.ok());
      EXPECT_EQ(archive.error().text, c.says.empty() ? "the extra fields of " + name + " in its " + where +
                                                           " run past their block"
                                                     : "the " + where + " of " + name + " " + c.says);
    }
  }

  // Times, owners and attributes in both headers: kept, and the data found behind them.
  std::string owner = "\x01\x04";
  testing::le32(owner, 1000);
  owner += "\x04";
  testing::le32(owner, 1000);
  // The NTFS field is 4 reserved bytes, attribute tag 1, size 24 (0x18), then 24 bytes of times.
  const std::string times = timestamp + extra_field(0x7875, owner) +
                            extra_field(0x000a, std::string("\0\0\0\0\x01\x00\x18\x00", 8) + std::string(24, '\x11')) +
                            extra_field(0x5855, std::string(8, '\x22')) + extra_field(0x7855, "");
  ZipItem kept{name, std::string(4000, 'k'), true};
  kept.central_extra = times;
  // The local block gets one field more than the central one and is still accepted, so the two
  // blocks need not be equal.
  kept.local_extra = times + extra_field(0x7855, std::string(4, '\0'));
  const std::string bytes = build_zip({{"first", "1"}, kept, {"last", "2"}});
  auto archive = ZipArchive::open(span_of(bytes));
  ASSERT_TRUE(archive.ok()) << archive.error().text;
  // The name read is the header's own, not one from an extra field.
  EXPECT_EQ(archive->info(1).name, name);
  EXPECT_EQ(read_all(*archive, 1), std::string(4000, 'k'));
  EXPECT_EQ(read_all(*archive, 2), "2");
}

// Collects events up to EndDocument or the first error. The guard of 1000 stops a reader that
// never ends from hanging the test, and on error the events before it are returned and the text is
// written out.
std::vector<XmlEvent> events_of(std::string_view text, std::string* error = nullptr) {
  XmlReader reader(text);
  std::vector<XmlEvent> out;
  for (int guard = 0; guard < 1000; ++guard) {
    auto e = reader.next();
    if (!e) {
      if (error) *error = e.error().text;
      return out;
    }
    out.push_back(*e);
    if (e->kind == XmlEvent::Kind::EndDocument) return out;
  }
  return out;
}

// NTFS times and extended timestamps are kept only in the form that the installer framework's reader
// (the Rust crate zip) takes: a field it refuses would make it drop the directory and search for an
// earlier end record. The same rules hold in the local header.
TEST(ZipReader, KeptTimeFieldsHoldToTheFrameworksReadersRules) {
  using testing::extra_field;
  // Four reserved bytes, attribute tag 1, attribute size 0x18 = 24.
  const std::string ntfs_head = std::string("\0\0\0\0\x01\x00\x18\x00", 8);
  // An extended timestamp of one flag byte followed by `times` four-byte times.
  const auto stamp = [](char flags, std::size_t times) {
    return extra_field(0x5455, std::string(1, flags) + std::string(4 * times, '\x60'));
  };
  const std::string timestamp = " gives an extended timestamp ";
  const struct {
    const char* name;
    std::string block;
    std::string says;  // after "the <header> of a.txt"; empty: kept
  } cases[] = {
      {"modification time", stamp(1, 1), ""},
      {"three flags, one time", stamp(7, 1), ""},
      {"three flags, three times", stamp(7, 3), ""},
      {"two flags, two times", stamp(5, 2), ""},
      {"no flag, one time", stamp(0, 1), ""},
      {"no flag, no time", stamp(0, 0), ""},
      {"NTFS times", extra_field(0x000a, ntfs_head + std::string(24, '\x11')), ""},
      {"flag bit 3", stamp(0x09, 1), timestamp + "with flags for times that do not exist in the extra field 0x5455"},
      {"flag bit 7", stamp(static_cast<char>(0x81), 2), timestamp + "with flags for times that do not exist in the extra field 0x5455"},
      {"one flag, two times", stamp(1, 2), timestamp + "whose length does not match its flags in the extra field 0x5455"},
      {"three flags, two times", stamp(7, 2), timestamp + "whose length does not match its flags in the extra field 0x5455"},
      {"empty", extra_field(0x5455, ""), timestamp + "without its flags in the extra field 0x5455"},
      {"NTFS times of 24 bytes", extra_field(0x000a, ntfs_head + std::string(16, '\x11')),
       " gives NTFS times of another length than 32 bytes in the extra field 0x000a"},
      {"NTFS times with another attribute",
       extra_field(0x000a, std::string("\0\0\0\0\x02\x00\x18\x00", 8) + std::string(24, '\x11')),
       " gives NTFS times without their one attribute of 24 bytes in the extra field 0x000a"},
      {"NTFS attribute of another size",
       extra_field(0x000a, std::string("\0\0\0\0\x01\x00\x10\x00", 8) + std::string(24, '\x11')),
       " gives NTFS times without their one attribute of 24 bytes in the extra field 0x000a"},
  };
  for (const bool central : {true, false}) {
    const std::string where = central ? "central directory entry" : "local header";
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " in the " + where);
      ZipItem item{"a.txt", "hello"};
      (central ? item.central_extra : item.local_extra) = c.block;
      // Only one entry here; every refusal ends with ", which another reader refuses".
      const std::string bytes = build_zip({item});
      auto archive = ZipArchive::open(span_of(bytes));
      if (c.says.empty()) {
        EXPECT_TRUE(archive.ok()) << archive.error().text;
      } else {
        ASSERT_FALSE(archive.ok());
        EXPECT_EQ(archive.error().text, "the " + where + " of a.txt" + c.says + ", which another reader refuses");
      }
    }
  }
}

// A reader that searches from the end goes back to an earlier end record when the directory it found
// does not read: no end record but the one read may be one that such a reader can take, nor a zip64
// locator that leads to a zip64 end record. The bytes of a record that leads nowhere are left alone.
TEST(ZipReader, NoOtherEndRecordThatAReaderFromTheEndCouldTake) {
  // The signature and 18 zero bytes: a whole 22-byte end record of an empty archive.
  std::string inner_end;  // an end record of an empty archive
  testing::le32(inner_end, 0x06054b50);
  inner_end += std::string(18, '\0');
  // Its fields: the 6 zero bytes are the disk numbers and this disk's count, then a total of 1, a
  // directory size of 46 and a directory offset of 0x7FFFFFFF, then no comment.
  std::string leads_nowhere;  // an end record whose directory offset lies past it
  testing::le32(leads_nowhere, 0x06054b50);
  leads_nowhere += std::string(6, '\0');
  testing::le16(leads_nowhere, 1);
  testing::le32(leads_nowhere, 46);
  testing::le32(leads_nowhere, 0x7FFFFFFF);
  testing::le16(leads_nowhere, 0);
  std::string directory_head;  // a central-directory signature, as a second archive's would be
  testing::le32(directory_head, 0x02014b50);
  std::string leads_back = leads_nowhere;  // the same, with its directory at the start
  // Bytes 16 to 19 of an end record hold the directory offset; here they become 0.
  leads_back.replace(16, 4, std::string(4, '\0'));
  // The signature and 52 zero bytes make a 56-byte zip64 end record; the 20-byte locator after it
  // follows.
  std::string zip64;  // a zip64 end record and a locator that points at it
  testing::le32(zip64, 0x06064b50);
  zip64 += std::string(52, '\0');
  testing::le32(zip64, 0x07064b50);
  testing::le32(zip64, 0);
  // a.bin's local header takes 30 bytes and its name 5, so its data and this zip64 record begin at
  // 35, and the locator at 35 + 56 = 91.
  testing::le32(zip64, 35);  // where the zip64 end record lies: behind the local header of a.bin
  testing::le32(zip64, 0);
  testing::le32(zip64, 1);
  const std::string second = "the archive holds a second end record at byte ";
  const std::string in_place = ", which a reader that searches from the end could read in place of this archive";
  const struct {
    const char* name;
    std::string data;     // of the one entry a.bin, whose data begins at byte 35
    std::string comment;  // of the end record, which begins at byte 86 when the data is empty
    std::string error;    // empty: read
  } cases[] = {
      {"an empty archive's end record", "xx" + inner_end, "", second + "37" + in_place},
      {"an end record that leads back to a directory", directory_head + leads_back, "", second + "39" + in_place},
      {"an end record in the comment", "", inner_end + "xy", second + "108" + in_place},
      {"a zip64 locator that leads to a zip64 end record", zip64, "",
       "the archive holds a zip64 end locator at byte 91 that leads to a zip64 end record, which a reader that "
       "searches from the end could read in place of this archive"},
      {"an end record that leads nowhere", leads_nowhere, "", ""},
      {"an end record cut short by the end of the file", "", inner_end.substr(0, 12), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The case's bytes go into a.bin's data or into the end record's comment.
    const std::string bytes = build_zip({{"a.bin", c.data}}, ZipLayout{"", "", c.comment});
    auto archive = ZipArchive::open(span_of(bytes));
    if (c.error.empty()) {
      EXPECT_TRUE(archive.ok()) << archive.error().text;
    } else {
      ASSERT_FALSE(archive.ok());
      EXPECT_EQ(archive.error().text, c.error);
    }
  }
}

TEST(XmlReader, GivesTheEventsInOrder) {
  using K = XmlEvent::Kind;
  // The text has a prefixed root, single and double quotes, entity and character references, a
  // comment, CDATA, a processing instruction and an empty element.
  const auto events = events_of(
      "<?xml version=\"1.0\"?>\n<x:a b='1' c=\"&amp;\"><b>t&lt;&#65;&#x42;</b><!-- c --><![CDATA[<raw>]]><?pi x?><e/></x:a>");
  // The prefix is dropped from the element names, "t&lt;&#65;&#x42;" comes out as "t<AB", the
  // newline after the prolog is its own Whitespace event, and attributes give no event.
  const std::vector<std::pair<K, std::string>> want = {
      {K::StartDocument, ""}, {K::Whitespace, "\n"}, {K::StartElement, "a"}, {K::StartElement, "b"},
      {K::Text, "t<AB"}, {K::EndElement, "b"}, {K::Comment, " c "}, {K::CData, "<raw>"},
      {K::ProcessingInstruction, "pi x"}, {K::StartElement, "e"}, {K::EndElement, "e"}, {K::EndElement, "a"},
      {K::EndDocument, ""}};
  ASSERT_EQ(events.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(events[i].kind, want[i].first) << i;
    EXPECT_EQ(events[i].text, want[i].second) << i;
  }
}

TEST(XmlReader, RefusesWhatItDoesNotRead) {
  // A DTD, an undeclared entity, an unclosed, a mismatched or a second root, text before the root,
  // an unquoted or a repeated attribute, a zero character, "--" inside a comment, and empty input;
  // only that some error is given is checked.
  const char* cases[] = {
      "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>",
      "<a>&x;</a>",
      "<a>",
      "<a></b>",
      "<a/><b/>",
      "text<a/>",
      "<a b=1/>",
      "<a b='1' b='2'/>",
      "<a>&#0;</a>",
      "<a><!-- a -- b --></a>",
      "",
  };
  for (const char* text : cases) {
    std::string error;
    events_of(text, &error);
    EXPECT_FALSE(error.empty()) << text;
  }
  std::string deep;
  // Forty unclosed levels: the depth limit has to refuse before the missing end tags are reached,
  // so the limit lies below 40.
  for (int i = 0; i < 40; ++i) deep += "<a>";
  std::string error;
  events_of(deep, &error);
  EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
}

}  // namespace
}  // namespace pelorin
