import QtQuick
import Brisolt.Design

// A square (small: round) tile with a symbol or, failing that, an emoji.
Item {
    id: root
    property string symbolName: ""
    property string emoji: ""
    property int size: DesignMetrics.TileLarge
    property bool tinted: false
    readonly property real side: DesignMetrics.iconTileSide(size)

    width: side
    height: side
    implicitWidth: side
    implicitHeight: side

    Rectangle {
        anchors.fill: parent
        radius: Math.min(DesignMetrics.iconTileRadius(root.size), root.side / 2)
        color: root.tinted ? Theme.brandGlass : "transparent"
        border.width: 1
        border.color: root.tinted ? "transparent" : Theme.strokeStandard
    }
    SymbolIcon {
        anchors.centerIn: parent
        visible: root.symbolName !== ""
        name: root.symbolName
        size: DesignMetrics.iconTileGlyph(root.size)
        color: root.tinted ? Theme.brand : Theme.textPrimary
    }
    Text {
        anchors.centerIn: parent
        visible: root.symbolName === "" && root.emoji !== ""
        text: root.emoji
        textFormat: Text.PlainText
        font.pixelSize: DesignMetrics.iconTileGlyph(root.size)
        color: root.tinted ? Theme.brand : Theme.textPrimary
    }
}
