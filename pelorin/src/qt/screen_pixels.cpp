/*
 * Converts points and rectangles between the toolkit's logical pixels and the window system's
 * pixels. Each conversion first finds the screen that holds the point, falling back to the primary
 * screen. It then scales only the distance from that screen's top-left corner by the screen's
 * device pixel ratio.
 */
#include "qt/screen_pixels.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace pelorin {
namespace {

// A screen keeps its origin in both systems; only the distances from it are scaled.
struct Scale {
  QPoint origin;
  double factor = 1.0;
};

Scale scale_of(const QScreen* s) {
  if (!s) return {};
  const double f = s->devicePixelRatio();
  // A ratio of zero or less becomes 1, so the division in from_system_pixels never divides by
  // zero.
  return {s->geometry().topLeft(), f > 0 ? f : 1.0};
}

int scaled(int v, int origin, double factor) {
  // With origin 1920, factor 1.5 and v 2020: 1920 + lround(100 × 1.5) = 2070.
  return origin + static_cast<int>(std::lround(static_cast<double>(v - origin) * factor));
}

Scale scale_at_logical(QPoint p) {
  const QScreen* s = QGuiApplication::screenAt(p);
  return scale_of(s ? s : QGuiApplication::primaryScreen());
}

Scale scale_at_system(QPoint p) {
  for (const QScreen* s : QGuiApplication::screens()) {
    const Scale sc = scale_of(s);
    const QRect g = s->geometry();
    // The screen's extent in system pixels keeps its origin and scales its size: 1920×1080 at 1.5
    // becomes 2880×1620.
    const QRect system(sc.origin, QSize(static_cast<int>(std::lround(g.width() * sc.factor)),
                                        static_cast<int>(std::lround(g.height() * sc.factor))));
    if (system.contains(p)) return sc;
  }
  return scale_of(QGuiApplication::primaryScreen());
}

}  // namespace

QPoint to_system_pixels(QPoint logical) {
  const Scale sc = scale_at_logical(logical);
  return {scaled(logical.x(), sc.origin.x(), sc.factor), scaled(logical.y(), sc.origin.y(), sc.factor)};
}

QPoint from_system_pixels(QPoint system) {
  const Scale sc = scale_at_system(system);
  return {scaled(system.x(), sc.origin.x(), 1.0 / sc.factor), scaled(system.y(), sc.origin.y(), 1.0 / sc.factor)};
}

QRect to_system_pixels(const QRect& logical) {
  // The size takes the factor of the screen under the centre, while the corner is converted by its
  // own screen.
  const Scale sc = scale_at_logical(logical.center());
  const QPoint top_left = to_system_pixels(logical.topLeft());
  return {top_left, QSize(static_cast<int>(std::lround(logical.width() * sc.factor)),
                          static_cast<int>(std::lround(logical.height() * sc.factor)))};
}

}  // namespace pelorin
