import QtQuick
import QtQuick.Templates as T
import Brisolt.Design

// One command line of the tray panel, highlighted under the pointer and while pressed.
T.AbstractButton {
    id: row
    property string symbol: ""
    property string title: ""
    property string hint: ""
    property int titleWeight: Font.Medium

    hoverEnabled: true
    implicitHeight: label.implicitHeight + 14
    implicitWidth: label.implicitWidth + 24

    background: Rectangle {
        color: row.pressed ? Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.15)
             : row.hovered ? Theme.surfaceElevated
             : "transparent"
        Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.InOutQuad } }
    }

    contentItem: Item {
        Row {
            id: label
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            Item {
                width: 18
                height: icon.height
                anchors.verticalCenter: parent.verticalCenter
                SymbolIcon {
                    id: icon
                    anchors.centerIn: parent
                    name: row.symbol
                    size: 12
                    color: Theme.textSecondary
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                width: label.width - 18 - 8 - (hintText.visible ? hintText.width + 8 : 0)
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.family: Theme.ui12.family
                font.pixelSize: 12
                font.weight: row.titleWeight
                color: Theme.textPrimary
            }
            Text {
                id: hintText
                visible: row.hint !== ""
                anchors.verticalCenter: parent.verticalCenter
                text: row.hint
                textFormat: Text.PlainText
                font.family: Theme.ui10.family
                font.pixelSize: 10
                color: Theme.textTertiary
            }
        }
    }
}
