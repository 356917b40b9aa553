/*
 * Checks how Theme settles on a light or dark scheme and which colours it serves for each, and
 * that register_ui_types pins the control style. A scheme forced through override_scheme wins over
 * the one given by set_system_scheme, which wins over the palette. Colour getters are read through
 * member pointers, so one test body checks both schemes on a single Theme. Other tests count the
 * changed signal, follow the accent through its system and pinned values, and trace with_alpha's
 * arithmetic.
 */
#include "qt/theme.hpp"

#include <gtest/gtest.h>

#include <QQuickStyle>
#include <QVariantMap>

#include "qt/ui_types.hpp"

namespace pelorin {
namespace {

using Scheme = Theme::Scheme;

// The program's controls look the same on every system: the style of the screenshots, whatever the
// platform would pick.
TEST(UiTypes, PinTheStyleOfTheScreenshots) {
  // After register_ui_types, QQuickStyle::name() must read Fusion.
  register_ui_types();
  EXPECT_EQ(QQuickStyle::name(), QStringLiteral("Fusion"));
}

// One scheme case: the system scheme given to the theme, the string passed to override_scheme
// (empty forces nothing), and whether dark() must come out true.
struct ThemeSchemeCase {
  const char* name;
  Scheme system;
  const char* forced;
  bool dark;
};

class ThemeScheme : public ::testing::TestWithParam<ThemeSchemeCase> {};

// The test platform's palette is light, so without a system answer the scheme is light.
TEST_P(ThemeScheme, ForcedSchemeWinsOverTheSystemWhichWinsOverThePalette) {
  const ThemeSchemeCase& c = GetParam();
  Theme theme;
  theme.set_system_scheme(c.system);
  // A string other than light or dark, such as sepia, also leaves the choice to the system scheme.
  theme.override_scheme(QString::fromLatin1(c.forced));
  EXPECT_EQ(theme.dark(), c.dark);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThemeScheme,
    ::testing::Values(ThemeSchemeCase{"palette", Scheme::Unknown, "", false},
                      ThemeSchemeCase{"system_dark", Scheme::Dark, "", true},
                      ThemeSchemeCase{"system_light", Scheme::Light, "", false},
                      ThemeSchemeCase{"forced_dark_over_system_light", Scheme::Light, "dark", true},
                      ThemeSchemeCase{"forced_light_over_system_dark", Scheme::Dark, "light", false},
                      ThemeSchemeCase{"unknown_override_follows_system", Scheme::Dark, "sepia", true}),
    [](const auto& info) { return std::string(info.param.name); });

struct ColourCase {
  const char* name;
  // A const Theme getter, so one test body reads whichever colour its row names.
  QColor (Theme::*read)() const;
  QRgb light;
  QRgb dark;
};

class ThemeColours : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ThemeColours, EachSchemeHasItsOwnValue) {
  const ColourCase& c = GetParam();
  Theme theme;
  theme.override_scheme(QStringLiteral("light"));
  EXPECT_EQ((theme.*c.read)().rgba(), c.light) << std::hex << (theme.*c.read)().rgba();
  theme.override_scheme(QStringLiteral("dark"));
  EXPECT_EQ((theme.*c.read)().rgba(), c.dark) << std::hex << (theme.*c.read)().rgba();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ThemeColours,
    ::testing::Values(ColourCase{"accent", &Theme::accent, 0xFF005FB8, 0xFF60CDFF},
                      ColourCase{"accent_foreground", &Theme::accent_foreground, 0xFFFFFFFF, 0xFF000000},
                      ColourCase{"foreground", &Theme::foreground, 0xE6000000, 0xFFFFFFFF},
                      ColourCase{"window_background", &Theme::window_background, 0xFFFAFAFA, 0xFF1C1C1C},
                      ColourCase{"control_background", &Theme::control_background, 0xFFF0F0F0,
                                 0xFF2C2C2C}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Theme, ControlBorderIsATopToBottomGradientPerScheme) {
  Theme theme;
  // Turns each gradient stop, a map with position and color keys, into a (position, ARGB) pair so
  // that both schemes compare as plain vectors; theme is captured by reference, so each call reads
  // the scheme in force at that moment.
  auto stops = [&] {
    std::vector<std::pair<double, QRgb>> out;
    for (const QVariant& stop : theme.control_border()) {
      QVariantMap map = stop.toMap();
      out.emplace_back(map.value("position").toDouble(), map.value("color").value<QColor>().rgba());
    }
    return out;
  };
  theme.override_scheme(QStringLiteral("light"));
  EXPECT_EQ(stops(), (std::vector<std::pair<double, QRgb>>{{0.9058, 0x0F000000}, {1.0, 0x29000000}}));
  theme.override_scheme(QStringLiteral("dark"));
  EXPECT_EQ(stops(), (std::vector<std::pair<double, QRgb>>{{0.0, 0x17FFFFFF}, {0.0833, 0x12000000}}));
}

TEST(Theme, ChangedFiresOncePerRealChangeOnly) {
  Theme theme;
  theme.override_scheme(QStringLiteral("light"));
  int changes = 0;
  // Connected after the first override, so only later changes are counted.
  QObject::connect(&theme, &Theme::changed, [&] { ++changes; });
  theme.override_scheme(QStringLiteral("light"));
  theme.set_system_scheme(Scheme::Dark);  // pinned light: nothing visible changes
  EXPECT_EQ(changes, 0);
  // Clearing the override lets the Dark system scheme set earlier show: the first visible change,
  // counted once.
  theme.override_scheme(QString());
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(theme.dark());
  theme.set_system_accent(QColor(0x10, 0x7C, 0x10));
  EXPECT_EQ(changes, 2);
}

TEST(Theme, SystemAccentReplacesBothAccentValues) {
  Theme theme;
  theme.override_scheme(QStringLiteral("light"));
  theme.set_system_accent(QColor(0xC4, 0x2B, 0x1C));
  EXPECT_EQ(theme.accent().rgba(), 0xFFC42B1Cu);
  theme.override_scheme(QStringLiteral("dark"));
  QColor dark = theme.accent();
  // The dark accent is derived from the system accent, lighter and fully opaque; the light scheme
  // shows the system accent as given.
  EXPECT_GT(dark.lightness(), QColor(0xC4, 0x2B, 0x1C).lightness());
  EXPECT_EQ(dark.alpha(), 255);
  // A pinned accent wins; an invalid one hands the choice back to the desktop.
  theme.override_accent(QColor(0x00, 0x80, 0x00));
  theme.override_scheme(QStringLiteral("light"));
  EXPECT_EQ(theme.accent().rgba(), 0xFF008000u);
  // Clearing falls back in two steps: the pinned accent gives way to the system accent, then the
  // system accent to the scheme's own light accent.
  theme.override_accent(QColor());
  EXPECT_EQ(theme.accent().rgba(), 0xFFC42B1Cu);
  theme.set_system_accent(QColor());
  EXPECT_EQ(theme.accent().rgba(), 0xFF005FB8u);
}

TEST(Theme, WithAlphaSetsTheAlphaInsteadOfMultiplying) {
  Theme theme;
  theme.override_scheme(QStringLiteral("light"));
  // The alpha is replaced, not scaled: 0.37 × 255 = 94.35, stored as 94 = 0x5E; 0.6 × 255 = 153;
  // 2.0 ends at 255.
  QColor greyed = theme.with_alpha(theme.foreground(), 0.37);  // foreground is already at 0xE6
  EXPECT_EQ(greyed.rgba(), 0x5E000000u);
  EXPECT_EQ(theme.with_alpha(theme.foreground(), 0.6).alpha(), 153);
  EXPECT_EQ(theme.with_alpha(QColor(Qt::white), 2.0).alpha(), 255);
}

}  // namespace
}  // namespace pelorin
