pragma ComponentBehavior: Bound

import QtQuick
import Brisolt.Design

// One group of a proposed capsule: name, descriptor and item chips.
Rectangle {
    id: root
    property var group: ({})

    implicitHeight: body.implicitHeight + 16
    radius: 8
    color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.4)

    Rectangle {
        x: 4
        y: 6
        width: 2.5
        height: root.height - 12
        radius: 1.5
        color: Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.5)
    }

    Column {
        id: body
        x: 12
        y: 8
        width: root.width - 22
        spacing: 6

        Column {
            width: parent.width
            spacing: 2
            Text {
                width: parent.width
                text: root.group.name || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                width: parent.width
                text: root.group.descriptor || ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                font.italic: true
                color: Theme.textTertiary
            }
        }
        Column {
            topPadding: 2
            width: parent.width
            spacing: 3
            Text {
                text: "TAGS"
                textFormat: Text.PlainText
                font.pixelSize: 9
                font.weight: Font.Bold
                font.letterSpacing: 0.5
                color: Theme.textTertiary
            }
            Flow {
                width: parent.width
                spacing: 3
                Repeater {
                    model: root.group.items || []
                    Rectangle {
                        id: itemChip
                        required property string modelData
                        width: chip.implicitWidth + 10
                        height: chip.implicitHeight + 3
                        radius: height / 2
                        color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.6)
                        Text {
                            id: chip
                            anchors.centerIn: parent
                            text: itemChip.modelData
                            textFormat: Text.PlainText
                            font: Theme.ui9b
                            color: Theme.textTertiary
                        }
                    }
                }
            }
        }
    }
}
