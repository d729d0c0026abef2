import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Brisolt.Design

// A rounded push button on a glass fill; `highlighted` makes it the brand
// primary, `flat` drops the fill until hovered. A destructive button (a
// dialog button with the destructive role, or `destructive: true`) is
// filled with the danger colour.
T.Button {
    id: control
    property bool destructive: T.DialogButtonBox.buttonRole === T.DialogButtonBox.DestructiveRole

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    horizontalPadding: 14
    verticalPadding: 6
    spacing: 6
    font: Theme.ui13

    readonly property bool filled: control.highlighted || control.destructive
    readonly property color textColor: !enabled ? (filled ? Theme.textTertiary : Theme.textTertiary)
                                       : control.destructive ? Theme.onDanger
                                       : control.highlighted ? Theme.brandText
                                       : Theme.textPrimary

    contentItem: Row {
        spacing: control.spacing
        SymbolIcon {
            visible: control.icon.name.length > 0 && control.display !== T.AbstractButton.TextOnly
            anchors.verticalCenter: parent.verticalCenter
            name: control.icon.name
            size: 13
            width: 14
            height: 14
            color: control.textColor
        }
        // An icon given by file rather than by symbol name, in the same colour.
        IconImage {
            visible: control.icon.name.length === 0 && String(control.icon.source).length > 0 && control.display !== T.AbstractButton.TextOnly
            anchors.verticalCenter: parent.verticalCenter
            source: control.icon.source
            sourceSize: Qt.size(14, 14)
            width: 14
            height: 14
            color: control.textColor
        }
        Text {
            visible: control.text.length > 0 && control.display !== T.AbstractButton.IconOnly
            anchors.verticalCenter: parent.verticalCenter
            text: control.text
            textFormat: Text.PlainText
            font: control.font
            color: control.textColor
        }
    }

    background: Rectangle {
        implicitWidth: 64
        implicitHeight: 28
        radius: 7
        color: !control.enabled ? (control.filled ? Theme.surfaceElevated : Theme.glass1)
             : control.destructive ? Qt.darker(Theme.danger, control.down ? 1.15 : control.hovered ? 1.05 : 1)
             : control.highlighted ? Qt.darker(Theme.brand, control.down ? 1.12 : control.hovered ? 1.05 : 1)
             : control.down ? Theme.glass3
             : control.hovered ? Theme.glass3
             : control.flat ? "transparent" : Theme.glass2
        border.width: control.filled || (control.flat && !control.hovered) ? 0 : 1
        border.color: control.visualFocus ? Theme.brand : Theme.strokeSubtle
    }
}
