import QtQuick
import QtQuick.Controls
import Brisolt.Design

// "CAPSULES", "FOLDERS": a small capitalised title and an add button that
// shows while the pointer is over the header.
Item {
    id: header
    property string title: ""
    // Without an add action no button is drawn.
    property bool canAdd: false
    signal add()
    readonly property bool headerHovering: hover.hovered

    implicitHeight: label.implicitHeight + 16
    HoverHandler { id: hover }

    Text {
        id: label
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 4
        text: header.title.toUpperCase()
        textFormat: Text.PlainText
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
        color: Theme.textTertiary
    }
    AbstractButton {
        objectName: "addButton"
        visible: header.canAdd
        enabled: header.headerHovering
        opacity: header.headerHovering ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.InOutQuad } }
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: label.verticalCenter
        width: 17
        height: 17
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: qsTr("New ") + header.title.toLowerCase().slice(0, -1)
        onClicked: header.add()
        contentItem: SymbolIcon {
            name: "plus"
            size: 11
            color: parent.hovered ? Theme.textSecondary : Theme.textTertiary
        }
    }
}
