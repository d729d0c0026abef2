import QtQuick
import QtQuick.Templates as T
import Brisolt.Design

T.Popup {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    padding: 12

    background: Item {
        SoftShadow { anchors.fill: parent; radius: 10; blur: 16; offsetY: 6; color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.16) }
        Rectangle {
            anchors.fill: parent
            radius: 10
            color: Theme.surface
            border.width: 1
            border.color: Theme.strokeStandard
        }
    }
    T.Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, Theme.dark ? 0.5 : 0.25) }
    T.Overlay.modeless: Rectangle { color: "transparent" }
}
