import QtQuick
import Brisolt.Design

// The heading of a first-run step: the title in the brand face, the body copy under it.
Column {
    id: root
    property string title
    property string subtitle
    spacing: 8

    Text {
        width: root.width
        text: root.title
        textFormat: Text.PlainText
        font.family: Theme.brandFamily
        font.pixelSize: 28
        font.weight: Font.DemiBold
        font.letterSpacing: -0.3
        color: Theme.textPrimary
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
    }
    SecondaryBodyText {
        anchors.horizontalCenter: parent.horizontalCenter
        text: root.subtitle
    }
}
