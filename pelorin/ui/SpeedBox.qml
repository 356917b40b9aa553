import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pelorin 1.0

// The box for the playback speed: seven speeds on a slider, the chosen one named above it.
BoxFrame {
    id: root
    title: qsTranslate("SpeedBox", "Speed setting")

    // Index of the speed, 0 to 6 from a quarter of the recorded pace to four times it.
    property int speed: 3
    readonly property var marks: [qsTranslate("SpeedBox", "¼×"), qsTranslate("SpeedBox", "½×"),
                                  qsTranslate("SpeedBox", "¾×"), qsTranslate("SpeedBox", "1×"),
                                  qsTranslate("SpeedBox", "2×"), qsTranslate("SpeedBox", "3×"),
                                  qsTranslate("SpeedBox", "4×")]
    // An index outside the marks names no mark; the text then ends after the colon and its blank.
    readonly property string speed_text: {
        const mark = speed >= 0 && speed < marks.length ? marks[speed] : ""
        return qsTranslate("SpeedBox", "Speed: {}").replace("{}", () => mark)
    }

    // The slider follows every change of the speed; the write is marked so that the slider's own
    // change report does not take it for the user's (a speed outside the slider's range stays as set).
    property bool following: false
    onSpeedChanged: {
        following = true
        slider.value = speed
        following = false
    }

    // A user's move, by pointer, keys or assistive technology: the handle snaps to the nearest position,
    // halves away from zero, and that position is the speed.
    function take_slider_value(value) {
        const rounded = Math.sign(value) * Math.round(Math.abs(value))
        if (slider.value !== rounded)
            slider.value = rounded
        speed = Number.isNaN(rounded) ? 0 : Math.max(-2147483648, Math.min(2147483647, rounded))
    }

    Text {
        objectName: "speed_label"
        text: root.speed_text
        color: Theme.foreground
        Layout.fillWidth: true
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Slider {
        id: slider
        objectName: "speed_slider"
        from: 0
        to: 6
        stepSize: 1
        value: 3
        Layout.fillWidth: true
        Layout.minimumWidth: 240
        Layout.preferredWidth: Math.max(240, implicitWidth)
        Accessible.name: root.speed_text
        onValueChanged: {
            if (!root.following)
                root.take_slider_value(value)
        }
    }
}
