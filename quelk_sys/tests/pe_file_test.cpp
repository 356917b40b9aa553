/*
 * Tests the PE reading functions against synthetic images that build_pe makes from a PeRecipe. The
 * functions under test read the section table and the resource directory entry, map RVAs to file
 * offsets, walk the resource tree to a resource or to the fixed file version, and count a byte
 * mark inside the raw data of sections. Most tests start from versioned_recipe, break one field of
 * the built bytes, and expect the parsers to give nothing. The hard-coded offsets depend on the
 * layout build_pe produces, such as the resource section's raw data landing at 0x600.
 */
#include "quelk_sys/pe_file.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "quelk_sys_testing/pe_builder.hpp"

namespace quelk {
namespace {

using testing::Bytes;
using testing::build_pe;
using testing::PeRecipe;
using testing::put16;
using testing::put32;

// RVA of the resource section, also given to version_resource_section so data RVAs inside the tree
// point back into this same section, as the shifted value in FindsTheVersionTypeAfterOtherTypes
// shows.
constexpr std::uint32_t kRsrcRva = 0x3000;

// Two sections: 0x200 filler bytes at 0x1000, then the resource section at kRsrcRva holding block.
// plus picks PE32+ or PE32, and the default block carries version 6.7.5.12.
PeRecipe versioned_recipe(bool plus = true, Bytes block = testing::version_info_block(6, 7, 5, 12)) {
  PeRecipe recipe;
  recipe.pe32_plus = plus;
  recipe.sections.push_back({0x1000, Bytes(0x200, 0xCC)});
  recipe.sections.push_back({kRsrcRva, testing::version_resource_section(kRsrcRva, block)});
  recipe.resource_rva = kRsrcRva;
  return recipe;
}

TEST(PeResources, OneResourceByTypeAndIdInItsFirstLanguage) {
  const Bytes manifest{'<', 'a', '/', '>'};
  PeRecipe recipe;
  recipe.sections.push_back({0x1000, Bytes(0x200, 0xCC)});
  // The manifest is stored as type 24; the cases below show it lands under id 1.
  recipe.sections.push_back({kRsrcRva, testing::version_resource_section(kRsrcRva, manifest, 24)});
  recipe.resource_rva = kRsrcRva;
  const Bytes file = build_pe(recipe);
  struct Case {
    std::uint32_t type;
    std::optional<std::uint32_t> id;
    bool found;
  };
  const Case cases[] = {
      {24, 1, true},              // the type and its id
      {24, std::nullopt, true},   // the first of the type
      {24, 2, false},             // another id of the type
      {kResourceTypeVersion, std::nullopt, false},  // a type the file does not hold
      {kResourceTypeGroupIcon, 1, false},
  };
  for (const Case& c : cases) {
    const auto data = resource_data(file, c.type, c.id);
    // ASSERT ends the loop before data is dereferenced whenever presence differs from the
    // expectation.
    ASSERT_EQ(data.has_value(), c.found) << c.type << " " << c.id.value_or(0);
    if (c.found) {
      EXPECT_EQ(Bytes(data->begin(), data->end()), manifest);
    }
  }
  // A file without a resource directory has none.
  recipe.resource_rva.reset();
  EXPECT_FALSE(resource_data(build_pe(recipe), 24, 1));
}

// The first section's 0x200 raw bytes start at 0x400, which places the second at 0x600. Both
// header kinds are run because the data directories sit at different offsets in PE32 and PE32+.
TEST(PeSections, ReadsTheTableAndResourceDirectoryOfBothHeaderKinds) {
  for (bool plus : {true, false}) {
    const Bytes file = build_pe(versioned_recipe(plus));
    const auto layout = parse_pe_sections(file);
    ASSERT_TRUE(layout) << "pe32+ " << plus;
    ASSERT_EQ(layout->sections.size(), 2u);
    EXPECT_EQ(layout->sections[0], (PeSection{0x1000, 0x200, 0x400}));
    EXPECT_EQ(layout->sections[1].virtual_address, kRsrcRva);
    EXPECT_EQ(layout->sections[1].raw_pointer, 0x600u);
    EXPECT_EQ(layout->resource_rva, std::optional<std::uint32_t>(kRsrcRva));
  }
}

// A named in-place mutation of a built file, shared by the header and resource tests.
struct Damage {
  const char* name;
  std::function<void(Bytes&)> apply;
};

// Each case breaks one header field. Offset 60 is where the DOS header keeps the PE header's
// offset. "At the very end" leaves 2 bytes, too few for the signature. "Sections counted past the
// end" claims 40 table entries in a file cut to 0x500 bytes. file_version_of must fail too, since
// it needs the section parse.
TEST(PeSections, RefusesDamagedHeaders) {
  const std::size_t pe = testing::kPeHeaderOffset;
  const Damage cases[] = {
      {"shorter than a DOS header", [](Bytes& b) { b.resize(63); }},
      {"no MZ", [](Bytes& b) { b[1] = 'X'; }},
      {"PE offset past the end", [](Bytes& b) { put32(b, 60, 0xFFFF'FFF0u); }},
      {"PE offset at the very end", [](Bytes& b) { put32(b, 60, static_cast<std::uint32_t>(b.size() - 2)); }},
      {"no PE signature", [pe](Bytes& b) { b[pe + 2] = 1; }},
      {"97 sections", [pe](Bytes& b) { put16(b, pe + 6, 97); }},
      {"unknown optional header magic", [pe](Bytes& b) { put16(b, pe + 24, 0x107); }},
      {"section table past the end", [pe](Bytes& b) { put16(b, pe + 20, 0xFFF0); }},
      {"sections counted past the end", [pe](Bytes& b) { put16(b, pe + 6, 40); b.resize(0x500); }},
  };
  for (const Damage& c : cases) {
    // Rebuilt for every case because apply changes the bytes in place.
    Bytes file = build_pe(versioned_recipe());
    c.apply(file);
    EXPECT_FALSE(parse_pe_sections(file)) << c.name;
    EXPECT_FALSE(file_version_of(file)) << c.name;
  }
}

// The resource entry is the third data directory, so a count of 0 or 2 leaves it out while the
// sections still parse.
TEST(PeSections, NoResourcesWithoutAThirdDirectoryEntry) {
  for (std::uint32_t count : {0u, 2u}) {
    PeRecipe recipe = versioned_recipe();
    recipe.directory_count = count;
    const auto layout = parse_pe_sections(build_pe(recipe));
    ASSERT_TRUE(layout);
    EXPECT_FALSE(layout->resource_rva) << count;
  }
  // An optional header too short to hold the resource entry: no resources, sections still read.
  Bytes file = build_pe(versioned_recipe());
  const std::size_t pe = testing::kPeHeaderOffset;
  // 112 bytes is the fixed part of a PE32+ optional header, so 112 + 2 * 8 holds exactly two
  // directory entries and stops just short of the resource one.
  put16(file, pe + 20, 112 + 2 * 8);
  const auto layout = parse_pe_sections(file);
  ASSERT_TRUE(layout);
  EXPECT_FALSE(layout->resource_rva);
}

// A PeSection is {virtual_address, covered length, raw_pointer}. For example, 0x11FF maps to 0x400
// + 0x1FF = 0x5FF. 0x1200 lies only in the second section: 0x800 + 0x100 = 0x900. 0x1400 is past
// 0x1100 + 0x300. For the third section, 0xFFFF'FFF0 + 0x10 would need 33 bits, so 0x20 gives
// nothing.
TEST(PeSections, RvaToOffsetUsesTheFirstCoveringSection) {
  const PeSection sections[] = {{0x1000, 0x200, 0x400}, {0x1100, 0x300, 0x800}, {0x10, 0x40, 0xFFFF'FFF0u}};
  struct Case {
    std::uint32_t rva;
    std::optional<std::uint32_t> offset;
  };
  const Case cases[] = {
      {0x1000, 0x400}, {0x11FF, 0x5FF},           // inside the first (which also wins the overlap)
      {0x1200, 0x900}, {0x13FF, 0xAFF},           // only in the second
      {0x1400, std::nullopt}, {0x0FFF, std::nullopt},
      {0x10, 0xFFFF'FFF0u}, {0x20, std::nullopt},  // the sum would leave 32 bits
  };
  for (const Case& c : cases) EXPECT_EQ(rva_to_offset(sections, c.rva), c.offset) << std::hex << c.rva;
}

// text() joins the four parts with dots; 65535 checks the largest part value in full.
TEST(PeVersion, ReadsTheFixedFileVersion) {
  for (bool plus : {true, false}) {
    const auto version = file_version_of(build_pe(versioned_recipe(plus)));
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, (FileVersion{6, 7, 5, 12}));
    EXPECT_EQ(version->text(), "6.7.5.12");
  }
  EXPECT_EQ((FileVersion{65535, 0, 1, 65535}).text(), "65535.0.1.65535");
}

// Each case breaks one link on the way from the resource root to the fixed file info. That block
// starts 0x58 into the resource section, its signature 40 bytes in. In the resource tree, the high
// bit 0x8000'0000 marks a named entry in an entry's first word and a subdirectory in its second.
// Several cases set or clear it to break one level.
TEST(PeVersion, GivesNoneForEveryBrokenLink) {
  const auto block = testing::version_info_block(1, 2, 3, 4);
  const std::size_t rsrc = 0x600;  // raw data of the resource section
  const Damage cases[] = {
      {"key differs", [](Bytes& b) { put16(b, 0x600 + 0x58 + 6 + 2, 'T'); }},
      {"key without its NUL", [](Bytes& b) { put16(b, 0x600 + 0x58 + 6 + 30, 'X'); }},
      {"value length below 52", [](Bytes& b) { put16(b, 0x600 + 0x58 + 2, 51); }},
      {"wrong signature", [](Bytes& b) { put32(b, 0x600 + 0x58 + 40, 0xFEEF04BE); }},
      {"data shorter than 92 bytes", [rsrc](Bytes& b) { put32(b, rsrc + 0x4C, 91); }},
      {"data past the end of the file", [rsrc](Bytes& b) { put32(b, rsrc + 0x4C, 0x10000); }},
      {"data outside every section", [rsrc](Bytes& b) { put32(b, rsrc + 0x48, 0x9000); }},
      {"no version type", [rsrc](Bytes& b) { put32(b, rsrc + 0x10, 3); }},
      {"version type given by name", [rsrc](Bytes& b) { put32(b, rsrc + 0x10, 0x8000'0010u); }},
      {"version type is not a directory", [rsrc](Bytes& b) { put32(b, rsrc + 0x14, 0x18); }},
      {"name level is not a directory", [rsrc](Bytes& b) { put32(b, rsrc + 0x2C, 0x30); }},
      {"language level is a directory", [rsrc](Bytes& b) { put32(b, rsrc + 0x44, 0x8000'0048u); }},
      {"empty name directory", [rsrc](Bytes& b) { put16(b, rsrc + 0x18 + 14, 0); }},
      {"directory entries past the end", [rsrc](Bytes& b) { put16(b, rsrc + 0x18 + 12, 0xFFFF); }},
      {"subdirectory offset past the end", [rsrc](Bytes& b) { put32(b, rsrc + 0x14, 0xFFFF'FFFFu); }},
      {"resource directory outside every section",
       [](Bytes& b) { put32(b, testing::kPeHeaderOffset + 24 + 108 + 4 + 16, 0x8000); }},
  };
  // The undamaged file must parse, so each failure below comes from its own damage alone.
  ASSERT_TRUE(file_version_of(build_pe(versioned_recipe(true, block))));
  for (const Damage& c : cases) {
    Bytes file = build_pe(versioned_recipe(true, block));
    c.apply(file);
    EXPECT_FALSE(file_version_of(file)) << c.name;
  }
}

// The original root is a 16-byte header plus one 8-byte entry (0x18 bytes). The new root has two
// entries, 0x20 bytes, so everything after it shifts by 8.
TEST(PeVersion, FindsTheVersionTypeAfterOtherTypes) {
  // A root directory with an icon type (3) first and the version type second.
  PeRecipe recipe = versioned_recipe();
  Bytes& r = recipe.sections[1].data;
  Bytes moved(r.begin(), r.end());
  // Rebuild the root with two id entries; every other directory moves 8 bytes further.
  Bytes root(0x18 + 8, 0);
  put16(root, 14, 2);
  put32(root, 0x10, 3);
  // Both type entries point to the same name directory, so only the id 16 can lead the walk to the
  // version.
  put32(root, 0x14, 0x8000'0000u | (0x18 + 8));
  put32(root, 0x18, 16);
  put32(root, 0x1C, 0x8000'0000u | (0x18 + 8));
  Bytes rest(moved.begin() + 0x18, moved.end());
  // Offsets inside `rest` are relative to the old section start; shift them by 8.
  put32(rest, 0x2C - 0x18, 0x8000'0000u | (0x30 + 8));
  put32(rest, 0x44 - 0x18, 0x48 + 8);
  put32(rest, 0x48 - 0x18, kRsrcRva + 0x58 + 8);
  root.insert(root.end(), rest.begin(), rest.end());
  r = root;
  const auto version = file_version_of(build_pe(recipe));
  ASSERT_TRUE(version);
  EXPECT_EQ(*version, (FileVersion{6, 7, 5, 12}));
}

// Counts apply per section's raw data. A mark split 4 + 4 across two sections counts 0, because
// each section is searched on its own. Marks in headers or the overlay are ignored.
TEST(PeMark, CountsOnlyMarksInsideTheRawDataOfSections) {
  const Bytes mark{'m', 'a', 'r', 'k', '-', '1', '2', '3'};
  // pad bytes of 0x11 followed by the mark, so the mark always ends the buffer; pad 0 tests a
  // match flush with the section's end.
  const auto with = [&](std::size_t pad) {
    Bytes b(pad, 0x11);
    b.insert(b.end(), mark.begin(), mark.end());
    return b;
  };
  struct Case {
    const char* name;
    std::function<PeRecipe()> make;
    std::size_t count;
  };
  const Case cases[] = {
      {"in a section", [&] { PeRecipe s; s.sections.push_back({0x1000, with(16)}); return s; }, 1},
      {"ending exactly at the end of a section",
       [&] { PeRecipe s; s.sections.push_back({0x1000, with(0)}); return s; }, 1},
      {"twice in two sections",
       [&] { PeRecipe s; s.sections.push_back({0x1000, with(3)}); s.sections.push_back({0x2000, with(9)});
             return s; }, 2},
      {"only in the overlay",
       [&] { PeRecipe s; s.sections.push_back({0x1000, Bytes(32, 0)}); s.overlay = with(4); return s; }, 0},
      {"only in the headers",
       [&] { PeRecipe s; s.sections.push_back({0x1000, Bytes(32, 0)}); s.header_bytes = with(4); return s; }, 0},
      {"across the end of one section into the next",
       [&] {
         PeRecipe s;
         Bytes a(12, 0);
         a.insert(a.end(), mark.begin(), mark.begin() + 4);
         s.sections.push_back({0x1000, a});
         s.sections.push_back({0x2000, Bytes(mark.begin() + 4, mark.end())});
         return s;
       }, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_mark_in_sections(build_pe(c.make()), mark), c.count) << c.name;
  }
  // The buffer holds the mark but is not a PE file, so nothing is counted.
  EXPECT_EQ(count_mark_in_sections(with(100), mark), 0u) << "not a program file";
}

// The built-in mark is 56 bytes. Flipping one bit of its last byte stops the match, and a bare
// buffer holding the mark is not accepted.
TEST(PeMark, MainProgramMarkIsFoundOnlyWhereItWasBuiltIn) {
  const auto mark = main_program_mark();
  ASSERT_EQ(mark.size(), 56u);
  Bytes inside(8, 0);
  inside.insert(inside.end(), mark.begin(), mark.end());
  PeRecipe recipe;
  recipe.sections.push_back({0x1000, inside});
  EXPECT_TRUE(holds_main_program_mark_in(build_pe(recipe)));

  Bytes almost = inside;
  almost.back() ^= 1;
  recipe.sections[0].data = almost;
  EXPECT_FALSE(holds_main_program_mark_in(build_pe(recipe)));
  EXPECT_FALSE(holds_main_program_mark_in(inside)) << "not a program file";
}

}  // namespace
}  // namespace quelk
