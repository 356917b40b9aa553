// Placement in one coordinate system, the window system's own pixels of the outer frame, at the scale
// the run uses: 1 in the plain run and 1.5 in the scaled one (QT_SCALE_FACTOR). A place given to a
// window is where the window system puts its frame, and it reads back the same, so the places that the
// controller computes, checks against the screens and stores never mix logical and physical pixels.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQmlEngine>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <cstdlib>

#include "app/boxes.hpp"
#include "app/placement.hpp"
#include "qt/qml_windows.hpp"

namespace {

using pelorin::WindowBase;
using pelorin::WindowPosition;

class Placement : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.addImportPath(QStringLiteral("qrc:/ui"));
    auto made = pelorin::make_qml_windows(engine);
    ASSERT_TRUE(made) << made.error();
    windows = std::move(made.value());
  }

  static double run_scale() {
    const char* f = std::getenv("QT_SCALE_FACTOR");
    return f && *f ? std::atof(f) : 1.0;
  }
  QWindow* qwindow(WindowBase& w) const {
    for (QWindow* q : QGuiApplication::topLevelWindows())
      if (static_cast<std::uint64_t>(q->winId()) == w.window().native_handle()) return q;
    return nullptr;
  }
  // The whole screen in the system's pixels; the offscreen screen's origin is (0, 0).
  quelk::Rect work_area() const {
    const QRect g = QGuiApplication::primaryScreen()->geometry();
    return {0, 0, static_cast<std::int32_t>(std::lround(g.width() * run_scale())),
            static_cast<std::int32_t>(std::lround(g.height() * run_scale()))};
  }
  std::int32_t system_extent(std::int32_t logical) const {
    return static_cast<std::int32_t>(std::lround(logical * run_scale()));
  }
  // Where the toolkit put the frame, in the system's pixels.
  WindowPosition frame_in_system_pixels(WindowBase& w) const {
    const QPoint p = qwindow(w)->framePosition();
    return {static_cast<std::int32_t>(std::lround(p.x() * run_scale())),
            static_cast<std::int32_t>(std::lround(p.y() * run_scale()))};
  }

  QQmlEngine engine;
  pelorin::UiWindows windows;
};

TEST_F(Placement, TheRunScalesAsAsked) {
  EXPECT_DOUBLE_EQ(windows.main->window().scale_factor(), run_scale());
}

TEST_F(Placement, AStoredMainWindowPositionReadsBackAsStored) {
  // Multiples of 6 lie on the toolkit's logical grid at both scales.
  const WindowPosition stored{300, 150};
  windows.main->window().set_position(stored);
  EXPECT_EQ(frame_in_system_pixels(*windows.main), stored);
  EXPECT_EQ(windows.main->window().position(), stored);
}

// The Record & Playback window goes where it covers nothing of the main window: below, above, right,
// then left of it; with no room anywhere, below it kept inside the screen.
TEST_F(Placement, TheRecordAndPlaybackWindowGoesBesideTheMainWindowInsideTheScreen) {
  const quelk::Rect work = work_area();
  pelorin::ToolkitWindow& recorder = windows.recorder->window();
  const std::int32_t width = system_extent(recorder.width()), height = system_extent(recorder.height());
  struct Case {
    const char* name;
    quelk::Rect owner;
    WindowPosition expected;
    bool covers_owner;
  };
  const Case cases[] = {
      {"room below", {30, 60, 300, 90}, {30, 150}, false},
      {"room only above", {30, work.height - 120, 300, 90}, {30, work.height - 120 - height}, false},
      {"room only right", {30, 0, 100, work.height}, {130, 0}, false},
      {"room only left", {work.width - 100, 0, 100, work.height}, {work.width - 100 - width, 0}, false},
      {"no room", {0, 0, work.width, work.height}, {0, work.height - height}, true},
  };
  ASSERT_LE(150 + height, work.height);
  ASSERT_GE(work.height - 120 - height, 0);
  ASSERT_LE(130 + width, work.width);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const quelk::WindowGeometry owner{c.owner, work, 0, 0, 0};
    const quelk::Point at = pelorin::place_beside(owner, windows.main->window().scale_factor(), recorder.width(),
                                                  recorder.height());
    EXPECT_EQ((WindowPosition{at.x, at.y}), c.expected);
    recorder.set_position(WindowPosition{at.x, at.y});
    // The toolkit's logical grid is coarser than the system's at 1.5: a place may move by one pixel.
    const WindowPosition put = frame_in_system_pixels(*windows.recorder);
    EXPECT_LE(std::abs(put.x - c.expected.x), 1);
    EXPECT_LE(std::abs(put.y - c.expected.y), 1);
    EXPECT_LE(put.x + width, work.width + 1) << "the window leaves the screen";
    EXPECT_LE(put.y + height, work.height + 1) << "the window leaves the screen";
    const bool overlaps = put.x + width - 1 > c.owner.x && put.x + 1 < c.owner.x + c.owner.width &&
                          put.y + height - 1 > c.owner.y && put.y + 1 < c.owner.y + c.owner.height;
    EXPECT_EQ(overlaps, c.covers_owner);
    const WindowPosition read = recorder.position();
    EXPECT_LE(std::abs(read.x - c.expected.x), 1);
    EXPECT_LE(std::abs(read.y - c.expected.y), 1);
  }
}

TEST_F(Placement, ABoxIsCentredOnItsOwnerInsideTheScreen) {
  const quelk::Rect work = work_area();
  const quelk::Rect owner{60, 30, 420, 300};
  const quelk::WindowGeometry geometry{owner, work, 0, 0, 0};
  for (WindowBase* box : {static_cast<WindowBase*>(windows.speed.get()), static_cast<WindowBase*>(windows.about.get())}) {
    pelorin::ToolkitWindow& w = box->window();
    const std::int32_t width = system_extent(w.width()), height = system_extent(w.height());
    const WindowPosition at = pelorin::box_position(geometry, windows.main->window().scale_factor(), w.width(), w.height());
    w.set_position(at);
    const auto centred = [](std::int32_t start, std::int32_t size, std::int32_t inner, std::int32_t limit) {
      std::int32_t v = start + static_cast<std::int32_t>(std::floor((size - inner) / 2.0));
      return std::max(0, std::min(v, limit - inner));
    };
    const WindowPosition expected{centred(owner.x, owner.width, width, work.width),
                                  centred(owner.y, owner.height, height, work.height)};
    EXPECT_EQ(at, expected);
    const WindowPosition put = frame_in_system_pixels(*box);
    EXPECT_LE(std::abs(put.x - expected.x), 1);
    EXPECT_LE(std::abs(put.y - expected.y), 1);
    EXPECT_LE(put.x + width, work.width + 1);
    EXPECT_LE(put.y + height, work.height + 1);
  }
}

}  // namespace
