import QtQuick

// The invisible first child of every window. Raising the window's refresh_count flips the parity of
// `count`, which changes a drawn colour and makes the scene graph draw the whole window again.
Rectangle {
    property int count: 0
    readonly property bool odd: {
        let rest = count % 2
        if (rest < 0)
            rest += 2
        return Math.abs(rest) >= 0.000001
    }
    color: odd ? "#00ffffff" : "#00000000"
    border.width: 0
    enabled: false
    Accessible.ignored: true
}
