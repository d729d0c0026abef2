import QtQuick
import Brisolt.Design

// One proposed capsule: icon, name, rationale and its groups.
Rectangle {
    id: root
    property var capsule: ({})

    implicitHeight: body.implicitHeight + 32
    radius: 14
    color: Theme.surfaceElevated
    border.width: 1
    border.color: Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.4)

    Column {
        id: body
        x: 16
        y: 16
        width: root.width - 32
        spacing: 14

        Row {
            spacing: 10
            width: parent.width
            Rectangle {
                width: 30
                height: 30
                radius: 6
                color: Theme.brandGlass
                SymbolIcon {
                    anchors.centerIn: parent
                    name: root.capsule.icon || "tray.full"
                    size: 16
                    color: Theme.brand
                }
            }
            Column {
                spacing: 2
                width: parent.width - 40
                Text {
                    text: "CAPSULE"
                    textFormat: Text.PlainText
                    font.pixelSize: 9
                    font.weight: Font.Bold
                    font.letterSpacing: 0.6
                    color: Theme.accentText
                }
                Text {
                    width: parent.width
                    text: root.capsule.name || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font: Theme.brand16
                    color: Theme.textPrimary
                }
                Text {
                    topPadding: 1
                    width: parent.width
                    text: root.capsule.rationale || ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Theme.textTertiary
                }
            }
        }

        Column {
            width: parent.width
            spacing: 6
            Text {
                text: root.capsule.groupCountLabel || ""
                textFormat: Text.PlainText
                font.pixelSize: 9
                font.weight: Font.Bold
                font.letterSpacing: 0.6
                color: Theme.textTertiary
            }
            Column {
                width: parent.width
                spacing: 8
                Repeater {
                    model: root.capsule.groups || []
                    GroupRow {
                        required property var modelData
                        width: parent.width
                        group: modelData
                    }
                }
            }
        }
    }
}
