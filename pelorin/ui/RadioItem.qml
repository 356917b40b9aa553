import QtQuick
import QtQuick.Layouts
import Pelorin 1.0

// One of a pair of choices that shows one boolean of its owner. It never changes `checked` itself:
// picking it while enabled and unchecked fires chosen(), and the owner flips the shared property.
Item {
    id: item

    property string text: ""
    property bool checked: false
    property string accessible_label: text
    readonly property bool has_label: text !== ""
    readonly property color outline_color: Theme.with_alpha(Theme.foreground, enabled ? 0.6 : 0.22)

    signal chosen()

    function activate() {
        if (enabled && !checked)
            chosen()
    }

    implicitWidth: has_label ? 6 + 20 + 8 + label.implicitWidth + 6 : 32
    implicitHeight: has_label ? Math.max(32, label.implicitHeight + 12) : 32
    Layout.minimumWidth: implicitWidth
    Layout.minimumHeight: implicitHeight

    // Only Tab brings the focus here: a click on the item leaves the keyboard focus where it was.
    activeFocusOnTab: enabled
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Space || event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
            event.accepted = true
            item.activate()
        } else {
            event.accepted = false
        }
    }

    Accessible.role: Accessible.RadioButton
    Accessible.name: accessible_label
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.focusable: true
    Accessible.onPressAction: item.activate()
    Accessible.onToggleAction: item.activate()

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton
        cursorShape: Qt.ArrowCursor
        onClicked: item.activate()
    }

    Rectangle {
        id: indicator
        x: 6
        y: 6
        width: 20
        height: 20
        radius: 10
        color: item.checked ? Theme.accent_foreground : "#00000000"
        border.width: item.checked ? 6 : 1
        border.color: item.checked && item.enabled ? Theme.accent : item.outline_color
    }

    Text {
        id: label
        visible: item.has_label
        text: item.text
        x: 34
        y: 6
        width: Math.max(0, item.width - 40)
        height: Math.max(0, item.height - 12)
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        color: item.enabled ? Theme.foreground : Theme.with_alpha(Theme.foreground, 0.37)
        Accessible.ignored: true
    }

    Rectangle {
        id: focus_frame
        anchors.fill: parent
        visible: item.activeFocus && item.enabled
        color: "transparent"
        radius: 7
        border.width: 2
        border.color: Theme.foreground
    }
}
