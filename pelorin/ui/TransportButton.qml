import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Pelorin 1.0

// A captionless AppButton with a play, record or stop glyph drawn over it. The placing window picks
// the glyph, its colour and the accessible label; a disabled button greys the glyph and fires nothing.
Item {
    id: transport

    enum TransportGlyph { Play, Record, Stop }

    property int glyph: TransportButton.Play
    property color glyph_color: "#00000000"
    property string label: ""
    readonly property color glyph_fill: enabled ? glyph_color : Theme.with_alpha(Theme.foreground, 0.37)
    readonly property alias button: inner

    signal clicked()

    implicitWidth: inner.implicitWidth
    implicitHeight: inner.implicitHeight
    Layout.minimumWidth: inner.minimum_width
    Layout.minimumHeight: inner.Layout.minimumHeight
    Layout.fillWidth: false
    Layout.fillHeight: false

    AppButton {
        id: inner
        x: 0
        y: 0
        width: Math.max(inner.minimum_width, transport.width)
        height: Math.max(inner.Layout.minimumHeight, transport.height)
        enabled: transport.enabled
        accessible_label: transport.label
        onClicked: {
            if (transport.enabled)
                transport.clicked()
        }
    }

    // The glyphs are drawn in a 10 x 10 design square scaled to their box and take no input, so a
    // press on a glyph reaches the button beneath.
    component Glyph: Shape {
        property real box: 16
        readonly property real unit: box / 10
        x: (transport.width - box) / 2
        y: (transport.height - box) / 2
        width: box
        height: box
        antialiasing: true
        Accessible.ignored: true
    }

    Glyph {
        id: play_glyph
        objectName: "play_glyph"
        visible: transport.glyph === TransportButton.Play
        ShapePath {
            fillColor: transport.glyph_fill
            strokeColor: "transparent"
            strokeWidth: -1
            startX: 0; startY: 0
            PathLine { x: 10 * play_glyph.unit; y: 5 * play_glyph.unit }
            PathLine { x: 0; y: 10 * play_glyph.unit }
            PathLine { x: 0; y: 0 }
        }
    }

    Glyph {
        id: record_glyph
        objectName: "record_glyph"
        visible: transport.glyph === TransportButton.Record
        readonly property real near: 1.4644661 * unit
        readonly property real far: 8.5355339 * unit
        readonly property real low: 2.9289322 * unit
        readonly property real high: 7.0710678 * unit
        readonly property real mid: 5 * unit
        readonly property real end: 10 * unit
        ShapePath {
            fillColor: transport.glyph_fill
            strokeColor: "transparent"
            strokeWidth: -1
            startX: 0; startY: record_glyph.mid
            PathQuad { controlX: 0; controlY: record_glyph.high; x: record_glyph.near; y: record_glyph.far }
            PathQuad { controlX: record_glyph.low; controlY: record_glyph.end; x: record_glyph.mid; y: record_glyph.end }
            PathQuad { controlX: record_glyph.high; controlY: record_glyph.end; x: record_glyph.far; y: record_glyph.far }
            PathQuad { controlX: record_glyph.end; controlY: record_glyph.high; x: record_glyph.end; y: record_glyph.mid }
            PathQuad { controlX: record_glyph.end; controlY: record_glyph.low; x: record_glyph.far; y: record_glyph.near }
            PathQuad { controlX: record_glyph.high; controlY: 0; x: record_glyph.mid; y: 0 }
            PathQuad { controlX: record_glyph.low; controlY: 0; x: record_glyph.near; y: record_glyph.near }
            PathQuad { controlX: 0; controlY: record_glyph.low; x: 0; y: record_glyph.mid }
        }
    }

    Glyph {
        id: stop_glyph
        objectName: "stop_glyph"
        box: 14
        visible: transport.glyph === TransportButton.Stop
        ShapePath {
            fillColor: transport.glyph_fill
            strokeColor: "transparent"
            strokeWidth: -1
            startX: 0; startY: 0
            PathLine { x: 10 * stop_glyph.unit; y: 0 }
            PathLine { x: 10 * stop_glyph.unit; y: 10 * stop_glyph.unit }
            PathLine { x: 0; y: 10 * stop_glyph.unit }
            PathLine { x: 0; y: 0 }
        }
    }
}
