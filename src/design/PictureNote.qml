import QtQuick
import Brisolt.Design

// What stands in for a picture that is not shown, and says why: the "photo"
// symbol over the reason, centred in what would hold the picture.
Column {
    id: note
    property string text
    property color color: Theme.textSecondary
    spacing: 6
    visible: text !== ""

    SymbolIcon {
        anchors.horizontalCenter: parent.horizontalCenter
        name: "photo"
        size: 24
        color: note.color
    }
    Text {
        objectName: "pictureNote"
        width: parent.width
        text: note.text
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        font.pixelSize: 12
        color: note.color
    }
}
