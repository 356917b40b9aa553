#pragma once
// The location-picking overlay without its platform: sizes from the DPI, where the crosshair, the hint
// box and the position label go, and what each input does to a pick under way; for a backend that shows
// the overlay as one 32-bit picture (Windows, a layered window), the painting into that picture. The
// backends give it their font's measures (and a text painter, for the picture) and the monitor under
// the cursor, and show the marks: painted into the picture, or each in a small window of its own over
// the live screen (X11). The rules stay the same everywhere.
//
// Window coordinates are screen coordinates minus the virtual screen's left and top. All sums and
// differences of coordinates saturate at the limits of signed 32-bit numbers.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quelk_sys/geometry.hpp"

namespace quelk {

std::int32_t saturating_add(std::int32_t a, std::int32_t b) noexcept;
std::int32_t saturating_sub(std::int32_t a, std::int32_t b) noexcept;

// Sizes of the overlay's parts at a system DPI.
struct OverlaySizes {
  std::int32_t line_width = 1;    // of the crosshair bars
  std::int32_t padding = 6;       // around a text
  std::int32_t label_offset = 14; // of the position label from the cursor
  std::int32_t hint_top = 24;     // hint box's distance from the monitor's top
  std::int32_t font_height = -14; // a character height, as a negative font height
  // `dpi` as the system gives it; a value that does not fit a signed 32-bit number counts as 96.
  static OverlaySizes for_dpi(std::uint32_t dpi) noexcept;
  // At the larger of `system_dpi` and 96 × `scale`, the device pixel ratio that the program's windows
  // draw at; a scale that is not a finite positive number counts as none.
  static OverlaySizes for_scale(std::uint32_t system_dpi, double scale) noexcept;
  friend bool operator==(const OverlaySizes&, const OverlaySizes&) = default;
};

// A rectangle by its edges; right and bottom exclusive.
struct Edges {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t width() const noexcept { return saturating_sub(right, left); }
  std::int32_t height() const noexcept { return saturating_sub(bottom, top); }
  friend bool operator==(const Edges&, const Edges&) = default;
};

struct TextSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const TextSize&, const TextSize&) = default;
};

// Colours of the overlay: 32-bit pixels, alpha in the top byte, premultiplied.
inline constexpr std::uint32_t kOverlayVeil = 0x66000000u;
inline constexpr std::uint32_t kOverlayCrosshair = 0xFFFFFFFFu;
inline constexpr std::uint32_t kOverlayBoxBackground = 0xFF202020u;

// The position box for a label of `label` size, at window point (x, y) on `monitor` (window
// coordinates): right of and below the cursor, flipped to the other side where it would leave the
// monitor's right or bottom edge, never before its left or top edge.
Edges place_position_box(const Edges& monitor, std::int32_t x, std::int32_t y, TextSize label,
                         const OverlaySizes& sizes);

// The hint box of `box` size (padding included), centred at the top of `monitor`; at the monitor's
// left edge when the box is at least as wide as the monitor.
Edges place_hint_box(const Edges& monitor, TextSize box, const OverlaySizes& sizes);

// The two crosshair bars through window point (x, y) across an overlay of the given size.
struct Crosshair {
  Edges vertical;
  Edges horizontal;
};
Crosshair crosshair_at(std::int32_t x, std::int32_t y, std::int32_t line_width, std::int32_t overlay_width,
                       std::int32_t overlay_height);

// The overlay's picture as rows of 32-bit pixels, top-down.
struct OverlayPixels {
  std::uint32_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
};
// Writes `value` into every pixel of `r` clipped to the picture; an empty rectangle writes nothing.
void fill_rect(OverlayPixels picture, const Edges& r, std::uint32_t value) noexcept;
// Sets the alpha byte of every pixel of `r` (clipped) to 0xFF.
void make_opaque(OverlayPixels picture, const Edges& r) noexcept;

// What placing the marks needs of the platform: the overlay's font and its monitors.
class OverlayMeasures {
 public:
  virtual ~OverlayMeasures() = default;
  // The size of a one-line text in the overlay's font; none when it cannot be measured.
  virtual std::optional<TextSize> measure_text(std::string_view text) = 0;
  // The full rectangle of the monitor nearest to a screen point, in screen coordinates; none when the
  // system cannot tell (the whole overlay counts as the monitor then).
  virtual std::optional<Rect> monitor_near(Point screen) = 0;
};

