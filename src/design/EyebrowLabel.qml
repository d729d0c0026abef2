import QtQuick
import Brisolt.Design

// The small brand-coloured label above a heading.
Row {
    property string symbolName: ""
    property string text: ""
    spacing: 8
    SymbolIcon {
        anchors.verticalCenter: parent.verticalCenter
        name: parent.symbolName
        size: 13
        color: Theme.accentText
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: parent.text
        textFormat: Text.PlainText
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Theme.accentText
    }
}
