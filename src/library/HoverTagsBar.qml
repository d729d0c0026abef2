import QtQuick
import Brisolt.Design

// The first tags of a screenshot along the bottom of its tile.
Item {
    id: bar
    property var tags: []
    property string moreText: ""
    implicitHeight: row.implicitHeight + 20

    Rectangle {
        anchors.fill: parent
        // The tile's corner radius; the faded edge makes the far corners invisible.
        radius: 10
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.55) }
        }
    }
    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 10
        spacing: 4
        clip: true
        Repeater {
            model: bar.tags
            Rectangle {
                required property string modelData
                height: chip.implicitHeight + 6
                width: chip.implicitWidth + 12
                radius: height / 2
                color: Theme.chipOverImage
                Text {
                    id: chip
                    anchors.centerIn: parent
                    text: parent.modelData
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                    maximumLineCount: 1
                }
            }
        }
        Text {
            visible: bar.moreText !== ""
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 4
            rightPadding: 4
            text: bar.moreText
            textFormat: Text.PlainText
            font.pixelSize: 11
            font.weight: Font.Medium
            color: Theme.textSecondary
        }
    }
}