// What painting into the overlay's picture needs of the platform besides.
class OverlayCanvas : public OverlayMeasures {
 public:
  // Draws a one-line text centred in `box` (white, no background) into the picture.
  virtual void draw_text(std::string_view text, const Edges& box) = 0;
};

// Where the overlay's marks stand for the cursor at one window point: the crosshair's bars, the hint box
// and the position box (none where its text is empty or cannot be measured), and the position label.
struct OverlayMarks {
  Crosshair bars;
  std::optional<Edges> hint_box;
  std::optional<Edges> position_box;
  std::string label;
};

// The placing of the marks over a virtual screen, whether they are painted into one picture or shown
// each in a window of its own.
class OverlayLayout {
 public:
  // `screen` is the virtual screen.
  OverlayLayout(const Rect& screen, const OverlaySizes& sizes, std::string hint, std::string position_text);

  // Measures the hint once; without a measure the overlay shows no hint box.
  void measure_hint(OverlayMeasures& measures);
  // The marks for the cursor at window point (x, y); the label is measured each time.
  OverlayMarks marks_at(OverlayMeasures& measures, std::int32_t x, std::int32_t y) const;

  const std::string& hint() const noexcept { return hint_; }
  std::optional<TextSize> hint_box_size() const { return hint_box_; }

 private:
  Rect screen_;
  OverlaySizes sizes_;
  std::string hint_;
  std::string position_text_;
  std::optional<TextSize> hint_box_;
};

// The painting state of one overlay: what the last paint drew, so that the next one only puts the veil
// back where something was.
class OverlayPainter {
 public:
  enum Part : std::size_t { VerticalBar = 0, HorizontalBar = 1, HintBox = 2, PositionBox = 3 };

  // `screen` is the virtual screen; `picture` as large as it.
  OverlayPainter(const Rect& screen, OverlayPixels picture, const OverlaySizes& sizes, std::string hint,
                 std::string position_text);

  // Measures the hint once; without a measure the overlay shows no hint box.
  void measure_hint(OverlayCanvas& canvas);

  // Paints for the cursor at window point (x, y). False when nothing needed painting (the point was
  // painted last); true when the picture changed and must be shown again.
  bool paint(OverlayCanvas& canvas, std::int32_t x, std::int32_t y);

  bool painted() const noexcept { return painted_; }
  std::optional<Edges> drawn(Part part) const { return drawn_[part]; }
  std::optional<TextSize> hint_box_size() const { return layout_.hint_box_size(); }
  Point last_point() const noexcept { return last_; }

 private:
  void draw_text_box(OverlayCanvas& canvas, std::string_view text, const Edges& box);

  OverlayLayout layout_;
  OverlayPixels picture_;
  bool painted_ = false;
  std::array<std::optional<Edges>, 4> drawn_{};
  Point last_{};
};

// What one input to the overlay window does to the pick.
struct OverlayInput {
  enum class Kind : std::uint8_t { KeyDown, MouseMove, LeftDown, LeftUp, RightDown, RightUp };
  Kind kind = Kind::MouseMove;
  std::uint32_t key = 0;  // KeyDown: the virtual key
  Point at{};             // mouse input: the window point
};

struct OverlayReaction {
  enum class Action : std::uint8_t {
    Nothing,  // swallowed
    Repaint,  // paint for `at` (window point)
    Capture,  // take the mouse until the button comes up
    Picked,   // the pick is over: `at` is the screen point
    Cancel,   // the pick is over without a point
  };
  Action action = Action::Nothing;
  Point at{};
  friend bool operator==(const OverlayReaction&, const OverlayReaction&) = default;
};

inline constexpr std::uint32_t kOverlayEscapeKey = 0x1B;

// The button state of a pick under way: a release counts only after a press on the overlay.
class OverlayPick {
 public:
  explicit OverlayPick(Point virtual_origin) : origin_(virtual_origin) {}
  OverlayReaction react(const OverlayInput& input) noexcept;

 private:
  Point origin_;
  bool left_down_ = false;
  Point left_at_{};
  bool right_down_ = false;
};

}  // namespace quelk
