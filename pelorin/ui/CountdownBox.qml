import QtQuick
import QtQuick.Layouts
import Pelorin 1.0

// The notice that counts down before the action after playback: which action follows and in how many
// seconds, and "Cancel" (or Esc) to call it off. It shows what the controller sets and keeps no state;
// the timer, the action and what Cancel does are the controller's. Its width never changes while it
// counts, whatever the action: it is sized for the longest message at ten seconds.
UiWindow {
    id: root

    property string app_name: ""
    // The PowerAction code: 0 lock, 1 sign out, 2 shut down, 3 sleep, 4 hibernate.
    property int action: 0
    property int seconds_left: 0

    signal cancel_clicked()
    // Esc, once per press ("escape" is taken by the script engine).
    signal escape_pressed()
    onEscape_pressed: cancel_clicked()

    readonly property var messages: [
        qsTranslate("CountdownBox", "Playback finished. Locking the computer in {}."),
        qsTranslate("CountdownBox", "Playback finished. Signing out in {}."),
        qsTranslate("CountdownBox", "Playback finished. Shutting down in {}."),
        qsTranslate("CountdownBox", "Playback finished. Going to sleep in {}."),
        qsTranslate("CountdownBox", "Playback finished. Hibernating in {}.")
    ]
    function seconds_text(n) {
        return count_text(n, qsTranslate("CountdownBox", "{n} second"), qsTranslate("CountdownBox", "{n} seconds"))
    }
    function message_for(code, seconds) {
        for (let i = 0; i < messages.length; ++i) {
            if (code === i)
                return messages[i].replace("{}", () => seconds_text(seconds))
        }
        return ""
    }
    readonly property string message: message_for(action, seconds_left)

    readonly property int box_width: Math.max(260, Math.ceil(column.implicitWidth) + 16)
    readonly property int box_height: Math.ceil(column.implicitHeight) + 16

    title: app_name
    flags: Qt.Window | Qt.WindowStaysOnTopHint | Qt.WindowTitleHint | Qt.WindowCloseButtonHint
    width: box_width
    height: box_height
    minimumWidth: box_width
    maximumWidth: box_width
    minimumHeight: box_height
    maximumHeight: box_height

    // Each time it appears it takes the keyboard and comes to the front, so Esc answers at once. It is
    // made the active window only once the system shows it: the toolkit tells of the change before the
    // system window is on the screen, and a window activated while hidden under wine's own desktop
    // holds the system's focus while the display's keyboard stays with the window that had it before.
    onVisibleChanged: {
        if (!visible)
            return
        key_handler.forceActiveFocus()
        Qt.callLater(come_forward)
    }
    function come_forward() {
        if (!visible)
            return
        raise()
        requestActivate()
    }

    Item {
        id: key_handler
        objectName: "key_handler"
        anchors.fill: parent
        focus: true
        activeFocusOnTab: false
        Accessible.ignored: true

        Keys.onPressed: (event) => {
            if (event.key !== Qt.Key_Escape) {
                event.accepted = false
                return
            }
            event.accepted = true
            if (!event.isAutoRepeat)
                root.escape_pressed()
        }

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            Accessible.ignored: true
            onPressed: key_handler.forceActiveFocus()
        }

        ColumnLayout {
            id: column
            objectName: "column"
            x: 8
            y: 8
            width: root.box_width - 16
            spacing: 8

            Text {
                id: message_text
                objectName: "message_text"
                text: root.message
                color: Theme.foreground
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.NoWrap
                Layout.minimumWidth: sizing_text.implicitWidth
                Layout.preferredWidth: sizing_text.implicitWidth
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Item {
                id: button_row
                objectName: "button_row"
                Layout.fillWidth: true
                Layout.preferredWidth: Math.max(80, cancel_button.implicitWidth)
                Layout.preferredHeight: Math.max(32, cancel_button.implicitHeight, cancel_button.Layout.minimumHeight)

                AppButton {
                    id: cancel_button
                    objectName: "cancel_button"
                    text: qsTranslate("CountdownBox", "Cancel")
                    width: Math.min(button_row.width, Math.max(80, implicitWidth))
                    height: button_row.height
                    anchors.right: parent.right
                    onClicked: root.cancel_clicked()
                }
            }
        }

        // Never seen: only its width counts, that of the longest message at ten seconds.
        Text {
            id: sizing_text
            objectName: "sizing_text"
            width: 0
            height: 0
            color: "#00000000"
            wrapMode: Text.NoWrap
            text: [0, 1, 2, 3, 4].map((code) => root.message_for(code, 10)).join("\n")
            Accessible.ignored: true
        }
    }
}
