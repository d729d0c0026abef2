import QtQuick
import Brisolt.Design

// The raised surface of menus and popovers: the theme's surface colour, a
// hairline edge and a soft shadow below, in light and dark.
Item {
    id: root
    property real radius: 8

    SoftShadow {
        anchors.fill: parent
        radius: root.radius
        blur: 16
        offsetY: 6
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.16)
    }
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: Theme.surface
        border.width: 1
        border.color: Theme.strokeStandard
    }
}
