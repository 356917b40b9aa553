// Overlay repaint: what one mouse move costs the Windows overlay's painter, against refilling the whole
// picture, on a virtual screen of three 1920 × 1080 monitors side by side.
//
//   bench_overlay_repaint [--moves N]
//
// It prints the mean time of one repaint (veil back over the last crosshair and boxes, new crosshair,
// hint box and label) and of one whole refill of the picture, and their ratio. Text drawing is left
// out (the canvas measures texts by their length and draws nothing), so only the picture work counts.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "quelk_sys/overlay_geometry.hpp"

namespace {

class CountingCanvas final : public quelk::OverlayCanvas {
 public:
  std::optional<quelk::TextSize> measure_text(std::string_view text) override {
    return quelk::TextSize{static_cast<std::int32_t>(text.size()) * 8, 16};
  }
  void draw_text(std::string_view, const quelk::Edges&) override {}
  std::optional<quelk::Rect> monitor_near(quelk::Point p) override {
    const std::int32_t left = std::max(0, std::min(2, p.x / 1920)) * 1920;
    return quelk::Rect{left, 0, 1920, 1080};
  }
};

}  // namespace

int main(int argc, char** argv) {
  int moves = 2000;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--moves") == 0) moves = std::max(1, std::atoi(argv[i + 1]));
  }
  const quelk::Rect screen{0, 0, 5760, 1080};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(screen.width) * screen.height, quelk::kOverlayVeil);
  const quelk::OverlayPixels picture{pixels.data(), screen.width, screen.height};
  CountingCanvas canvas;
  quelk::OverlayPainter painter(screen, picture, quelk::OverlaySizes::for_dpi(96),
                                "Click where the clicks should go \xC2\xB7 Esc to cancel", "X {x} \xC2\xB7 Y {y}");
  painter.measure_hint(canvas);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  for (int i = 0; i < moves; ++i) {
    // A diagonal sweep across all three monitors.
    painter.paint(canvas, (i * 7) % screen.width, (i * 3) % screen.height);
  }
  const double repaint_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / moves;

  const int fills = std::max(1, moves / 20);
  const auto fill_start = Clock::now();
  for (int i = 0; i < fills; ++i) {
    quelk::fill_rect(picture, {0, 0, screen.width, screen.height}, i % 2 ? quelk::kOverlayVeil : 0x66000001u);
  }
  const double fill_us = std::chrono::duration<double, std::micro>(Clock::now() - fill_start).count() / fills;

  std::printf("repaint per move: %.2f us (%d moves)\n", repaint_us, moves);
  std::printf("whole refill:     %.2f us (%d fills)\n", fill_us, fills);
  std::printf("refill / repaint: %.1f\n", fill_us / repaint_us);
  return 0;
}
