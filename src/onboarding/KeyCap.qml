import QtQuick
import Brisolt.Design

// One key of a keyboard shortcut.
Rectangle {
    property alias glyph: label.text
    implicitWidth: Math.max(26, label.implicitWidth + 12)
    implicitHeight: 26
    radius: 6
    color: Theme.glass2
    border.width: 1
    border.color: Theme.strokeSubtle

    Text {
        id: label
        anchors.centerIn: parent
        textFormat: Text.PlainText
        font.family: "monospace"
        font.pixelSize: 12
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }
}
