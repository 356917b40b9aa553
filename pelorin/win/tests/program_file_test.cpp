// The built Windows program file, read back by the program's own PE reader: a window program with its
// manifest, its version resource at the program's version, its icon resource 1 holding the drawing at
// each side, and the main-program mark the updater looks for; and beside it the list file that vouches
// for every other file of its folder. The file is the first argument.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "entry/app_icon.hpp"
#include "entry/icon_file.hpp"
#include "quelk_sys/pe_file.hpp"
#include "updates/file_list.hpp"
#include "updates/release.hpp"
#include "updates/sha256.hpp"

namespace {

std::string program_path;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ProgramFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(program_path.empty()) << "give the program file as the first argument";
    std::ifstream in(program_path, std::ios::binary);
    ASSERT_TRUE(in) << program_path;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_TRUE(quelk::parse_pe_sections(bytes)) << program_path << " is no PE file";
  }
  std::span<const std::uint8_t> file() const { return bytes; }
  std::uint16_t u16_at(std::span<const std::uint8_t> b, std::size_t at) const {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
  }
  std::vector<std::uint8_t> bytes;
};

TEST_F(ProgramFile, IsAWindowProgramWithoutAConsole) {
  const std::size_t pe = std::size_t{bytes[0x3c]} | std::size_t{bytes[0x3d]} << 8;
  constexpr std::uint16_t kSubsystemWindowsGui = 2;
  EXPECT_EQ(u16_at(file(), pe + 24 + 68), kSubsystemWindowsGui);
}

TEST_F(ProgramFile, FileVersionIsTheProgramsVersionWithRevisionZero) {
  const std::optional<quelk::FileVersion> version = quelk::file_version_of(file());
  ASSERT_TRUE(version);
  EXPECT_EQ(version->text(), std::string(PELORIN_VERSION_TEXT) + ".0");
}

TEST_F(ProgramFile, ManifestAsksForWindows10CommonControls6AndPerMonitorDpiV2) {
  constexpr std::uint32_t kManifest = 24;
  const auto data = quelk::resource_data(file(), kManifest, 1);
  ASSERT_TRUE(data);
  const std::string text(data->begin(), data->end());
  for (const char* part : {"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "Microsoft.Windows.Common-Controls",
                           "version=\"6.0.0.0\"", "PerMonitorV2", "asInvoker"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

TEST_F(ProgramFile, IconResourceOneHoldsTheDrawingAtEachSide) {
  const auto group = quelk::resource_data(file(), quelk::kResourceTypeGroupIcon, 1);
  ASSERT_TRUE(group);
  ASSERT_GE(group->size(), 6u);
  const std::size_t count = u16_at(*group, 4);
  ASSERT_EQ(count, pelorin::kProgramIconSides.size());
  ASSERT_GE(group->size(), 6 + 14 * count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 14 * i;
    const std::uint32_t side = (*group)[entry];
    EXPECT_EQ(side, pelorin::kProgramIconSides[i]);
    const auto bitmap = quelk::resource_data(file(), quelk::kResourceTypeIcon, u16_at(*group, entry + 12));
    ASSERT_TRUE(bitmap) << side;
    const auto picture = pelorin::icon_bitmap_picture(*bitmap);
    ASSERT_TRUE(picture) << side;
    EXPECT_EQ(picture->rgba, pelorin::app_icon_picture(side).rgba) << side;
  }
}

TEST_F(ProgramFile, HoldsTheMarkOfTheMainProgram) { EXPECT_TRUE(quelk::holds_main_program_mark_in(file())); }

// The folder as the deploy step leaves it is what a package of the release holds under lib/app/: its
// list file carries the release's version and vouches for exactly every other file of the folder.
TEST_F(ProgramFile, TheListFileBesideItVouchesForEveryOtherFileOfItsFolder) {
  const std::filesystem::path folder = std::filesystem::path(program_path).parent_path();
  const std::string list_file = read_all(folder / pelorin::kFileListName);
  const std::span<const std::uint8_t> list_bytes(reinterpret_cast<const std::uint8_t*>(list_file.data()), list_file.size());
  ASSERT_TRUE(quelk::parse_pe_sections(list_bytes)) << "no list file beside the program";
  EXPECT_FALSE(quelk::holds_main_program_mark_in(list_bytes));
  const std::optional<quelk::FileVersion> version = quelk::file_version_of(list_bytes);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->text(), std::string(PELORIN_VERSION_TEXT) + ".0");
  const auto list = pelorin::file_list_of(list_bytes);
  ASSERT_TRUE(list.ok()) << list.error();
  pelorin::FileList found;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    const std::string path = item.path().lexically_relative(folder).generic_string();
    if (pelorin::needs_listing(path)) found.emplace(path, pelorin::ascii_lower(pelorin::sha256_hex(read_all(item.path()))));
  }
  EXPECT_TRUE(found.contains("qt.conf"));
  EXPECT_TRUE(found.contains("pelorin.exe"));
  EXPECT_TRUE(found.contains("qml/QtQuick/Controls/Fusion/qmldir"));
  EXPECT_EQ(pelorin::file_list_difference(*list, found, "", pelorin::kFileListName), std::nullopt);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc > 1) program_path = argv[1];
  return RUN_ALL_TESTS();
}
