#pragma once
// The marks of the X11 overlay: the crosshair's two bars, the hint box and the position box, each a
// small override-redirect window of the screen's own visual, stacked above everything and moved and
// redrawn as the pointer moves. Between them the user sees the live screen: nothing the size of the
// screen is drawn, read or sent, so there is nothing to wait for and nothing that can go stale. Their
// sizes and the font's follow the DPI that the program's toolkit draws at on the display.

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quelk_sys/overlay_geometry.hpp"

namespace quelk::x11 {

class MarkWindows {
 public:
  // Opens the font, takes the colours and makes the windows, not yet mapped: a few round trips.
  // `area` is the root window's rectangle as it is now; `monitors` place the hint box and keep the
  // label on the monitor under the pointer.
  MarkWindows(xcb_connection_t* c, const xcb_screen_t& screen, const Rect& area, const OverlaySizes& sizes,
              std::vector<Rect> monitors, const std::string& hint, const std::string& position);
  MarkWindows(const MarkWindows&) = delete;
  MarkWindows& operator=(const MarkWindows&) = delete;
  // Frees what it made, unchecked: the pick's connection ends right after and takes the rest.
  ~MarkWindows();

  // Puts the windows on top of every window there is now, in their own order. Not flushed.
  void raise();
  // Puts the marks where the pointer is, a screen point, and maps those that were not shown; only what
  // moved or changed is sent. Not flushed.
  void show_at(Point at);
  // The lowest of the windows: a veil goes right below it.
  xcb_window_t lowest() const { return windows_[0]; }

  // The font's measures and the monitors, as the layout asks for them.
  class Measures final : public OverlayMeasures {
   public:
    std::optional<TextSize> measure_text(std::string_view text) override;
    std::optional<Rect> monitor_near(Point screen) override;
    // The width of a text already in Latin-1.
    std::int32_t width_of(const std::string& text) const;

    bool have_font = false;
    std::int32_t ascent = 0, descent = 0;
    std::array<std::int32_t, 256> widths{};  // of each Latin-1 character
    std::vector<Rect> monitors;
  };

 private:
  enum Mark : std::size_t { VerticalBar = 0, HorizontalBar = 1, HintBox = 2, PositionBox = 3 };
  struct Shown {
    std::optional<Edges> at;  // none while unmapped
    std::string text;         // what a box holds, Latin-1
  };
  void place(Mark mark, const std::optional<Edges>& at, const std::string& text);
  void fill_box(xcb_window_t w, const std::string& text, const Edges& at);

  xcb_connection_t* c_;
  const xcb_screen_t& screen_;
  xcb_font_t font_ = XCB_NONE;
  xcb_gcontext_t gc_ = XCB_NONE;
  std::uint32_t white_ = 0, grey_ = 0;
  Measures measures_;
  OverlayLayout layout_;
  std::string hint_text_;  // the hint in Latin-1, as the box draws it at every move
  std::array<xcb_window_t, 4> windows_{};
  std::array<Shown, 4> shown_{};
};

// A UTF-8 text in Latin-1, as a STRING property holds it; none where it holds a character beyond
// Latin-1 or is not UTF-8.
std::optional<std::string> wholly_latin1(std::string_view utf8);

// The DPI that the toolkit draws at on the display, read as it reads it from the root window's
// RESOURCE_MANAGER text: the last valid "Xft.dpi:" line's positive whole number; 96 where none is set.
std::uint32_t toolkit_dpi(std::string_view resources);

}  // namespace quelk::x11
