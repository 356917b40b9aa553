#include "quelk_sys/tray_rules.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quelk {
namespace {


TEST(TrayIconReaction, TurnsNotificationsIntoEvents) {
  struct Case {
    const char* name;
    std::uint16_t event;
    std::uint64_t wparam;
    bool version4;
    TrayIconReaction expected;
  };
  const Case cases[] = {
      {"select", 0x0400, 0, true, {TrayEvent{TrayEvent::kSelect, 0, 0}, std::nullopt}},
      {"key select", 0x0401, 0, false, {TrayEvent{TrayEvent::kSelect, 0, 0}, std::nullopt}},
      {"context menu, version 4", 0x007B, 0x0200'0320, true, {TrayEvent{TrayEvent::kMenuAtPoint, 800, 512}, std::nullopt}},
      {"context menu left of and above the primary monitor", 0x007B, 0xFF38'FFF6, true,
       {TrayEvent{TrayEvent::kMenuAtPoint, -10, -200}, std::nullopt}},
      {"context menu, older version", 0x007B, 0x0200'0320, false,
       {TrayEvent{TrayEvent::kMenuAtCursor, 0, 0}, std::nullopt}},
      {"right button up, version 4", 0x0205, 0, true, {}},
      {"right button up, older version", 0x0205, 0, false, {TrayEvent{TrayEvent::kMenuAtCursor, 0, 0}, std::nullopt}},
      {"left button up, version 4", 0x0202, 0, true, {}},
      {"left button up, older version", 0x0202, 0, false, {TrayEvent{TrayEvent::kSelect, 0, 0}, std::nullopt}},
      {"balloon shown", 0x0402, 0, true, {std::nullopt, true}},
      {"balloon hidden", 0x0403, 0, true, {std::nullopt, false}},
      {"balloon timed out", 0x0404, 0, false, {std::nullopt, false}},
      {"balloon clicked", 0x0405, 0, true, {std::nullopt, false}},
      {"mouse move", 0x0200, 0, true, {}},
      {"left button down", 0x0201, 0, false, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(tray_icon_reaction(c.event, c.wparam, c.version4), c.expected) << c.name;
}

TEST(TrayTexts, CutToUtf16UnitsCutsBetweenCharacters) {
  const std::string plain(70, 'a');
  const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E, two units
  struct Case {
    const char* name;
    std::string text;
    std::size_t units;
    std::string expected;
  };
  const Case cases[] = {
      {"plain text to 63", plain, 63, std::string(63, 'a')},
      {"a pair that would need units 63 and 64", std::string(62, 'a') + clef, 63, std::string(62, 'a')},
      {"a pair that fits exactly", std::string(61, 'a') + clef + "b", 63, std::string(61, 'a') + clef},
      {"first character does not fit", clef + "a", 1, ""},
      {"limit zero", "abc", 0, ""},
      {"shorter than the limit", "Pelorin", 127, "Pelorin"},
      {"two-byte and three-byte characters count one unit", "\xC3\xA9\xE2\x82\xAC" "x", 2, "\xC3\xA9\xE2\x82\xAC"},
      {"empty", "", 10, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(cut_to_utf16_units(c.text, c.units), c.expected) << c.name;
}

TEST(TrayTexts, Utf16UnitsAndMenuLabels) {
  EXPECT_EQ(utf8_to_utf16_units("a\xC3\xA9\xF0\x9D\x84\x9E"), (std::u16string{u'a', 0xE9, 0xD834, 0xDD1E}));
  EXPECT_EQ(utf8_to_utf16_units("\xFF" "a\xED\xA0\x80"), (std::u16string{0xFFFD, u'a', 0xFFFD, 0xFFFD, 0xFFFD}));
  EXPECT_EQ(escape_menu_accelerators("Save & Quit &&"), "Save && Quit &&&&");
  EXPECT_EQ(escape_menu_accelerators("Open Pelorin"), "Open Pelorin");
}

TEST(IconPicture, RefusesBadSizes) {
  struct Case {
    std::uint32_t width, height;
    std::size_t bytes;
    bool accepted;
  };
  const Case cases[] = {
      {257, 16, 257 * 16 * 4, false}, {16, 257, 16 * 257 * 4, false}, {16, 16, 1023, false},
      {16, 16, 1025, false},          {0, 16, 0, false},              {16, 0, 0, false},
      {256, 256, 262144, true},       {1, 1, 4, true},                {32, 32, 4096, true},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> rgba(c.bytes, 0x7F);
    EXPECT_EQ(IconPicture::from_rgba(rgba, c.width, c.height).has_value(), c.accepted)
        << c.width << "x" << c.height << " with " << c.bytes << " bytes";
  }
}

TEST(IconPicture, SwapsRedAndBlueAndMasksTransparentPixels) {
  // 17 × 2: the mask's rows need two 16-bit words each.
  const std::uint32_t w = 17, h = 2;
  std::vector<std::uint8_t> rgba(w * h * 4, 0xFF);
  const auto set = [&](std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                       std::uint8_t a) {
    std::uint8_t* p = &rgba[(y * w + x) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = a;
  };
  set(0, 0, 1, 2, 3, 0);      // transparent: first bit of row 0
  set(9, 0, 10, 20, 30, 1);   // nearly transparent: not masked
  set(16, 1, 0, 113, 227, 0);  // transparent: first bit of the second word of row 1
  const auto p = IconPicture::from_rgba(rgba, w, h);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->mask_stride(), 4u);
  EXPECT_EQ(p->and_mask, (std::vector<std::uint8_t>{0x80, 0, 0, 0, 0, 0, 0x80, 0}));
  EXPECT_EQ(std::vector<std::uint8_t>(p->bgra.begin(), p->bgra.begin() + 4), (std::vector<std::uint8_t>{3, 2, 1, 0}));
  const std::size_t at9 = 9 * 4;
  EXPECT_EQ(std::vector<std::uint8_t>(p->bgra.begin() + at9, p->bgra.begin() + at9 + 4),
            (std::vector<std::uint8_t>{30, 20, 10, 1}));
  const std::size_t at = (w + 16) * 4;
  EXPECT_EQ(std::vector<std::uint8_t>(p->bgra.begin() + at, p->bgra.begin() + at + 4),
            (std::vector<std::uint8_t>{227, 113, 0, 0}));
}

}  // namespace
}  // namespace quelk
