#pragma once
// The location-picking overlay on X11 over the live screen: the crosshair, the position label and the
// hint box placed by quelk_sys's overlay layout at the sizes of the toolkit's DPI, each in a small window
// of its own above everything, and kept there; a veil laid over the screen by the compositing manager
// where one blends the windows (none without, nor where the server composites by itself: X cannot
// blend the live screen); the pointer and the keyboard grabbed from the start, on an invisible window
// over the whole screen with the cross cursor. No picture of the screen is taken, so nothing waits for
// other programs to draw. It runs on a pure XCB connection of its own: none of its X errors reaches
// Xlib's error handler, and the loss of that connection ends the pick as a cancel, not the program.

#include "quelk_sys/overlay.hpp"

namespace quelk::x11 {

class XOverlay final : public Overlay {
 public:
  void start(OverlayTask task) override;
};

}  // namespace quelk::x11
