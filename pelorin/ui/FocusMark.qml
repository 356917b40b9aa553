import QtQuick
import Pelorin 1.0

// The keyboard-focus mark of the program's buttons and menu titles: a 2-px ring in the foreground
// colour with a 1-px ring of the opposite colour inside, so it shows on any fill and never looks like
// the hover fill.
Item {
    Rectangle {
        anchors.fill: parent
        radius: 4
        color: "transparent"
        border.width: 2
        border.color: Theme.dark ? "#ffffffff" : "#e6000000"
    }
    Rectangle {
        x: 2
        y: 2
        width: parent.width - 4
        height: parent.height - 4
        radius: 2
        color: "transparent"
        border.width: 1
        border.color: Theme.dark ? "#b3000000" : "#ffffffff"
    }
}
