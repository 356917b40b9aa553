/*
 * Sizes, placement and pixel painting for the location-pick overlay, whose picture rows are
 * picture.width 32-bit pixels apart. OverlaySizes scales fixed lengths by the DPI. OverlayLayout
 * turns a pointer position in overlay coordinates into crosshair bars, a position label box and a
 * hint box on the monitor under the pointer. OverlayPainter paints those marks and on the next
 * move covers only what it drew before. OverlayPick maps input to actions. All arithmetic
 * saturates at the 32-bit limits.
 */
#include "quelk_sys/overlay_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quelk_sys/overlay.hpp"

namespace quelk {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();

std::int32_t clamp32(std::int64_t v) noexcept { return static_cast<std::int32_t>(std::clamp(v, kMin, kMax)); }

// d × factor, saturated at the largest signed 32-bit value before the division.
std::int32_t scaled(std::int32_t d, std::int32_t factor, std::int32_t divisor) noexcept {
  // The product is clamped before the division, so a huge DPI gives a large size rather than a
  // wrapped one.
  return clamp32(std::int64_t{d} * factor) / divisor;
}

// The rectangle clipped to the picture, as pixel rows and columns; none when nothing is left.
struct Clip {
  std::int32_t left, top, right, bottom;
};
std::optional<Clip> clip(OverlayPixels p, const Edges& r) noexcept {
  if (!p.pixels) return std::nullopt;
  // Edges are half-open and clamped to the picture; a null buffer or an empty result gives none,
  // so callers draw nothing.
  const Clip c{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, p.width), std::min(r.bottom, p.height)};
  if (c.left >= c.right || c.top >= c.bottom) return std::nullopt;
  return c;
}

}  // namespace

std::int32_t saturating_add(std::int32_t a, std::int32_t b) noexcept { return clamp32(std::int64_t{a} + b); }
std::int32_t saturating_sub(std::int32_t a, std::int32_t b) noexcept { return clamp32(std::int64_t{a} - b); }

OverlaySizes OverlaySizes::for_dpi(std::uint32_t dpi) noexcept {
  // A DPI too large for a signed 32-bit value falls back to 96.
  const std::int32_t d = dpi > static_cast<std::uint32_t>(kMax) ? 96 : static_cast<std::int32_t>(dpi);
  OverlaySizes s;
  s.line_width = std::max(d / 96, 1);
  // At 144 DPI: line_width 1, padding 9, label_offset 21, hint_top 36, and font_height -22, the
  // last being 11 units scaled at 72 per inch.
  s.padding = scaled(d, 6, 96);
  s.label_offset = scaled(d, 14, 96);
  s.hint_top = scaled(d, 24, 96);
  s.font_height = -scaled(d, 11, 72);
  return s;
}

OverlaySizes OverlaySizes::for_scale(std::uint32_t system_dpi, double scale) noexcept {
  const std::uint32_t system = system_dpi > static_cast<std::uint32_t>(kMax) ? 96 : system_dpi;
  if (!std::isfinite(scale) || scale <= 0) return for_dpi(system);
  // A scale that is not finite or not positive is ignored above; otherwise the larger DPI wins:
  // system 96 and scale 1.5 give 144.
  const auto program = static_cast<std::uint32_t>(std::lround(std::min(96.0 * scale, static_cast<double>(kMax))));
  return for_dpi(std::max(system, program));
}

