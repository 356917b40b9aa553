/*
 * Tests the overlay's geometry and drawing: sizes scaled from the DPI, saturating 32-bit
 * arithmetic, where the position and hint boxes go on a monitor, the crosshair bars and clipped
 * fills of a pixel buffer. OverlayPainter paints bars and boxes into a buffer through an
 * OverlayCanvas and puts the veil back where it last drew. OverlayPick turns mouse and key input
 * into reactions. The painter tests use a FakeCanvas with fixed text sizes, so every box edge can
 * be worked out by hand.
 */
#include "quelk_sys/overlay_geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace quelk {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(OverlaySizes, FollowTheSystemDpi) {
  struct Case {
    std::uint32_t dpi;
    OverlaySizes sizes;
  };
  // Sizes grow with the DPI over 96: at 192 the second to fourth double, from 6, 14 and 24 to 12,
  // 28 and 48. For 0x7FFF'FFFF, 6 × DPI stops at INT_MAX, and INT_MAX / 96 gives 22369621.
  const Case cases[] = {
      {96, {1, 6, 14, 24, -14}},
      {144, {1, 9, 21, 36, -22}},
      {192, {2, 12, 28, 48, -29}},
      {0x8000'0000u, {1, 6, 14, 24, -14}},  // does not fit a signed number: taken as 96
      {0x7FFF'FFFFu, {22369621, 22369621, 22369621, 22369621, -29826161}},  // products saturate first
  };
  for (const Case& c : cases) EXPECT_EQ(OverlaySizes::for_dpi(c.dpi), c.sizes) << c.dpi;
}

// The program's windows may draw at a larger scale than the system's DPI says (QT_SCALE_FACTOR): the
// overlay takes the larger of the two.
TEST(OverlaySizes, FollowTheProgramsScaleWhereItIsLarger) {
  struct Case {
    std::uint32_t dpi;
    double scale;
    std::uint32_t as_dpi;
  };
  // The scale multiplies 96, not the system DPI, and the larger result wins. 96 × 1.25 = 120 beats
  // 96; with a DPI of 120 and a scale of 1.5, 144 beats 120; with 192 and 1.5, 144 loses to 192.
  // Zero, negative, NaN and infinite scales are ignored, while a huge finite scale stops at
  // INT_MAX.
  const Case cases[] = {
      {96, 0, 96},  // none given: the system's
      {144, 0, 144},
      {96, 2, 192},
      {192, 1, 192},
      {192, 1.5, 192},
      {96, 1.25, 120},
      {120, 1.5, 144},
      {96, 0.5, 96},  // a smaller scale leaves the system's DPI
      {96, -2, 96},
      {96, std::numeric_limits<double>::quiet_NaN(), 96},
      {96, std::numeric_limits<double>::infinity(), 96},
      {0x8000'0000u, 2, 192},  // a DPI that does not fit a signed number is 96, as for_dpi takes it
      {96, 1e300, static_cast<std::uint32_t>(kMax)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(OverlaySizes::for_scale(c.dpi, c.scale), OverlaySizes::for_dpi(c.as_dpi)) << c.dpi << " " << c.scale;
  }
}

TEST(OverlayGeometry, SaturatesInsteadOfWrapping) {
  EXPECT_EQ(saturating_add(kMax, 1), kMax);
  EXPECT_EQ(saturating_sub(kMin, 1), kMin);
  EXPECT_EQ(saturating_sub(5, 7), -2);
  // The width kMax - kMin would overflow, so it saturates at kMax.
  EXPECT_EQ((Edges{kMin, 0, kMax, 0}).width(), kMax);
}

TEST(OverlayGeometry, PositionBoxStaysOnTheMonitor) {
  const OverlaySizes s = OverlaySizes::for_dpi(96);
  const Edges monitor{0, 0, 1920, 1080};
  const TextSize label{100, 20};  // box 112 × 32
  struct Case {
    const char* name;
    Edges monitor;
    std::int32_t x, y;
    Edges box;
  };
  // At 96 DPI the box starts 14 pixels right of and below the cursor and is the label plus 12 each
  // way. At x 1794 its right edge lands exactly on 1920; at 1795 it would reach 1921, so it goes
  // left and ends 14 before the cursor, at 1781. Near the bottom it goes above the cursor the same
  // way. On a monitor too small for either side it is pushed back to the left and top edges.
  const Case cases[] = {
      {"right of and below the cursor", monitor, 500, 400, {514, 414, 626, 446}},
      {"fits exactly at the right edge", monitor, 1794, 400, {1808, 414, 1920, 446}},
      {"left of the cursor near the right edge", monitor, 1795, 400, {1669, 414, 1781, 446}},
      {"above the cursor near the bottom edge", monitor, 500, 1050, {514, 1004, 626, 1036}},
      {"both near the bottom right corner", monitor, 1900, 1070, {1774, 1024, 1886, 1056}},
      {"never past the left or top edge of a small monitor", {0, 0, 100, 40}, 50, 20, {0, 0, 112, 32}},
      {"a second monitor to the left", {-1280, 0, 0, 1024}, -10, 100, {-136, 114, -24, 146}},
  };
  for (const Case& c : cases) EXPECT_EQ(place_position_box(c.monitor, c.x, c.y, label, s), c.box) << c.name;
}

TEST(OverlayGeometry, HintBoxIsCentredAtTheTopOfTheMonitor) {
  const OverlaySizes s = OverlaySizes::for_dpi(96);
  // Centred across the width, (1920 - 400) / 2 = 760, and placed 24 below the monitor's top at 96
  // DPI.
  EXPECT_EQ(place_hint_box({0, 0, 1920, 1080}, {400, 30}, s), (Edges{760, 24, 1160, 54}));
  // An odd gap rounds down: 1920 + (1280 - 401) / 2 = 2359, and the top is -200 + 24.
  EXPECT_EQ(place_hint_box({1920, -200, 3200, 824}, {401, 30}, s), (Edges{2359, -176, 2760, -146}));
  EXPECT_EQ(place_hint_box({100, 0, 400, 600}, {300, 30}, s), (Edges{100, 24, 400, 54})) << "as wide";
  // A box wider than its monitor starts at the monitor's left edge and runs past its right edge.
  EXPECT_EQ(place_hint_box({100, 0, 400, 600}, {500, 30}, s), (Edges{100, 24, 600, 54})) << "wider";
  // At 192 DPI the gap from the top doubles to 48.
  EXPECT_EQ(place_hint_box({0, 0, 1920, 1080}, {400, 30}, OverlaySizes::for_dpi(192)), (Edges{760, 48, 1160, 78}));
}

TEST(OverlayGeometry, CrosshairBarsCrossTheWholeOverlay) {
  const Crosshair one = crosshair_at(10, 20, 1, 300, 200);
  EXPECT_EQ(one.vertical, (Edges{10, 0, 11, 200}));
  EXPECT_EQ(one.horizontal, (Edges{0, 20, 300, 21}));
  const Crosshair three = crosshair_at(10, 20, 3, 300, 200);
  // A thickness of 3 covers the cursor's column and one more on each side, from 9 up to 12.
  EXPECT_EQ(three.vertical, (Edges{9, 0, 12, 200}));
  EXPECT_EQ(three.horizontal, (Edges{0, 19, 300, 22}));
}

TEST(OverlayGeometry, FillRectClipsToThePicture) {
  struct Case {
    const char* name;
    Edges r;
    int filled;
  };
  // The picture is 6 × 4 = 24 pixels. Rects are clipped to it, empty or reversed ones fill
  // nothing, and the extreme edges fill it all without overflowing.
  const Case cases[] = {
      {"inside", {1, 1, 3, 3}, 4},          {"over every edge", {-5, -5, 50, 50}, 24},
      {"empty", {2, 2, 2, 5}, 0},           {"turned around", {3, 3, 1, 1}, 0},
      {"wholly outside", {6, 0, 9, 4}, 0},  {"extreme edges", {kMin, kMin, kMax, kMax}, 24},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> px(6 * 4, 0);
    fill_rect({px.data(), 6, 4}, c.r, 7);
    EXPECT_EQ(std::count(px.begin(), px.end(), 7u), c.filled) << c.name;
  }
  std::vector<std::uint32_t> px(6 * 4, 0x00123456);
  make_opaque({px.data(), 6, 4}, {4, 3, 10, 10});
  // Pixel (5, 3) lies in the rect and gains a full alpha byte; (3, 3) lies left of it and keeps
  // its alpha of 0.
  EXPECT_EQ(px[3 * 6 + 5], 0xFF123456u);
  EXPECT_EQ(px[3 * 6 + 3], 0x00123456u);
}

// A canvas whose texts measure 8 pixels a byte by 16, that remembers what it drew and marks the
// pixels it draws on with a colour of alpha 0, as GDI text does.
class FakeCanvas : public OverlayCanvas {
 public:
  explicit FakeCanvas(OverlayPixels p) : pixels_(p) {}
  std::optional<TextSize> measure_text(std::string_view text) override {
    // Counts calls, so a test can see that painting the same point again measures nothing.
    ++measures;
    if (text.empty() || refuse_measure) return std::nullopt;
    return TextSize{static_cast<std::int32_t>(text.size()) * 8, 16};
  }
  void draw_text(std::string_view text, const Edges& box) override {
    drawn.emplace_back(text);
    // Marks one pixel inside the box with alpha 0, which the painter must then make opaque.
    fill_rect(pixels_, {box.left + 1, box.top + 1, box.left + 2, box.top + 2}, 0x00FFFFFF);
  }
  std::optional<Rect> monitor_near(Point p) override {
    for (const Rect& m : monitors) {
      if (m.contains(p)) return m;
    }
    return std::nullopt;
  }
  std::vector<Rect> monitors;
  std::vector<std::string> drawn;
  int measures = 0;
  bool refuse_measure = false;

 private:
  OverlayPixels pixels_;
};

struct PainterFixture : ::testing::Test {
  // A virtual screen of two monitors: 200 × 100 at (-200, 0) and 300 × 150 at (0, 0).
  const Rect screen{-200, 0, 500, 150};
  // Overlay pixels start as the veil. Overlay x 0 is screen x -200, so a screen x is the overlay x
  // minus 200.
  std::vector<std::uint32_t> px = std::vector<std::uint32_t>(500 * 150, kOverlayVeil);
  OverlayPixels pixels{px.data(), 500, 150};
  FakeCanvas canvas{pixels};
  PainterFixture() { canvas.monitors = {{-200, 0, 200, 100}, {0, 0, 300, 150}}; }
  // Reads the pixel at overlay coordinates, with 500 pixels to a row.
  std::uint32_t at(std::int32_t x, std::int32_t y) const { return px[static_cast<std::size_t>(y) * 500 + x]; }
};

TEST_F(PainterFixture, PaintsBarsHintAndLabelOnTheCursorsMonitor) {
  OverlayPainter painter(screen, pixels, OverlaySizes::for_dpi(96), "hint", "X {x} · Y {y}");
  painter.measure_hint(canvas);
  // Four bytes of hint at 8 pixels each make 32, plus 12 gives 44; the height 16 plus 12 gives 28.
  ASSERT_EQ(painter.hint_box_size(), (TextSize{44, 28}));
  ASSERT_TRUE(painter.paint(canvas, 250, 40));  // screen (50, 40) on the right monitor
  EXPECT_EQ(canvas.drawn, (std::vector<std::string>{"hint", "X 50 · Y 40"}));
  // Centred on the right monitor: screen x (300 - 44) / 2 = 128 is overlay x 328, and the box sits
  // 24 below the top.
  EXPECT_EQ(painter.drawn(OverlayPainter::HintBox), (Edges{328, 24, 372, 52}));
  // The label "X 50 · Y 40" is 12 bytes, the dot taking two, so it is 96 + 12 wide. It starts 14
  // right of and below the cursor at overlay (250, 40).
  EXPECT_EQ(painter.drawn(OverlayPainter::PositionBox), (Edges{264, 54, 264 + 12 * 8 + 12, 82}));
  EXPECT_EQ(at(250, 0), kOverlayCrosshair);
  EXPECT_EQ(at(0, 40), kOverlayCrosshair);
  EXPECT_EQ(at(330, 26), kOverlayBoxBackground);
  EXPECT_EQ(at(329, 25), 0xFFFFFFFFu) << "text pixels made opaque";
  EXPECT_EQ(at(10, 10), kOverlayVeil);

  // The same point again costs nothing.
  const int measures = canvas.measures;
  EXPECT_FALSE(painter.paint(canvas, 250, 40));
  EXPECT_EQ(canvas.measures, measures);

  // Moving to the left monitor puts the veil back where the last paint drew, and nowhere else.
  ASSERT_TRUE(painter.paint(canvas, 20, 90));  // screen (-180, 90): near that monitor's bottom
  EXPECT_EQ(at(250, 0), kOverlayVeil);
  EXPECT_EQ(at(330, 26), kOverlayVeil);
  EXPECT_EQ(canvas.drawn.back(), "X -180 · Y 90");
  // Centred on the left monitor: screen x -200 + (200 - 44) / 2 = -122, which is overlay x 78.
  EXPECT_EQ(painter.drawn(OverlayPainter::HintBox), (Edges{78, 24, 122, 52}));
  // The label "X -180 · Y 90" is 14 bytes, so 124 wide. Below the cursor the box would end at 90 +
  // 14 + 28 = 132, past the left monitor's bottom at 100, so it sits above the cursor, from 48 to
  // 76.
  EXPECT_EQ(painter.drawn(OverlayPainter::PositionBox), (Edges{34, 48, 34 + 14 * 8 + 12, 76}));
  EXPECT_EQ(painter.last_point(), (Point{20, 90}));
}

TEST_F(PainterFixture, EmptyTextsShowNoBoxesButTheCrosshair) {
  OverlayPainter painter(screen, pixels, OverlaySizes::for_dpi(96), "", "");
  painter.measure_hint(canvas);
  // The fake measures an empty text as nothing, so the hint gets no size.
  EXPECT_FALSE(painter.hint_box_size());
  ASSERT_TRUE(painter.paint(canvas, 100, 50));
  EXPECT_TRUE(canvas.drawn.empty());
  EXPECT_FALSE(painter.drawn(OverlayPainter::HintBox));
  EXPECT_FALSE(painter.drawn(OverlayPainter::PositionBox));
  EXPECT_EQ(painter.drawn(OverlayPainter::VerticalBar), (Edges{100, 0, 101, 150}));
  EXPECT_EQ(at(100, 149), kOverlayCrosshair);
}

TEST_F(PainterFixture, TextsThatCannotBeMeasuredAreLeftOut) {
  canvas.refuse_measure = true;
  canvas.monitors.clear();  // no monitor known: the whole overlay counts as one
  OverlayPainter painter(screen, pixels, OverlaySizes::for_dpi(96), "hint", "{x}");
  painter.measure_hint(canvas);
  ASSERT_TRUE(painter.paint(canvas, 490, 140));
  EXPECT_TRUE(canvas.drawn.empty());
  // The bars are still drawn, even though no box could be.
  EXPECT_TRUE(painter.drawn(OverlayPainter::HorizontalBar));
}

TEST(OverlayPick, ReleasesCountOnlyAfterAPressOnTheOverlay) {
  using Kind = OverlayInput::Kind;
  using Action = OverlayReaction::Action;
  struct Step {
    OverlayInput input;
    OverlayReaction reaction;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // A picked point is the input's point plus this origin: (100, 10) becomes (-1180, -10).
  const Point origin{-1280, -20};
  // The pick reports where the left button went down, not where it came up. A release counts only
  // after a press on the overlay. Only the escape key or a right-button release cancels.
  const std::vector<Case> cases = {
      {"a left click picks where the button went down",
       {{{Kind::MouseMove, 0, {5, 6}}, {Action::Repaint, {5, 6}}},
        {{Kind::LeftDown, 0, {100, 10}}, {Action::Capture, {}}},
        {{Kind::MouseMove, 0, {140, 30}}, {Action::Repaint, {140, 30}}},
        {{Kind::LeftUp, 0, {140, 30}}, {Action::Picked, {-1180, -10}}}}},
      {"a release without a press is ignored",
       {{{Kind::LeftUp, 0, {1, 1}}, {}}, {{Kind::RightUp, 0, {1, 1}}, {}}}},
      {"escape cancels, other keys do nothing",
       {{{Kind::KeyDown, 0x41, {}}, {}}, {{Kind::KeyDown, 0x0D, {}}, {}},
        {{Kind::KeyDown, 0x1B, {}}, {Action::Cancel, {}}}}},
      {"a right click cancels",
       {{{Kind::RightDown, 0, {3, 3}}, {Action::Capture, {}}}, {{Kind::RightUp, 0, {3, 3}}, {Action::Cancel, {}}}}},
  };
  for (const Case& c : cases) {
    OverlayPick pick(origin);
    for (const Step& s : c.steps) EXPECT_EQ(pick.react(s.input), s.reaction) << c.name;
  }
}

}  // namespace
}  // namespace quelk
