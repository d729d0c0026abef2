import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Hud

// One icon button of the card's footer.
AbstractButton {
    id: button
    property string systemImage
    property string help
    // Drawn dimmed and ignoring clicks when false; unlike `enabled` it keeps
    // the hover, so the tooltip can still say why.
    property bool usable: true
    readonly property bool active: hovered && usable

    hoverEnabled: true
    padding: 0
    topPadding: 8
    bottomPadding: 8
    opacity: usable ? 1 : 0.4
    ToolTip.visible: hovered && help.length > 0
    ToolTip.delay: 600
    ToolTip.text: help

    background: Rectangle {
        radius: 6
        color: button.active ? Theme.glass2 : Theme.glass1
        Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.InOutQuad } }
    }
    contentItem: Item {
        implicitHeight: 11
        SymbolIcon {
            anchors.centerIn: parent
            name: button.systemImage
            size: 11; width: 11; height: 11
            color: button.active ? Theme.textPrimary : Theme.textSecondary
            Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.InOutQuad } }
        }
    }
}
