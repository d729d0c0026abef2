import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Hud

// The small round buttons over the card's screenshot.
AbstractButton {
    id: button
    property string symbol
    property int symbolSize: 10
    property string help

    width: 18
    height: 18
    hoverEnabled: true
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: help
    background: Rectangle {
        radius: 9
        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.72)
        border.width: 0.5
        border.color: Theme.strokeStandard
    }
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            name: button.symbol
            size: button.symbolSize
            width: button.symbolSize; height: button.symbolSize
            color: Theme.textPrimary
        }
    }
}
