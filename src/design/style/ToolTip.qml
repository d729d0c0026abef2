import QtQuick
import QtQuick.Templates as T
import Brisolt.Design

// A small raised label in the surface colour, never the system's yellow.
T.ToolTip {
    id: control
    x: parent ? (parent.width - implicitWidth) / 2 : 0
    y: -implicitHeight - 6
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, contentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, contentHeight + topPadding + bottomPadding)
    margins: 6
    horizontalPadding: 8
    verticalPadding: 5
    delay: 500
    font: Theme.ui11
    closePolicy: T.Popup.CloseOnEscape | T.Popup.CloseOnPressOutsideParent | T.Popup.CloseOnReleaseOutsideParent

    contentItem: Text {
        text: control.text
        textFormat: Text.PlainText
        font: control.font
        wrapMode: Text.Wrap
        color: Theme.textPrimary
    }
    background: Item {
        SoftShadow { anchors.fill: parent; radius: 6; blur: 6; offsetY: 2; color: Qt.rgba(0, 0, 0, 0.18) }
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: Theme.surfaceElevated
            border.width: 1
            border.color: Theme.strokeStandard
        }
    }
    enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 100 } }
    exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: 100 } }
}
