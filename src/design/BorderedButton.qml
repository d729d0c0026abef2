import QtQuick
import QtQuick.Controls
import Brisolt.Design

// The desktop's ordinary push button in two looks: bordered, or prominent
// (filled with the accent colour, for a sheet's default action). `small` and
// `large` pick the control size.
AbstractButton {
    id: root
    property bool prominent: false
    property bool small: false
    property bool large: false
    property font labelFont: Theme.ui13

    readonly property real controlHeight: small ? 22 : large ? 32 : 26
    implicitHeight: controlHeight
    implicitWidth: Math.max(controlHeight * 2, label.implicitWidth + leftPadding + rightPadding)
    leftPadding: small ? 10 : large ? 16 : 12
    rightPadding: leftPadding
    hoverEnabled: true
    focusPolicy: Qt.NoFocus

    contentItem: Text {
        id: label
        text: root.text
        textFormat: Text.PlainText
        font: root.small ? Theme.ui11 : root.labelFont
        color: root.prominent ? Theme.brandText : Theme.textPrimary
        opacity: root.enabled ? 1 : 0.5
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        radius: root.small ? 5 : 6
        color: root.prominent ? Theme.brand : Theme.surfaceElevated
        border.width: root.prominent ? 0 : 1
        border.color: Theme.strokeStandard
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: root.prominent ? "black" : Theme.textPrimary
            opacity: root.down ? 0.14 : root.hovered ? 0.06 : 0
        }
    }
}
