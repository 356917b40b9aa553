// The program's drawn icon, the first argument, the fatal error's text and the click-field check.
#include <gtest/gtest.h>

#include <array>
#include <tuple>

#ifdef _WIN32
#include <windows.h>
#endif

#include "entry/app_icon.hpp"
#include "entry/fatal.hpp"
#include "app/hotkey_reactions.hpp"
#include "entry/installer.hpp"

namespace pelorin {
namespace {

using Rgba = std::array<int, 4>;

// Reads one pixel of a 32-pixel-wide picture as its four channel bytes, red first. It relies on
// the width of 32 and four bytes a pixel, which the first test asserts before any read.
Rgba pixel(const quelk::RgbaImage& img, int row, int col) {
  // The index is worked in size_t. For example, row 16, column 16 gives (16*32+16)*4 = 2112, the
  // red byte of that pixel.
  const std::size_t at = (static_cast<std::size_t>(row) * 32 + static_cast<std::size_t>(col)) * 4;
  return {img.rgba[at], img.rgba[at + 1], img.rgba[at + 2], img.rgba[at + 3]};
}

TEST(AppIcon, PixelsAtTheDiscAndArrowEdges) {
  const quelk::RgbaImage img = app_icon_picture();
  ASSERT_EQ(img.width, 32u);
  ASSERT_EQ(img.height, 32u);
  // The buffer holds 32*32 pixels at 4 bytes each, so 4096 bytes.
  ASSERT_EQ(img.rgba.size(), 4096u);
  const std::vector<std::tuple<int, int, Rgba>> cases = {
      {0, 0, {0, 0, 0, 0}},          {0, 10, {0, 113, 227, 16}},    {0, 11, {0, 113, 227, 96}},
      {0, 15, {0, 113, 227, 255}},   {16, 16, {255, 255, 255, 255}}, {8, 12, {159, 202, 245, 255}},
      {12, 10, {191, 220, 248, 255}}, {16, 0, {0, 113, 227, 255}},   {31, 16, {0, 113, 227, 255}},
  };
  // The row and column are streamed after a failed check, so the report names the pixel that
  // differed.
  for (const auto& [row, col, want] : cases) EXPECT_EQ(pixel(img, row, col), want) << row << "," << col;
}

TEST(AppIcon, ShareOfTransparentOpaqueAndWhitePixels) {
  const quelk::RgbaImage img = app_icon_picture();
  int clear = 0, partial = 0, opaque = 0, white = 0;
  for (int r = 0; r < 32; ++r)
    for (int c = 0; c < 32; ++c) {
      const Rgba p = pixel(img, r, c);
      // Fully clear means all four bytes are zero. Any other pixel whose alpha is below 255 counts
      // as partial, so a zero-alpha pixel with some colour left would land here.
      if (p == Rgba{0, 0, 0, 0}) ++clear;
      else if (p[3] < 255) ++partial;
      else ++opaque;
      if (p == Rgba{255, 255, 255, 255}) ++white;
    }
  // The first three counts add to 168+92+764 = 1024 = 32*32, so each pixel falls in exactly one of
  // them. White is counted apart and is a subset of the opaque pixels.
  EXPECT_EQ(clear, 168);
  EXPECT_EQ(partial, 92);
  EXPECT_EQ(opaque, 764);
  EXPECT_EQ(white, 77);
}

TEST(StartArgs, OnlyTheFirstArgumentCounts) {
  // Only args[0] decides. "--startup" must match exactly, while anything that begins with the
  // installer prefix matches in any case. "--velo" alone is too short to match.
  const std::vector<std::tuple<std::vector<std::string>, bool, bool>> cases = {
      {{}, false, false},
      {{"--startup"}, true, false},
      {{"--Startup"}, false, false},
      {{"--startup "}, false, false},
      {{"x", "--startup"}, false, false},
      {{"--veloapp-install", "1.0.0"}, false, true},
      {{"--VELOAPP-Install", "1.0.0"}, false, true},
      {{"--veloapp-anything"}, false, true},
      {{"--velo"}, false, false},
  };
  for (const auto& [args, at_login, installer] : cases) {
    const StartArgs got = read_start_args(args);
    // The first argument, or an empty text when there is none, names the failing case.
    EXPECT_EQ(got.at_login, at_login) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(got.installer_call, installer) << (args.empty() ? "" : args[0]);
  }
}

TEST(DataFolder, BaseThenProgramFolderThenCurrent) {
  // A base folder comes first. An empty base falls through to the program folder, and with neither
  // the folder lies under the current one.
  EXPECT_EQ(data_folder(std::string("/home/u/.config"), std::filesystem::path("/opt/p")),
            std::filesystem::path("/home/u/.config/Vantorel.Pelorin"));
  EXPECT_EQ(data_folder(std::string(""), std::filesystem::path("/opt/p")), std::filesystem::path("/opt/p/Vantorel.Pelorin"));
  EXPECT_EQ(data_folder(std::nullopt, std::nullopt), std::filesystem::path("./Vantorel.Pelorin"));
}

#ifdef _WIN32
// A user name outside the ANSI code page: the folder is the one Windows names, not a lookalike.
TEST(DataFolder, WindowsNamesOutsideTheCodePageStayAsTheyAre) {
  // 32768 wide characters is the largest environment value Windows allows. A result of 0 means the
  // variable was unset or empty.
  wchar_t kept[32768] = {};
  const bool had = GetEnvironmentVariableW(L"APPDATA", kept, 32768) > 0;
  // The destructor restores APPDATA even when an ASSERT returns early. A null value deletes the
  // variable, so one that was unset stays unset.
  struct Restore {
    const wchar_t* value;
    ~Restore() { SetEnvironmentVariableW(L"APPDATA", value); }
  } restore{had ? kept : nullptr};
  const std::wstring base = L"C:\\Users\\\u0416\u00e9\u5f20\\AppData\\Roaming";
  ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", base.c_str()));
  EXPECT_EQ(data_folder().native(), base + L"\\Vantorel.Pelorin");
  // An empty APPDATA counts as no base, so the folder falls back to the program folder.
  ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", L""));
  ASSERT_TRUE(program_folder());
  EXPECT_EQ(data_folder(), *program_folder() / "Vantorel.Pelorin");
}
#endif

TEST(FatalErrorText, CausesIndentedOrNumbered) {
  // With no causes the text is the context alone. One cause is indented four spaces under "Caused
  // by:", and two or more are numbered from 0.
  EXPECT_EQ((FatalError{"the event loop failed", {}}).text(), "the event loop failed");
  EXPECT_EQ((FatalError{"the event loop failed", {"no display"}}).text(),
            "the event loop failed\n\nCaused by:\n    no display");
  EXPECT_EQ((FatalError{"a", {"b", "c"}}).text(), "a\n\nCaused by:\n    0: b\n    1: c");
}

// An empty error means the fields must be accepted.
struct FieldCase {
  const char* name;
  ClickFields fields;
  std::optional<ClickFieldError> error;
};

// A valid set with a one-second interval and every optional field switched off.
ClickFields base_fields() {
  ClickFields f;
  f.hours = "0";
  f.minutes = "0";
  f.seconds = "1";
  f.millis = "0";
  f.variation = "40";
  f.count = "1";
  return f;
}

template <class F>
ClickFields edited(F change) {
  ClickFields f = base_fields();
  change(f);
  return f;
}

TEST(CheckClickFields, RefusalsInTheirOrder) {
  // From the cases: 4294967296 = 2^32 no longer fits and counts as not whole, and empty interval
  // fields count as zero. 24 hours is allowed but 24 hours and 1 ms is too long. A count may end
  // in a blank but not begin with one. Offset, count and spot are checked only while switched on.
  const std::vector<FieldCase> cases = {
      {"valid", base_fields(), std::nullopt},
      {"letters in the interval", edited([](auto& f) { f.seconds = "1a"; }), ClickFieldError::IntervalNotWhole},
      {"sign alone", edited([](auto& f) { f.seconds = "+"; }), ClickFieldError::IntervalNotWhole},
      {"above 32 bits", edited([](auto& f) { f.millis = "4294967296"; }), ClickFieldError::IntervalNotWhole},
      {"all empty adds up to zero", edited([](auto& f) { f.hours = f.minutes = f.seconds = f.millis = ""; }),
       ClickFieldError::IntervalZero},
      {"over a day", edited([](auto& f) { f.hours = "24"; f.millis = "1"; }), ClickFieldError::IntervalTooLong},
      {"a day exactly", edited([](auto& f) { f.hours = "24"; f.seconds = ""; }), std::nullopt},
      {"offset letters while on", edited([](auto& f) { f.vary = true; f.variation = "ab"; }), ClickFieldError::BadOffset},
      {"offset letters while off", edited([](auto& f) { f.variation = "ab"; }), std::nullopt},
      {"count with a leading blank", edited([](auto& f) { f.counted = true; f.count = " 5"; }), ClickFieldError::BadCount},
      {"count with a trailing blank", edited([](auto& f) { f.counted = true; f.count = "5 "; }), std::nullopt},
      {"count above the largest", edited([](auto& f) { f.counted = true; f.count = "10000000"; }), ClickFieldError::BadCount},
      {"spot empty while on", edited([](auto& f) { f.use_spot = true; f.spot_x = "3"; }), ClickFieldError::BadSpot},
      {"negative spot", edited([](auto& f) { f.use_spot = true; f.spot_x = "-3"; f.spot_y = " 4 "; }), std::nullopt},
  };
  for (const FieldCase& c : cases) {
    auto got = check_click_fields(c.fields, quelk::ClickSettings{});
    if (c.error) {
      // ASSERT_FALSE stops the case before error() is read from a success.
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(got) << c.name;
    }
  }
}

// Invalid fields that are switched off keep the previous values, variation 77 and count 12. Each
// spot coordinate falls back on its own: x "x" keeps 5 while y "-9" parses, giving {5, -9}.
TEST(CheckClickFields, SwitchedOffFieldsKeepThePreviousValueWhenInvalid) {
  quelk::ClickSettings last;
  last.variation = 77;
  last.count = 12;
  last.spot = {5, 6};
  ClickFields f = base_fields();
  f.variation = "abc";
  f.count = " 5";
  f.spot_x = "x";
  f.spot_y = "-9";
  f.button = 7;
  f.kind = 1;
  auto got = check_click_fields(f, last);
  ASSERT_TRUE(got);
  EXPECT_EQ(got.value().variation, 77u);
  EXPECT_EQ(got.value().count, 12u);
  EXPECT_EQ(got.value().spot, (quelk::ScreenPoint{5, -9}));
  EXPECT_EQ(got.value().button, quelk::MouseButton::Left);
  EXPECT_EQ(got.value().kind, quelk::ClickKind::Double);
  // The base fields of 0 h, 0 min, 1 s, 0 ms pass through unchanged.
  EXPECT_EQ(got.value().interval, (quelk::Interval{0, 0, 1, 0}));
}

}  // namespace
}  // namespace pelorin
