#pragma once
// The outer frame of a window as the window system itself reports it, where it tells it for a window it
// has made, shown or not (Windows: GetWindowRect, and the client area's origin). Qt's own frame margins
// there take off what it reckons a DWM's invisible borders to be, and came out 4 px short of the
// system's frame under wine: a window placed by them against another window's system frame stood that
// much to its left. Elsewhere (X11, the offscreen platform) none is told here and Qt's margins serve.

#include <QPoint>
#include <optional>

class QWindow;

namespace pelorin {

// The outer frame's top-left corner in the system's pixels; none before the system made the window.
std::optional<QPoint> native_frame_position(const QWindow& w);
// Where the client area's top-left corner lies from the outer frame's, in the system's pixels.
std::optional<QPoint> native_client_offset(const QWindow& w);

}  // namespace pelorin
