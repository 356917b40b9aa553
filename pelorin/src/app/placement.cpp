#include "app/placement.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelorin {
namespace {

constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

std::int64_t saturate(std::int64_t v) { return std::min(v, kInt32Max); }

std::int64_t area_of(const std::optional<quelk::Rect>& r) {
  return r ? std::int64_t{r->width} * r->height : 0;
}

// Whether the work areas of the monitors taken together hold every pixel of `r`: the edges of the
// pieces of them inside `r` cut it into cells, each of which one piece holds whole or not at all.
bool covered(const quelk::Rect& r, const std::vector<quelk::Monitor>& monitors) {
  std::vector<quelk::Rect> pieces;
  std::vector<std::int64_t> xs{r.x, std::int64_t{r.x} + r.width}, ys{r.y, std::int64_t{r.y} + r.height};
  for (const quelk::Monitor& m : monitors) {
    const std::optional<quelk::Rect> piece = quelk::overlap(r, m.work_area);
    if (!piece) continue;
    pieces.push_back(*piece);
    xs.insert(xs.end(), {piece->x, std::int64_t{piece->x} + piece->width});
    ys.insert(ys.end(), {piece->y, std::int64_t{piece->y} + piece->height});
  }
  for (auto* edges : {&xs, &ys}) {
    std::sort(edges->begin(), edges->end());
    edges->erase(std::unique(edges->begin(), edges->end()), edges->end());
  }
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
      const auto holds = [&](const quelk::Rect& p) {
        return p.x <= xs[i] && xs[i + 1] <= std::int64_t{p.x} + p.width && p.y <= ys[j] &&
               ys[j + 1] <= std::int64_t{p.y} + p.height;
      };
      if (std::none_of(pieces.begin(), pieces.end(), holds)) return false;
    }
  }
  return true;
}

// The primary monitor: the one the system names so, else the one that holds the point (0, 0), else the
// first listed. `monitors` holds one at least.
const quelk::Monitor& primary_of(const std::vector<quelk::Monitor>& monitors) {
  for (const quelk::Monitor& m : monitors)
    if (m.primary) return m;
  for (const quelk::Monitor& m : monitors)
    if (m.bounds.contains(quelk::Point{0, 0})) return m;
  return monitors.front();
}

}  // namespace

std::int32_t outer_extent(std::int32_t logical, double scale, std::int32_t frame) {
  double scaled = std::round(static_cast<double>(logical) * scale);
  if (!(scaled >= 0)) scaled = 0;  // NaN and negatives
  scaled = std::min(scaled, 4294967295.0);
  const std::int64_t size = std::min(static_cast<std::int64_t>(scaled), kInt32Max);
  return static_cast<std::int32_t>(saturate(size + std::max(frame, 0)));
}

quelk::Point keep_inside(quelk::Point at, const quelk::Rect& work, std::int64_t width, std::int64_t height) {
  const std::int64_t x = std::max<std::int64_t>(work.x, std::min<std::int64_t>(at.x, std::int64_t{work.x} + work.width - width));
  const std::int64_t y = std::max<std::int64_t>(work.y, std::min<std::int64_t>(at.y, std::int64_t{work.y} + work.height - height));
  return quelk::Point{static_cast<std::int32_t>(saturate(x)), static_cast<std::int32_t>(saturate(y))};
}

quelk::Point place_beside(const quelk::WindowGeometry& owner, double scale, std::int32_t width, std::int32_t height) {
  const std::int64_t w = outer_extent(width, scale, owner.frame_width);
  const std::int64_t h = outer_extent(height, scale, owner.frame_height);
  const quelk::Rect& work = owner.work_area;
  const std::int64_t left = owner.outer.x, top = owner.outer.y;
  const std::int64_t right = left + owner.outer.width, bottom = top + owner.outer.height;
  const std::int64_t work_right = std::int64_t{work.x} + work.width, work_bottom = std::int64_t{work.y} + work.height;
  // Each side's place, kept inside the work area along the side; it covers nothing of the owner when the
  // window fits between the owner and the work area's edge.
  const auto at = [&](std::int64_t x, std::int64_t y) {
    return keep_inside(quelk::Point{static_cast<std::int32_t>(std::clamp(x, -kInt32Max - 1, kInt32Max)),
                                    static_cast<std::int32_t>(std::clamp(y, -kInt32Max - 1, kInt32Max))},
                       work, w, h);
  };
  const bool fits_across = w <= work.width, fits_along = h <= work.height;
  if (fits_across && bottom + h <= work_bottom) return at(left, bottom);
  if (fits_across && top - h >= work.y) return at(left, top - h);
  if (fits_along && right + w <= work_right) return at(right, top);
  if (fits_along && left - w >= work.x) return at(left - w, top);
  return at(left, bottom);
}

std::optional<WindowPosition> stored_place_on_screen(const quelk::WindowOps& ops, quelk::Point stored,
                                                     const ToolkitWindow& window, std::int32_t width,
                                                     std::int32_t height) {
  const std::optional<quelk::Rect> work = quelk::work_area_at(ops.monitors(), stored);
  if (!work) return std::nullopt;
  // The frame the system adds; none known yet (a window manager frames a window only once it is shown)
  // counts as none.
  std::int32_t frame_width = 0, frame_height = 0;
  if (const auto g = ops.window_geometry(quelk::WindowId{window.native_handle()})) {
    frame_width = g->frame_width;
    frame_height = g->frame_height;
  }
  const double scale = window.scale_factor();
  const quelk::Point at =
      keep_inside(stored, *work, outer_extent(width, scale, frame_width), outer_extent(height, scale, frame_height));
  return WindowPosition{at.x, at.y};
}

std::optional<quelk::Point> place_shown_again(const quelk::Rect& frame,
                                              const std::optional<std::vector<quelk::Monitor>>& then,
                                              const std::vector<quelk::Monitor>& now) {
  if ((then && *then == now) || now.empty()) return std::nullopt;
  const quelk::Rect whole{frame.x, frame.y, std::max(frame.width, 1), std::max(frame.height, 1)};
  if (covered(whole, now)) return std::nullopt;
  const quelk::Point top_left{frame.x, frame.y};
  const quelk::Monitor* most = nullptr;
  std::int64_t most_area = 0;
  for (const quelk::Monitor& m : now) {
    const std::int64_t area = area_of(quelk::overlap(whole, m.bounds));
    if (area > most_area) {
      most = &m;
      most_area = area;
    }
  }
  if (most) {
    const quelk::Point at = keep_inside(top_left, most->work_area, frame.width, frame.height);
    if (at == top_left) return std::nullopt;
    return at;
  }
  const quelk::Rect& work = primary_of(now).work_area;
  const std::int64_t x = std::int64_t{work.x} + (std::int64_t{work.width} - frame.width) / 2;
  const std::int64_t y = std::int64_t{work.y} + (std::int64_t{work.height} - frame.height) / 2;
  return keep_inside(quelk::Point{static_cast<std::int32_t>(std::clamp(x, -kInt32Max - 1, kInt32Max)),
                                  static_cast<std::int32_t>(std::clamp(y, -kInt32Max - 1, kInt32Max))},
                     work, frame.width, frame.height);
}

}  // namespace pelorin
