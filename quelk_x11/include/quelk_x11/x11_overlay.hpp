#pragma once
// The location-picking overlay on X11: an override-redirect window over the whole screen that shows a
// darkened picture of the screen (no compositor is needed), with the crosshair, the position label and
// the hint box painted by quelk_sys's overlay painter, and the pointer and keyboard grabbed. It runs on a
// pure XCB connection of its own: none of its X errors reaches Xlib's error handler, and the loss of that
// connection ends the pick as a cancel, not the program.

#include "quelk_sys/overlay.hpp"

namespace quelk::x11 {

class XOverlay final : public Overlay {
 public:
  void start(OverlayTask task) override;
};

}  // namespace quelk::x11
