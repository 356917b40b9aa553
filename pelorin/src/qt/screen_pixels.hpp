#pragma once
// The one coordinate system of placement: the window system's own pixels (physical, of the outer
// frame), in which positions are computed, checked against the screens and stored. The toolkit works in
// logical pixels scaled per screen around the screen's own origin; these convert between the two by
// the screen that holds the point.

#include <QPoint>
#include <QRect>

namespace pelorin {

QPoint to_system_pixels(QPoint logical);
QPoint from_system_pixels(QPoint system);
QRect to_system_pixels(const QRect& logical);

}  // namespace pelorin
