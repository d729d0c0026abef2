import QtQuick
import Brisolt.Design

// The surface every dialog, alert and sheet over a window stands on: opaque
// in the theme's surface colour, edged and raised by its shadow, so nothing
// of the window shows through what it asks.
//   Popup { background: DialogSurface {} }
Item {
    id: root
    property real radius: 12

    SoftShadow {
        anchors.fill: parent
        radius: root.radius
        blur: 32
        offsetY: 12
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.5 : 0.22)
    }
    Rectangle {
        objectName: "dialogSurface"
        anchors.fill: parent
        radius: root.radius
        color: Theme.surface
        border.width: 1
        border.color: Theme.strokeStandard
    }
}