Edges place_position_box(const Edges& monitor, std::int32_t x, std::int32_t y, TextSize label,
                         const OverlaySizes& sizes) {
  const std::int32_t pad2 = saturating_add(sizes.padding, sizes.padding);
  const std::int32_t w = saturating_add(label.width, pad2);
  const std::int32_t h = saturating_add(label.height, pad2);
  std::int32_t left = saturating_add(x, sizes.label_offset);
  // The box sits right of and below the point by label_offset, and flips to the left or above when
  // it would cross the monitor's right or bottom. With right 1920, x 1900, offset 14 and width
  // 100, left becomes 1786.
  if (saturating_add(left, w) > monitor.right) left = saturating_sub(saturating_sub(x, sizes.label_offset), w);
  std::int32_t top = saturating_add(y, sizes.label_offset);
  if (saturating_add(top, h) > monitor.bottom) top = saturating_sub(saturating_sub(y, sizes.label_offset), h);
  // The top and left are then held inside the monitor, so a box larger than the monitor still runs
  // past the right or bottom.
  top = std::max(top, monitor.top);
  left = std::max(left, monitor.left);
  return {left, top, saturating_add(left, w), saturating_add(top, h)};
}

Edges place_hint_box(const Edges& monitor, TextSize box, const OverlaySizes& sizes) {
  const std::int32_t top = saturating_add(monitor.top, sizes.hint_top);
  const std::int32_t monitor_width = monitor.width();
  // Centred: a 400-wide box on a monitor from 0 to 1920 starts at 760; a box as wide as the
  // monitor or wider starts at its left.
  const std::int32_t left = box.width >= monitor_width
                                ? monitor.left
                                : saturating_add(monitor.left, saturating_sub(monitor_width, box.width) / 2);
  return {left, top, saturating_add(left, box.width), saturating_add(top, box.height)};
}

Crosshair crosshair_at(std::int32_t x, std::int32_t y, std::int32_t line_width, std::int32_t overlay_width,
                       std::int32_t overlay_height) {
  // A bar covers line_width pixels from x minus half: width 3 at x 10 covers 9 to 11, and width 2
  // covers 9 and 10.
  const std::int32_t half = line_width / 2;
  const std::int32_t vx = saturating_sub(x, half);
  const std::int32_t hy = saturating_sub(y, half);
  return {{vx, 0, saturating_add(vx, line_width), overlay_height},
          {0, hy, overlay_width, saturating_add(hy, line_width)}};
}

void fill_rect(OverlayPixels picture, const Edges& r, std::uint32_t value) noexcept {
  const auto c = clip(picture, r);
  if (!c) return;
  for (std::int32_t row = c->top; row < c->bottom; ++row) {
    std::uint32_t* line = picture.pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(picture.width);
    std::fill(line + c->left, line + c->right, value);
  }
}

void make_opaque(OverlayPixels picture, const Edges& r) noexcept {
  const auto c = clip(picture, r);
  if (!c) return;
  for (std::int32_t row = c->top; row < c->bottom; ++row) {
    std::uint32_t* line = picture.pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(picture.width);
    for (std::int32_t col = c->left; col < c->right; ++col) line[col] |= 0xFF000000u;
  }
}

OverlayLayout::OverlayLayout(const Rect& screen, const OverlaySizes& sizes, std::string hint, std::string position_text)
    : screen_(screen), sizes_(sizes), hint_(std::move(hint)), position_text_(std::move(position_text)) {}

void OverlayLayout::measure_hint(OverlayMeasures& measures) {
  // Reset first, so an empty hint or a failed measurement leaves no hint box from before; marks_at
  // shows a hint only after this has measured one.
  hint_box_.reset();
  if (hint_.empty()) return;
  if (const auto size = measures.measure_text(hint_)) {
    const std::int32_t pad2 = saturating_add(sizes_.padding, sizes_.padding);
    hint_box_ = TextSize{saturating_add(size->width, pad2), saturating_add(size->height, pad2)};
  }
}

