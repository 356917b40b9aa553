/*
 * Tests check_package and the zip and note readers it rests on. check_package takes the package
 * bytes, the expected version and a stop flag. It returns the package's program files, or an
 * UpdateFailure whose full text and reason (Package or Stopped) the tests pin. Most cases start
 * from the item list of package_items(kV), change it, often by index, and rebuild the zip with
 * build_zip, so the indexes depend on that list's order. Lower down, ZipArchive, entry readers,
 * read_entry_pieces with its stop flag, read_whole_entry and check_note are tested directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

#include "package_table.hpp"
#include "updates/release.hpp"
#include "updates_support.hpp"

namespace pelorin {
namespace {

using testing::build_zip;
using testing::note_xml;
using testing::package_items;
using testing::ZipItem;
using testing::ZipLayout;

using testing::kVersion;
using testing::kV;

// The function-local static flag is never set, so check runs without any quit.
quelk::Result<std::vector<ProgramFile>, UpdateFailure> check(const std::string& bytes) {
  static const std::atomic<bool> never{false};
  return check_package(bytes, kVersion, never);
}

// The helper comes first, then the main program. The main program's index, 6, matches its place in
// package_items, the same place that "no main program" erases. The libraries follow.
TEST(PackageCheck, AGoodPackageGivesItsProgramFilesHelperFirst) {
  auto files = check(testing::good_package(kV));
  ASSERT_TRUE(files.ok()) << files.error().text;
  ASSERT_EQ(files->size(), 4u);
  EXPECT_EQ((*files)[0].name, "lib/app/Squirrel.exe");
  EXPECT_TRUE((*files)[0].helper);
  EXPECT_EQ((*files)[1].name, "lib/app/pelorin.exe");
  EXPECT_TRUE((*files)[1].main);
  EXPECT_EQ((*files)[1].index, 6u);
  EXPECT_EQ((*files)[2].name, "lib/app/helper.dll");
  EXPECT_EQ((*files)[2].extension, ".dll");
  EXPECT_EQ((*files)[3].name, "lib/app/pelorin-files.dll");
}

struct PackageCase {
  const char* name;
  std::function<void(std::vector<ZipItem>&)> change;
  std::string text;  // the failure's whole text
};

// Items added by a case carry one byte, "x", unless data is given.
void add(std::vector<ZipItem>& items, std::string name, std::string data = "x") {
  items.push_back(ZipItem{std::move(name), std::move(data)});
}

TEST(PackageCheck, RefusesEachFault) {
  // Indexes into package_items used below: 3 is the .nuspec note, 4 the "lib/" folder entry, 6 the
  // main program, 7 the helper, 8 sq.version and 10 readme.txt. Adding "README.txt" clashes with
  // that readme.txt, because names are compared without letter case.
  const PackageCase cases[] = {
      {"dot-dot piece",
       [](auto& i) { add(i, "lib/app/../evil.exe"); },
       "the path lib/app/../evil.exe is not plain: a piece ends in a dot or a blank"},
      {"empty piece",
       [](auto& i) { add(i, "lib/app//x.txt"); },
       "the path lib/app//x.txt is not plain: a piece between \"/\" is empty"},
      {"backslash",
       [](auto& i) { add(i, "lib/app/a\\b.txt"); },
       "the path lib/app/a\\b.txt is not plain: it holds a character other than ASCII letters and digits, blank and "
       ". _ - + ( ) [ ]"},
      {"reserved device",
       [](auto& i) { add(i, "lib/app/con.txt"); },
       "the path lib/app/con.txt is not plain: a piece is the name of a device"},
      {"trailing dot",
       [](auto& i) { add(i, "lib/app/a."); },
       "the path lib/app/a. is not plain: a piece ends in a dot or a blank"},
      {"leading space",
       [](auto& i) { add(i, "lib/app/ a"); },
       "the path lib/app/ a is not plain: a piece begins with a blank"},
      {"absolute",
       [](auto& i) { add(i, "/etc/passwd"); },
       "the path /etc/passwd is not plain: a piece between \"/\" is empty"},
      {"outside lib/app",
       [](auto& i) { add(i, "lib/other.txt"); },
       "the path lib/other.txt is neither a file that vpk puts around the folder of the app nor in lib/app/"},
      {"lib twice",
       [](auto& i) { add(i, "lib/app/mylib/deeper/x.txt"); },
       "the path lib/app/mylib/deeper/x.txt holds lib/<name>/ a second time"},
      {"symlink mark",
       [](auto& i) { add(i, "lib/app/a__symlink"); },
       "the path lib/app/a__symlink ends in __symlink, which Velopack makes a link of"},
      {"helper in a sub-folder",
       [](auto& i) { add(i, "lib/app/sub/Squirrel.exe"); },
       "the path lib/app/sub/Squirrel.exe ends in Squirrel.exe, and only lib/app/Squirrel.exe may"},
      {"helper in lower case",
       [](auto& i) { i[7].name = "lib/app/squirrel.exe"; },
       "the path lib/app/squirrel.exe ends in Squirrel.exe, and only lib/app/Squirrel.exe may"},
      {"twice in either case",
       [](auto& i) { add(i, "lib/app/README.txt"); },
       "the path lib/app/README.txt is in the package twice, in letters of either case"},
      {"stub on Update.exe",
       [](auto& i) { add(i, "lib/app/Update_ExecutionStub.exe"); },
       "the path lib/app/Update_ExecutionStub.exe lands on Update.exe, where only the helper lands"},
      {"two stubs, one target",
       [](auto& i) {
         // A stub in a sub-folder lands beside the app, as the stub test further down shows, so
         // both stubs target the same name and the second added is the one reported.
         add(i, "lib/app/sub/Tool_ExecutionStub.exe");
         add(i, "lib/app/Tool_ExecutionStub.exe");
       },
       "the path lib/app/Tool_ExecutionStub.exe lands on the name of another file of the package"},
      {"file on a folder",
       [](auto& i) {
         // "a/b" makes "a" a folder, so the file "a" collides with it. The text names the file by
         // its name inside the app's folder.
         add(i, "lib/app/a");
         add(i, "lib/app/a/b");
       },
       "the file a lands on the name of a folder of the package"},
      {"sq.version a folder", [](auto& i) { add(i, "lib/app/sq.version/x"); }, "the file sq.version lands on the name of a folder of the package"},
      {"folder with bytes", [](auto& i) { i[4].data = "x"; }, "the folder lib/ holds bytes"},
      {"no main program", [](auto& i) { i.erase(i.begin() + 6); }, "the package holds no lib/app/pelorin.exe"},
      {"no note", [](auto& i) { i.erase(i.begin() + 3); }, "the package holds no Vantorel.Pelorin.nuspec"},
      {"another name in an extra field",
       [](auto& i) {
         // The local header gets an extra field whose Unicode path names a different file than the
         // entry. The reader refuses it rather than read the entry under another name.
         for (ZipItem& item : i)
           if (item.name == "lib/app/readme.txt")
             item.local_extra = testing::unicode_path_field(item.name, "lib/app/Qt6Core.dll__symlink");
       },
       "the package is no zip file that can be read: the local header of lib/app/readme.txt gives a Unicode path in "
       "the extra field 0x7075, which would make it another entry than the one read"},
      {"bad crc", [](auto& i) { i[10].crc = 1; }, "lib/app/readme.txt: cannot be unpacked: the data of lib/app/readme.txt does not match its CRC-32"},
      {"bad note", [](auto& i) { i[8].data = note_xml("6.8.1"); }, "lib/app/sq.version gives version as 6.8.1, and it has to be 6.8.0"},
      // Read as notes wherever they stand and in either letter case, as the framework's readers find them.
      {"a note below the top", [](auto& i) { add(i, "lib/app/sub/SQ.Version", note_xml("6.8.1")); },
       "lib/app/sub/SQ.Version gives version as 6.8.1, and it has to be 6.8.0"},
      {"a .nuspec in the app's folder",
       [](auto& i) { add(i, "lib/app/qml/x.NuSpec", "x"); },
       "lib/app/qml/x.NuSpec is not XML that can be read: text stands outside the root element at byte 1"},
      {"note too large",
       [](auto& i) { i[3].data = std::string(1048577, ' '); },
       "Vantorel.Pelorin.nuspec: is a note of more than 1048576 bytes"},
  };
  // Each case starts from a fresh item list, so changes never add up. Every refusal carries the
  // Package reason.
  for (const PackageCase& c : cases) {
    auto items = package_items(kV);
    c.change(items);
    auto r = check(build_zip(items));
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().text, c.text) << c.name;
    EXPECT_EQ(r.error().why(), UpdateReason::Package) << c.name;
  }
}

// Program files are known by their names; a file that only begins as one is left to the list file.
TEST(PackageCheck, StubInASubFolderLandsBesideTheAppAndFirstBytesMakeNoProgramFile) {
  auto items = package_items(kV);
  // Files that only begin with "MZ" are not program files, so of the three items added only the
  // stub joins the result. That takes the count from 4 to 5, with the stub last.
  add(items, "lib/app/sub/Tool_ExecutionStub.exe", "MZ");
  add(items, "lib/app/data.bin", "MZ and more");
  add(items, "lib/app/qml/QtQuick/Shapes/plugins.qmltypes", "MZ");
  auto r = check(build_zip(items));
  ASSERT_TRUE(r.ok()) << r.error().text;
  ASSERT_EQ(r->size(), 5u);
  EXPECT_EQ(r->back().name, "lib/app/sub/Tool_ExecutionStub.exe");
  EXPECT_EQ(r->back().extension, ".exe");
}

TEST(PackageCheck, TheEndRecordAndTheCount) {
  const auto items = package_items(kV);
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  // Going by the case names, the layout's fields put bytes before the archive, bytes after the end
  // record, a comment and a forced entry count. Any of the first three gives the same text,
  // because the end record has to be the package's last bytes.
  const Case cases[] = {
      {"bytes after the end record", build_zip(items, ZipLayout{"", "xyz"}), "the package does not end in its table of contents"},
      {"a comment", build_zip(items, ZipLayout{"", "", "hi"}), "the package does not end in its table of contents"},
      {"bytes before the archive", build_zip(items, ZipLayout{"MZ stub"}), "the package does not end in its table of contents"},
      {"too short", "PK", "the package does not end in its table of contents"},
      {"the zip64 count", build_zip(items, ZipLayout{"", "", "", 0xFFFF}),
       "the table of contents of the package lists 65535 entries, which is also how a zip file says that a second record has the count"},
      {"the same name twice",
       [&] {
         // package_items holds 15 items. Repeating item 10 gives 16 entries with 15 distinct
         // names.
         auto twice = items;
         twice.push_back(items[10]);
         return build_zip(twice);
       }(),
       "the table of contents of the package lists 16 entries, and 15 of them have a name of their own"},
  };
  for (const Case& c : cases) {
    auto r = check(c.bytes);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().text, c.text) << c.name;
  }
}

// The installer framework's reader searches for the end record from the end and goes back to an
// earlier one when the central directory it found does not read: a package that holds a second archive
// and gives its real directory one fault that reader refuses would be read as the hidden archive. The
// check refuses the fault itself, as that reader does, and the second end record; genuine packages
// pass. (The comparison with that reader itself is pelorin_zip_readers_tests.)
TEST(PackageCheck, RefusesEveryPackageThatAReaderFromTheEndReadsOtherwise) {
  for (const testing::PackageCase& c : testing::package_table()) {
    SCOPED_TRACE(c.name);
    auto r = check(c.bytes);
    // In the table, an empty refusal means the package is accepted; an accepted result is compared
    // as an empty string.
    EXPECT_EQ(r.ok() ? std::string() : r.error().text, c.refusal);
  }
}

TEST(PackageCheck, UnpackBudgetAndStopFlag) {
  // With the flag already set, even a good package ends as Stopped with "the app is quitting".
  std::atomic<bool> stop{true};
  auto stopped = check_package(testing::good_package(kV), kVersion, stop);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().text, "the app is quitting");
  EXPECT_EQ(stopped.error().why(), UpdateReason::Stopped);
}

// A quit ends the read of an entry between two of its pieces, however much of it is left: here the
// flag is set as the first piece of 256 MiB of zeros is taken.
TEST(PackageCheck, AQuitEndsTheReadOfAnEntryBetweenTwoPieces) {
  // The zeros item is 256 MiB, far more than one 64 KiB chunk, so an early end is visible.
  const std::string bytes = build_zip({testing::zeros_item("lib/app/zeros.bin", 256)});
  auto archive = ZipArchive::open(testing::span_of(bytes));
  ASSERT_TRUE(archive.ok()) << archive.error().text;
  auto reader = archive->entry(0);
  ASSERT_TRUE(reader.ok()) << reader.error().text;
  std::atomic<bool> stop{false};
  std::vector<std::uint8_t> chunk(65536);
  std::uint64_t taken = 0;
  // The callback returns an empty optional to go on. Because it sets stop as it takes the first
  // piece, the read ends before a second piece. taken is then exactly 65536, one chunk of the 256
  // MiB.
  const auto ended = read_entry_pieces(*reader, chunk, stop, "unreadable: ", [&](std::string_view piece) {
    taken += piece.size();
    stop = true;
    return std::optional<UpdateFailure>();
  });
  // read_entry_pieces returns an empty optional when the entry was read to its end, and a failure
  // otherwise.
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->text, "the app is quitting");
  EXPECT_EQ(ended->why(), UpdateReason::Stopped);
  EXPECT_EQ(taken, chunk.size());
}

// An entry whose deflate stream yields nothing for a long stretch: a few bytes, 8 MiB of empty stored
// blocks, then 64 KiB more.
class PackageSilentEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    // Z_FULL_FLUSH closes the head's compressed bytes on a byte boundary, so the empty stored
    // blocks can be appended directly after them.
    std::string packed = testing::deflate_raw(head, 9, Z_FULL_FLUSH);
    // Each 5-byte group is one empty stored deflate block, and (8 << 20) / 5 = 1677721 of them
    // make about 8 MiB that inflate to nothing.
    for (std::size_t i = 0; i < (8u << 20) / 5; ++i) packed.append("\x00\x00\x00\xff\xff", 5);
    packed += testing::deflate_raw(tail);
    // The entry's data is head + tail, while packed replaces the compressed bytes with the stream
    // built above.
    ZipItem item{"lib/app/silent.bin", head + tail, true};
    item.packed = std::move(packed);
    // The archive is opened over a span of the member bytes, which lives as long as the fixture.
    bytes = build_zip({item});
    auto opened = ZipArchive::open(testing::span_of(bytes));
    ASSERT_TRUE(opened.ok()) << opened.error().text;
    archive.emplace(std::move(opened).value());
    auto entry = archive->entry(0);
    ASSERT_TRUE(entry.ok()) << entry.error().text;
    reader.emplace(std::move(entry).value());
  }
  const std::string head = std::string(100, 'h');
  const std::string tail = std::string(65536, 't');
  std::string bytes;
  std::optional<ZipArchive> archive;
  std::optional<ZipEntryReader> reader;
  std::vector<std::uint8_t> chunk = std::vector<std::uint8_t>(65536);
};

// A quit set while such an entry is read ends the read within one bounded step of input, although
// the stretch gave no piece to look at the flag after.
TEST_F(PackageSilentEntry, AQuitEndsTheReadWithinOneBoundedStep) {
  std::atomic<bool> stop{false};
  std::vector<std::size_t> pieces;
  const auto ended = read_entry_pieces(*reader, chunk, stop, "unreadable: ", [&](std::string_view piece) {
    pieces.push_back(piece.size());
    stop = true;
    return std::optional<UpdateFailure>();
  });
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->why(), UpdateReason::Stopped);
  // Only the 100 head bytes arrive as a piece. The stop is still seen inside the silent stretch,
  // and packed_used shows that at most kZipReadInput bytes of packed input were taken, not the
  // whole 8 MiB.
  EXPECT_EQ(pieces, std::vector<std::size_t>{head.size()});
  EXPECT_LE(reader->packed_used(), kZipReadInput);
}

// Without a quit the entry reads whole and right; a read inside the stretch gives no bytes and is not
// taken for the end.
TEST_F(PackageSilentEntry, ReadsWholeWithoutAQuit) {
  // The first read yields exactly the 100 head bytes.
  auto first = reader->read(chunk);
  ASSERT_TRUE(first.ok()) << first.error().text;
  EXPECT_EQ(first->size, head.size());
  auto second = reader->read(chunk);
  ASSERT_TRUE(second.ok()) << second.error().text;
  // A read inside the stretch yields 0 bytes with end false, so a caller must keep reading rather
  // than treat an empty read as the end.
  EXPECT_EQ(second->size, 0u);
  EXPECT_FALSE(second->end);
  std::string rest;
  const std::atomic<bool> never{false};
  // Reading on from the reader's current place gives the 65536 tail bytes and no failure.
  const auto ended = read_entry_pieces(*reader, chunk, never, "unreadable: ", [&](std::string_view piece) {
    rest += piece;
    return std::optional<UpdateFailure>();
  });
  EXPECT_FALSE(ended) << ended->text;
  EXPECT_TRUE(rest == tail) << "the rest reads as " << rest.size() << " bytes";
  // read_whole_entry reads entry 0 of the archive from its start under a 1 MiB limit and gives all
  // 65636 bytes.
  auto whole = read_whole_entry(*archive, 0, 1u << 20);
  ASSERT_TRUE(whole.ok()) << whole.error().text;
  EXPECT_TRUE(*whole == head + tail) << "the entry reads as " << whole->size() << " bytes";
}

// The table's helpers fail the test that names an entry they do not find, rather than standing in
// another one for it.
TEST(PackageCheck, TheTableHelpersFailOnANameTheyDoNotFind) {
  // Both helpers throw std::invalid_argument for a name that is not present.
  std::vector<ZipItem> items = package_items(kV);
  EXPECT_THROW(testing::item_named(items, "lib/app/missing.txt"), std::invalid_argument);
  EXPECT_THROW(testing::central_record_of(build_zip(items), "lib/app/missing.txt"), std::invalid_argument);
}

// check_note returns an empty optional when the note passes, and otherwise the full refusal text
// prefixed with the note's name.
TEST(PackageNote, FieldRules) {
  struct Case {
    const char* name;
    std::string xml;
    std::string text;  // empty: passes
  };
  const std::string n = "Vantorel.Pelorin.nuspec";
  // shortcutLocations accepts blanks around each value, both ";" and "," as separators, and either
  // letter case. An empty piece between separators is refused. Free-text fields accept entities
  // and CDATA, but a comment inside one splits it into two pieces.
  const Case cases[] = {
      {"good", note_xml(kV), ""},
      {"byte-order mark", "\xEF\xBB\xBF" + note_xml(kV), ""},
      {"shortcut places", note_xml(kV, {{"shortcutLocations", " Desktop ; startmenuroot,DESKTOP"}}), ""},
      {"empty shortcut piece", note_xml(kV, {{"shortcutLocations", "Desktop,,StartMenuRoot"}}),
       n + " gives shortcutLocations as Desktop,,StartMenuRoot, and it has to be a list of Desktop and StartMenuRoot"},
      {"no shortcut id", note_xml(kV, {{"shortcutAumid", std::nullopt}}),
       n + " gives no shortcutAumid, and it has to be velopack.Vantorel.Pelorin"},
      {"other title", note_xml(kV, {{"title", "Other"}}), n + " gives title as Other, and it has to be Pelorin"},
      {"other channel", note_xml(kV, {{"channel", "linux"}}), n + " gives channel as linux, and it has to be win"},
      {"dependencies", note_xml(kV, {{"runtimeDependencies", "net8"}}), n + " gives runtimeDependencies as net8, and it has to be empty"},
      {"unknown field", note_xml(kV, {{"owner", "x"}}), n + " holds the field owner, which the app does not know"},
      {"free text", note_xml(kV, {{"description", "a &amp; b"}, {"releaseNotes", "<![CDATA[<b>]]>"}}), ""},
      {"nested element", "<package><metadata><id><b/></id></metadata></package>", n + " holds b where the note of a package holds no such thing"},
      {"text outside", "<package>x<metadata/></package>", n + " holds text outside its fields"},
      {"two pieces", note_xml(kV, {{"description", "a<!--c-->b"}}), n + " gives description in more than one piece"},
      {"processing instruction", "<package><?x?></package>", n + " holds something that the note of a package does not hold"},
      {"not xml", "<package>", n + " is not XML that can be read: the text ends inside the element package at byte 9"},
      {"not utf-8", "<package>\xff</package>", n + " is not text in UTF-8"},
      {"second metadata", "<package><metadata/><metadata/></package>", n + " holds metadata where the note of a package holds no such thing"},
  };
  for (const Case& c : cases) {
    const auto problem = check_note(n, c.xml, kVersion);
    if (c.text.empty()) {
      EXPECT_FALSE(problem) << c.name << ": " << *problem;
    } else {
      ASSERT_TRUE(problem) << c.name;
      EXPECT_EQ(*problem, c.text) << c.name;
    }
  }
  std::string twice = note_xml(kV);
  // The second title goes just before "</metadata>", so it is a duplicate field inside the same
  // metadata element.
  twice.insert(twice.find("</metadata>"), "<title>Pelorin</title>");
  EXPECT_EQ(check_note(n, twice, kVersion).value_or(""), n + " gives title twice");
}

// The note may name the architecture the program is built for, or none; the program that ships is
// built for x86-64, whose packages say "x64".
TEST(PackageNote, ArchitectureIsTheOneTheProgramIsBuiltFor) {
#if defined(__x86_64__) || defined(_M_X64)
  // The architecture constant is pinned only when the test itself is built for x86-64.
  EXPECT_EQ(kProgramArchitecture, "x64");
#endif
  const std::string n = "Vantorel.Pelorin.nuspec";
  const std::string own(kProgramArchitecture);
  auto refused = [&](const std::string& value) {
    return n + " gives machineArchitecture as " + value + ", and it has to be " + own;
  };
  struct Case {
    std::optional<std::string> value;  // none: the field is left out
    std::string text;                  // empty: passes
  };
  // The upper-cased own name is refused, so the comparison keeps letter case. An empty value is
  // refused too, while a field left out passes.
  std::string shouted = own;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::vector<Case> cases = {
      {std::nullopt, ""},
      {own, ""},
      {"", refused("")},
      {shouted, refused(shouted)},
      {"AnyCPU", refused("AnyCPU")},
  };
  // Each of the three names other than the program's own is added as a refusal.
  for (const std::string other : {"x86", "x64", "arm64"})
    if (other != own) cases.push_back({other, refused(other)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.value_or("(none)"));
    const auto problem = check_note(n, note_xml(kV, {{"machineArchitecture", c.value}}), kVersion);
    EXPECT_EQ(problem.value_or(""), c.text);
  }
}

}  // namespace
}  // namespace pelorin
