import QtQuick
import Brisolt.Design

// The failure of the last turn, with a way to put it aside.
Item {
    id: root
    property string message: ""
    signal dismissed()

    width: parent ? parent.width : 400
    implicitHeight: box.height

    Rectangle {
        id: box
        width: Math.min(content.implicitWidth + 24, root.width - 40)
        height: content.implicitHeight + 24
        radius: 10
        color: Theme.surfaceElevated
        border.width: 0.5
        border.color: Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.3)

        Row {
            id: content
            x: 12
            y: 12
            spacing: 8
            SymbolIcon {
                y: 1
                name: "exclamationmark.triangle.fill"
                size: 13
                color: Theme.brand
            }
            Column {
                spacing: 4
                Text {
                    objectName: "errorMessage"
                    width: Math.min(implicitWidth, root.width - 40 - 24 - 21)
                    text: root.message
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
                Text {
                    objectName: "dismissButton"
                    text: "Dismiss"
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.accentText
                    MouseArea {
                        anchors.fill: parent
                        cursorShape: Qt.PointingHandCursor
                        onClicked: root.dismissed()
                    }
                }
            }
        }
    }
}
