import QtQuick
import QtQuick.Controls
import Brisolt.Design

// A 28-point round control on frosted glass with a hairline ring, holding one symbol.
AbstractButton {
    id: control
    property string symbol: ""
    property color symbolColor: Theme.textPrimary
    property color ringColor: Theme.strokeSubtle
    property real symbolSize: 13
    property string help: ""
    // A menu the button opened is showing: its tooltip is not drawn over it.
    property bool menuOpen: false

    implicitWidth: 28
    implicitHeight: 28
    hoverEnabled: true
    ToolTip.visible: help !== "" && hovered && !menuOpen
    ToolTip.text: help
    ToolTip.delay: 600

    background: Rectangle {
        radius: width / 2
        color: Theme.dark ? Qt.rgba(0.12, 0.12, 0.13, 0.72) : Qt.rgba(0.98, 0.98, 0.97, 0.78)
        border.color: control.ringColor
        border.width: 0.5
    }
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            name: control.symbol
            size: control.symbolSize
            color: control.symbolColor
        }
    }
}
