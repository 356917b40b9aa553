import QtQuick
import QtQuick.Layouts
import Pelorin 1.0

// A link: underlined text in the accent colour that fires clicked() on a click, on Space or Return
// while focused (once per press, not per key repeat) and on the accessibility press action.
Item {
    id: panel

    property string text: ""
    readonly property color link_color: enabled ? Theme.accent : Theme.with_alpha(Theme.foreground, 0.37)

    signal clicked()

    function activate() {
        if (enabled)
            clicked()
    }

    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight
    Layout.preferredWidth: implicitWidth
    Layout.preferredHeight: implicitHeight

    // Only Tab brings the focus here: a click leaves the keyboard focus where it was.
    activeFocusOnTab: enabled
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            if (!event.isAutoRepeat)
                panel.activate()
        } else {
            event.accepted = false
        }
    }

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true
    Accessible.onPressAction: panel.activate()

    MouseArea {
        id: touch
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        cursorShape: panel.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: panel.activate()
    }

    Text {
        id: label
        x: 0
        y: 0
        width: panel.width
        height: panel.height
        text: panel.text
        color: panel.link_color
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignTop
        wrapMode: Text.NoWrap
        Accessible.ignored: true
    }

    FontMetrics {
        id: metrics
        font: label.font
    }

    Rectangle {
        id: underline
        x: label.x
        y: metrics.ascent + 1
        width: label.width
        height: 1
        color: panel.link_color
    }

    Rectangle {
        id: focus_frame
        x: -4
        y: -2
        width: panel.width + 8
        height: panel.height + 4
        visible: panel.activeFocus && panel.enabled
        color: "transparent"
        radius: 4
        border.width: 2
        border.color: Theme.foreground
    }
}
