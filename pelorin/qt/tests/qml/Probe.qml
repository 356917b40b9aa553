import QtQuick

// Pixel helpers for the component tests: what a translucent colour looks like over an opaque one, and
// a tolerant comparison of a probed pixel with it (anti-aliasing and rounding move a channel by a few).
QtObject {
    function over(top, bottom) {
        const a = top.a
        return Qt.rgba(top.r * a + bottom.r * (1 - a), top.g * a + bottom.g * (1 - a),
                       top.b * a + bottom.b * (1 - a), 1)
    }

    function describe(c) {
        return "rgba(" + Math.round(c.r * 255) + "," + Math.round(c.g * 255) + ","
            + Math.round(c.b * 255) + "," + Math.round(c.a * 255) + ")"
    }

    function near(actual, expected, tolerance) {
        const t = (tolerance === undefined ? 3 : tolerance) / 255
        return Math.abs(actual.r - expected.r) <= t && Math.abs(actual.g - expected.g) <= t
            && Math.abs(actual.b - expected.b) <= t && Math.abs(actual.a - expected.a) <= t
    }
}