OverlayMarks OverlayLayout::marks_at(OverlayMeasures& measures, std::int32_t x, std::int32_t y) const {
  // x and y are relative to the overlay's top left; adding screen_'s origin gives the screen point
  // used for the monitor lookup and the label text.
  const Point screen_point{saturating_add(x, screen_.x), saturating_add(y, screen_.y)};
  Edges monitor{0, 0, screen_.width, screen_.height};
  if (const auto m = measures.monitor_near(screen_point)) {
    const std::int32_t left = saturating_sub(m->x, screen_.x);
    const std::int32_t top = saturating_sub(m->y, screen_.y);
    monitor = {left, top, saturating_add(left, m->width), saturating_add(top, m->height)};
  }
  OverlayMarks marks{crosshair_at(x, y, sizes_.line_width, screen_.width, screen_.height), std::nullopt, std::nullopt,
                     fill_position_text(position_text_, screen_point.x, screen_point.y)};
  if (!marks.label.empty()) {
    if (const auto size = measures.measure_text(marks.label)) {
      marks.position_box = place_position_box(monitor, x, y, *size, sizes_);
    }
  }
  if (hint_box_) marks.hint_box = place_hint_box(monitor, *hint_box_, sizes_);
  return marks;
}

OverlayPainter::OverlayPainter(const Rect& screen, OverlayPixels picture, const OverlaySizes& sizes,
                               std::string hint, std::string position_text)
    : layout_(screen, sizes, std::move(hint), std::move(position_text)), picture_(picture) {}

void OverlayPainter::measure_hint(OverlayCanvas& canvas) { layout_.measure_hint(canvas); }

void OverlayPainter::draw_text_box(OverlayCanvas& canvas, std::string_view text, const Edges& box) {
  fill_rect(picture_, box, kOverlayBoxBackground);
  canvas.draw_text(text, box);
  // Text drawing may leave alpha 0 behind; the box, text included, must be fully opaque.
  make_opaque(picture_, box);
}

bool OverlayPainter::paint(OverlayCanvas& canvas, std::int32_t x, std::int32_t y) {
  // Nothing is drawn when the pointer has not moved since a finished paint; false tells the caller
  // there is nothing new to show.
  if (painted_ && last_ == Point{x, y}) return false;
  const OverlayMarks marks = layout_.marks_at(canvas, x, y);

  // Stays false until the paint has finished, so a paint cut short is never mistaken for a
  // finished one and skipped.
  painted_ = false;
  for (auto& r : drawn_) {
    // Covers only what the last paint drew with the veil, instead of clearing the whole picture.
    if (r) fill_rect(picture_, *r, kOverlayVeil);
    r.reset();
  }

  fill_rect(picture_, marks.bars.vertical, kOverlayCrosshair);
  fill_rect(picture_, marks.bars.horizontal, kOverlayCrosshair);
  if (marks.hint_box) draw_text_box(canvas, layout_.hint(), *marks.hint_box);
  if (marks.position_box) draw_text_box(canvas, marks.label, *marks.position_box);

  drawn_ = {marks.bars.vertical, marks.bars.horizontal, marks.hint_box, marks.position_box};
  painted_ = true;
  last_ = {x, y};
  return true;
}

OverlayReaction OverlayPick::react(const OverlayInput& input) noexcept {
  using Action = OverlayReaction::Action;
  switch (input.kind) {
    case OverlayInput::Kind::KeyDown:
      return {input.key == kOverlayEscapeKey ? Action::Cancel : Action::Nothing, {}};
    case OverlayInput::Kind::MouseMove:
      return {Action::Repaint, input.at};
    case OverlayInput::Kind::LeftDown:
      left_down_ = true;
      // The pick point is stored in screen coordinates at the press; LeftUp reports it even if the
      // pointer moved before the release.
      left_at_ = {saturating_add(input.at.x, origin_.x), saturating_add(input.at.y, origin_.y)};
      return {Action::Capture, {}};
    case OverlayInput::Kind::LeftUp:
      if (left_down_) return {Action::Picked, left_at_};
      return {};
    case OverlayInput::Kind::RightDown:
      right_down_ = true;
      return {Action::Capture, {}};
    case OverlayInput::Kind::RightUp:
      if (right_down_) return {Action::Cancel, {}};
      return {};
  }
  return {};
}

}  // namespace quelk
