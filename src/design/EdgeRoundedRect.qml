import QtQuick

// A filled rectangle whose corners are rounded only along the chosen edges:
// a bar laid along the top or bottom edge of a rounded card or tile follows
// its corners there without a mask (which needs an offscreen layer or a
// shader) and stays square where it meets the rest. Its three bands never
// overlap, so a translucent colour stays even.
//   EdgeRoundedRect { anchors.bottom: parent.bottom; radius: 14; roundTop: false; color: … }
Item {
    id: root
    property color color: "transparent"
    property real radius: 0
    property bool roundTop: true
    property bool roundBottom: true
    readonly property real band: Math.max(0, Math.min(radius, height / 2, width / 2))

    // Top band: the upper half of a rounded rectangle, or square.
    Item {
        width: parent.width
        height: root.band
        clip: true
        Rectangle {
            width: parent.width
            height: 2 * root.band + 1
            radius: root.roundTop ? root.band : 0
            color: root.color
        }
    }
    Rectangle {
        y: root.band
        width: parent.width
        height: parent.height - 2 * root.band
        color: root.color
    }
    Item {
        y: parent.height - root.band
        width: parent.width
        height: root.band
        clip: true
        Rectangle {
            y: -root.band - 1
            width: parent.width
            height: 2 * root.band + 1
            radius: root.roundBottom ? root.band : 0
            color: root.color
        }
    }
}
