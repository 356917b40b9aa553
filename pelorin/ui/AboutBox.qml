import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelorin 1.0

// The box about the app: name, version, publisher, the state of updates with its two buttons, the
// release notes and the toolkit's credit. It only reports the wish to close; the controller hides it.
UiWindow {
    id: root
    title: strings.about_title

    readonly property real preferred_width: 340
    readonly property real content_width: preferred_width - 16
    readonly property int preferred_height: Math.ceil(content.implicitHeight) + 16

    width: preferred_width
    height: preferred_height
    minimumWidth: preferred_width
    maximumWidth: preferred_width
    minimumHeight: preferred_height
    maximumHeight: preferred_height

    property string app_name: ""
    property string version_text: ""
    property string publisher: ""
    property bool test_build: false
    // An UpdateStateShown.
    property int update_state: UpdateStateShown.None
    property string update_version: ""
    property bool busy: false

    signal check_now_clicked()
    signal restart_now_clicked()
    signal close_clicked()
    // Esc in the box ("escape" is taken by the script engine); its one handler is the box's own.
    signal escape_pressed()
    onEscape_pressed: close_clicked()

    readonly property string sample_version: "0000.0000.0000"

    // The translation comes first, then the version goes in, so a brace in a version is kept as it is.
    function update_text(state, version) {
        switch (state) {
        case UpdateStateShown.NotInstalled: return qsTranslate("AboutBox", "This copy was not installed with the setup file, so it does not update itself.")
        case UpdateStateShown.Checking: return qsTranslate("AboutBox", "Checking for updates…")
        case UpdateStateShown.UpToDate: return qsTranslate("AboutBox", "Pelorin is up to date.")
        case UpdateStateShown.Downloading: return qsTranslate("AboutBox", "Downloading version {}…").replace("{}", () => version)
        case UpdateStateShown.Ready: return qsTranslate("AboutBox", "Version {} is ready and will be installed next time you open Pelorin.")
                .replace("{}", () => version)
        case UpdateStateShown.Failed: return qsTranslate("AboutBox", "Could not check for updates. Pelorin will try again later.")
        default: return ""
        }
    }
    // "Check now" waits while a check or a download runs, and has nothing to do for a copy that does
    // not update itself.
    readonly property bool check_enabled: [UpdateStateShown.None, UpdateStateShown.UpToDate, UpdateStateShown.Ready,
                                           UpdateStateShown.Failed].includes(update_state)

    FocusScope {
        id: key_scope
        objectName: "key_scope"
        anchors.fill: parent
        focus: true
        activeFocusOnTab: false
        Accessible.ignored: true

        Keys.onPressed: (event) => {
            if (event.text !== "\u001b")
                return
            event.accepted = true
            if (!event.isAutoRepeat)
                root.escape_pressed()
        }

        TapHandler { onTapped: key_scope.forceActiveFocus() }

        ColumnLayout {
            id: content
            x: 8
            y: 8
            width: root.content_width
            spacing: 8

            Text {
                id: heading
                objectName: "heading"
                text: root.app_name
                font.weight: 600
                font.pointSize: Qt.application.font.pointSize * 1.3
                color: Theme.foreground
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                id: details
                objectName: "details"
                text: qsTranslate("AboutBox", "Version {}").replace("{}", () => root.version_text) + "\n"
                      + qsTranslate("AboutBox", "Published by {}").replace("{}", () => root.publisher)
                wrapMode: Text.WordWrap
                color: Theme.foreground
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // As tall as the tallest update text, so the box keeps its height when the state changes.
            Item {
                id: update_area
                objectName: "update_area"
                readonly property real tallest: {
                    let h = 0
                    for (let i = 0; i < samples.count; ++i) {
                        const s = samples.itemAt(i)
                        if (s)
                            h = Math.max(h, s.implicitHeight)
                    }
                    return h
                }
                Layout.fillWidth: true
                Layout.minimumHeight: tallest
                Layout.maximumHeight: tallest
                Layout.preferredHeight: tallest

                Repeater {
                    id: samples
                    model: 6
                    delegate: Text {
                        required property int index
                        width: root.content_width
                        text: root.update_text(index + 1, root.sample_version)
                        wrapMode: Text.WordWrap
                        color: "transparent"
                        Accessible.ignored: true
                    }
                }

                Text {
                    id: update_label
                    objectName: "update_label"
                    width: root.content_width
                    height: update_area.tallest
                    text: root.update_text(root.update_state, root.update_version)
                    wrapMode: Text.WordWrap
                    verticalAlignment: Text.AlignTop
                    color: Theme.foreground
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            RowLayout {
                id: update_buttons
                spacing: 8
                Layout.alignment: Qt.AlignLeft
                Layout.preferredHeight: Math.max(32, check_button.implicitHeight)
                Layout.minimumHeight: Layout.preferredHeight
                Layout.maximumHeight: Layout.preferredHeight

                PushButton {
                    id: check_button
                    objectName: "check_button"
                    text: qsTranslate("AboutBox", "Check now")
                    enabled: root.check_enabled
                    Layout.fillHeight: true
                    Accessible.name: text
                    // The toolkit's button has no press action of its own for assistive technology.
                    Accessible.onPressAction: if (enabled) clicked()
                    onClicked: root.check_now_clicked()
                }
                Loader {
                    id: restart_loader
                    active: root.update_state === UpdateStateShown.Ready
                    visible: active
                    Layout.fillHeight: true
                    Layout.preferredWidth: item ? item.implicitWidth : 0
                    sourceComponent: PushButton {
                        objectName: "restart_button"
                        text: qsTranslate("AboutBox", "Restart now")
                        enabled: !root.busy
                        height: Math.max(restart_loader.height, implicitHeight)
                        Accessible.name: text
                        Accessible.onPressAction: if (enabled) clicked()
                        onClicked: root.restart_now_clicked()
                    }
                }
            }

            Text {
                text: qsTranslate("AboutBox", "What's new in this version")
                font.weight: 600
                color: Theme.foreground
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Text {
                id: notes
                objectName: "notes"
                text: root.whats_new.notes
                wrapMode: Text.WordWrap
                color: Theme.foreground
                Layout.fillWidth: true
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            // The toolkit's credit. A touch area without an action lies on top of it, so its link
            // does not react.
            Item {
                id: credit_row
                objectName: "credit_row"
                Layout.fillWidth: true
                Layout.preferredHeight: credit.implicitHeight + 24
                Layout.minimumHeight: Layout.preferredHeight
                Layout.maximumHeight: Layout.preferredHeight
                Text {
                    id: credit
                    width: parent.width
                    height: parent.height
                    text: qsTranslate("AboutBox", "Made with <a href=\"https://www.qt.io\">Qt</a>, the toolkit for user interfaces.")
                    textFormat: Text.StyledText
                    wrapMode: Text.WordWrap
                    color: Theme.foreground
                    linkColor: Theme.accent
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                MouseArea {
                    objectName: "credit_blocker"
                    anchors.fill: parent
                    acceptedButtons: Qt.AllButtons
                    Accessible.ignored: true
                }
            }

            Item {
                id: close_row
                Layout.fillWidth: true
                Layout.preferredHeight: close_button.implicitHeight
                AppButton {
                    id: close_button
                    objectName: "close_button"
                    text: qsTranslate("AboutBox", "Close")
                    minimum_width: 80
                    width: Math.max(80, Math.min(implicitWidth, root.content_width))
                    height: implicitHeight
                    x: Math.max(0, root.content_width - width)
                    onClicked: root.close_clicked()
                }
            }
        }
    }
}
