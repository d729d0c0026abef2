import QtQuick

// A drop shadow made of a few stacked translucent shapes, so it draws the
// same with every scene-graph backend (no shader effects).
Item {
    id: root
    property color color: "transparent"
    property real radius: 0
    property real blur: 8
    property real offsetX: 0
    property real offsetY: 4
    readonly property int steps: 6

    visible: color.a > 0 && blur > 0
    Repeater {
        model: root.visible ? root.steps : 0
        Rectangle {
            readonly property real spread: root.blur * (index + 1) / root.steps
            x: root.offsetX - spread / 2
            y: root.offsetY - spread / 2
            width: root.width + spread
            height: root.height + spread
            radius: root.radius + spread / 2
            color: Qt.rgba(root.color.r, root.color.g, root.color.b, root.color.a * 1.6 / root.steps * (1 - index / root.steps))
        }
    }
}
