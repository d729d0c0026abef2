import QtQuick
import QtQuick.Templates as T
import QtQuick.Controls.impl
import Brisolt.Design

// A borderless icon or text button; its icon (a symbol of the icon table)
// stays visible on the hover fill.
T.ToolButton {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 5
    spacing: 5
    font: Theme.ui12
    icon.width: 15
    icon.height: 15

    readonly property color textColor: !enabled ? Theme.textTertiary
                                       : control.checked || control.highlighted ? Theme.brand
                                       : Theme.textPrimary

    contentItem: Row {
        spacing: control.spacing
        SymbolIcon {
            visible: control.icon.name.length > 0 && control.display !== T.AbstractButton.TextOnly
            anchors.verticalCenter: parent.verticalCenter
            name: control.icon.name
            size: control.icon.width
            width: control.icon.width
            height: control.icon.height
            color: control.icon.color.a > 0 && control.enabled ? control.icon.color : control.textColor
        }
        // An icon given by file rather than by symbol name, in the same colour.
        IconImage {
            visible: control.icon.name.length === 0 && String(control.icon.source).length > 0 && control.display !== T.AbstractButton.TextOnly
            anchors.verticalCenter: parent.verticalCenter
            source: control.icon.source
            sourceSize: Qt.size(control.icon.width, control.icon.height)
            width: control.icon.width
            height: control.icon.height
            color: control.icon.color.a > 0 && control.enabled ? control.icon.color : control.textColor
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
        implicitWidth: 26
        implicitHeight: 26
        radius: 6
        color: control.down ? Theme.glass3 : control.hovered || control.checked ? Theme.glass2 : "transparent"
        border.width: control.visualFocus ? 1 : 0
        border.color: Theme.brand
    }
}
