import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelorin 1.0

// The box for what happens after a playback, balloon notices, usage data, the start with the system
// and Bandwidth Sharing with its consent text. Every value is the state of its control itself; the
// controller fills them when it opens the box and acts on what changed when the user presses Ok.
BoxFrame {
    id: root
    title: qsTranslate("OtherBox", "Other setting")
    minimum_box_height: 248

    // The entry of "On playback complete", in the order of the actions: nothing, quit, lock, sign out,
    // shut down, sleep, hibernate.
    property alias on_finish: finish_choice.currentIndex
    property alias notify: notify_check.checked
    property alias usage_data: usage_check.checked
    property alias start_with_windows: startup_check.checked
    // Whether this copy may change its start with the system; while false the check box only shows it.
    property bool can_change_startup: false
    property alias sharing: sharing_check.checked
    property bool more_info_enabled: false

    signal more_info_clicked()

    // A check box of this box. A disabled one cannot be toggled by assistive technology either: the
    // accessible actions go through the same enabled rule as a click.
    component SettingCheck: ThemedCheckBox {
        id: check
        Layout.fillWidth: true
        Accessible.name: text
        Accessible.onToggleAction: {
            if (check.enabled)
                check.toggle()
        }
        Accessible.onPressAction: {
            if (check.enabled)
                check.toggle()
        }
    }

    ColumnLayout {
        objectName: "settings_column"
        spacing: 8
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop

        Text {
            objectName: "finish_caption"
            text: qsTranslate("OtherBox", "On playback complete")
            color: Theme.foreground
            wrapMode: Text.NoWrap
            Layout.fillWidth: true
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        ThemedComboBox {
            id: finish_choice
            objectName: "finish_choice"
            model: [qsTranslate("OtherBox", "Do nothing"), qsTranslate("OtherBox", "Quit"),
                    qsTranslate("OtherBox", "Lock computer"), qsTranslate("OtherBox", "Sign out"),
                    qsTranslate("OtherBox", "Shut down"), qsTranslate("OtherBox", "Sleep"),
                    qsTranslate("OtherBox", "Hibernate")]
            currentIndex: 0
            Layout.fillWidth: true
            Accessible.name: qsTranslate("OtherBox", "On playback complete")
        }
        SettingCheck {
            id: notify_check
            objectName: "notify_check"
            text: qsTranslate("OtherBox", "Display balloon tip")
            checked: true
        }
        SettingCheck {
            id: usage_check
            objectName: "usage_check"
            text: qsTranslate("OtherBox", "Send anonymous usage data")
            checked: true
        }
        SettingCheck {
            id: startup_check
            objectName: "startup_check"
            // The start at logon belongs to the system this copy runs on.
            text: Qt.platform.os === "windows" ? qsTranslate("OtherBox", "Start with Windows")
                                               : qsTranslate("OtherBox", "Start with the system")
            checked: false
            enabled: root.can_change_startup
        }
        SettingCheck {
            id: sharing_check
            objectName: "sharing_check"
            text: qsTranslate("OtherBox", "Bandwidth Sharing")
            checked: false
        }

        ColumnLayout {
            objectName: "consent_block"
            spacing: 8
            Layout.leftMargin: 30
            Layout.fillWidth: true

            Text {
                objectName: "consent_text"
                text: qsTranslate("OtherBox", "To keep Pelorin free, our partners access third-party websites through "
                                  + "your internet connection. This uses spare bandwidth only, never your files, "
                                  + "browsing history, or personal information.")
                color: Theme.with_alpha(Theme.foreground, 0.6)
                wrapMode: Text.WordWrap
                Layout.fillWidth: true
                Layout.preferredWidth: 294
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Item {
                objectName: "link_row"
                Layout.fillWidth: true
                Layout.preferredHeight: more_info.implicitHeight

                OtherPanel {
                    id: more_info
                    objectName: "more_info"
                    text: qsTranslate("OtherBox", "More info")
                    enabled: root.more_info_enabled
                    x: 0
                    width: Math.min(implicitWidth, parent.width)
                    height: parent.height
                    onClicked: root.more_info_clicked()
                }
            }
        }
    }
}
