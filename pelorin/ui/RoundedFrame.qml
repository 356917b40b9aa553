import QtQuick
import QtQuick.Shapes

// A 1-px rounded frame whose colour may run as a vertical gradient (a Rectangle's border cannot):
// the ring between the outer and the inner rounded rectangle is filled, even-odd.
Shape {
    id: frame

    property real radius: 4
    // Two stops from top to bottom; a solid frame gives both the same colour.
    property real first_position: 0
    property color first_color: "transparent"
    property real second_position: 1
    property color second_color: "transparent"

    function rounded(x, y, w, h, r) {
        r = Math.max(0, Math.min(r, w / 2, h / 2))
        return "M " + (x + r) + " " + y + " H " + (x + w - r)
            + " A " + r + " " + r + " 0 0 1 " + (x + w) + " " + (y + r) + " V " + (y + h - r)
            + " A " + r + " " + r + " 0 0 1 " + (x + w - r) + " " + (y + h) + " H " + (x + r)
            + " A " + r + " " + r + " 0 0 1 " + x + " " + (y + h - r) + " V " + (y + r)
            + " A " + r + " " + r + " 0 0 1 " + (x + r) + " " + y + " Z "
    }

    antialiasing: true
    ShapePath {
        strokeWidth: -1
        strokeColor: "transparent"
        fillRule: ShapePath.OddEvenFill
        fillGradient: LinearGradient {
            x1: 0; y1: 0
            x2: 0; y2: frame.height
            GradientStop { position: frame.first_position; color: frame.first_color }
            GradientStop { position: frame.second_position; color: frame.second_color }
        }
        PathSvg {
            path: frame.width < 2 || frame.height < 2 ? ""
                : frame.rounded(0, 0, frame.width, frame.height, frame.radius)
                  + frame.rounded(1, 1, frame.width - 2, frame.height - 2, frame.radius - 1)
        }
    }
}
