import QtQuick

// A drop shadow made of stacked translucent shapes growing from inside the
// caster to `blur` beyond it, so it draws the same with every scene-graph
// backend (no shader effects).
Item {
    id: root
    property color color: "transparent"
    property real radius: 0
    property real blur: 8
    property real offsetX: 0
    property real offsetY: 4
    readonly property int steps: 8

    visible: color.a > 0 && blur > 0
    Repeater {
        model: root.visible ? root.steps : 0
        Rectangle {
            readonly property real spread: root.blur * ((index + 1) / root.steps * 1.5 - 0.5)
            x: root.offsetX - spread
            y: root.offsetY - spread
            width: root.width + 2 * spread
            height: root.height + 2 * spread
            radius: Math.max(0, root.radius + spread)
            color: Qt.rgba(root.color.r, root.color.g, root.color.b, root.color.a / root.steps * 1.3)
        }
    }
}
