import QtQuick
import QtQuick.Controls
import Brisolt.Design

// One navigable line of the sidebar: icon, title, optional chevron, count;
// below it, when there is one, a note on the row (a delete that did not finish).
Item {
    id: row
    property string title: ""
    property string systemImage: ""
    property var count: undefined
    property real iconSize: 14
    property bool showInboxBadge: false
    property bool hasDisclosure: false
    property bool expanded: false
    property bool isSelected: false
    property string note: ""
    signal clicked()
    signal disclosureToggled()

    readonly property bool isHovering: hover.hovered
    readonly property color textColor: isSelected || isHovering ? Theme.textPrimary : Theme.textSecondary
    readonly property color countColor: showInboxBadge ? Theme.accentText
                                        : (isSelected || isHovering ? Theme.textSecondary : Theme.textTertiary)

    implicitHeight: line.height + (noteText.visible ? noteText.implicitHeight + 4 : 0)

    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler { onTapped: row.clicked() }

    // The inset look of the selected row.
    Rectangle {
        visible: row.isSelected
        anchors.fill: parent
        anchors.leftMargin: -6
        anchors.rightMargin: -6
        radius: 6
        color: Theme.dark ? Qt.rgba(0, 0, 0, 0.28) : Qt.rgba(0, 0, 0, 0.07)
        Rectangle {
            anchors.fill: parent
            radius: 6
            color: "transparent"
            border.color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.12)
            border.width: 1
        }
    }

    Item {
        id: line
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        height: Math.max(20, titleText.implicitHeight) + 6

        Row {
            anchors.verticalCenter: parent.verticalCenter
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 8

            Item {
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                SymbolIcon {
                    visible: row.systemImage !== ""
                    anchors.centerIn: parent
                    name: row.systemImage
                    size: row.iconSize
                    color: row.textColor
                    Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.InOutQuad } }
                }
            }
            Text {
                id: titleText
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, row.width - 16 - 8 - (row.hasDisclosure ? 20 : 0) - countText.width - 16)
                text: row.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: 13
                color: row.textColor
                Behavior on color { ColorAnimation { duration: 100; easing.type: Easing.InOutQuad } }
            }
            AbstractButton {
                objectName: "disclosure"
                visible: row.hasDisclosure
                anchors.verticalCenter: parent.verticalCenter
                width: 12
                height: 12
                onClicked: row.disclosureToggled()
                contentItem: SymbolIcon {
                    name: "chevron.right"
                    size: 9
                    color: Theme.textTertiary
                    rotation: row.expanded ? 90 : 0
                    Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
                }
            }
        }
        Text {
            id: countText
            visible: row.count !== undefined && row.count !== null
            anchors.verticalCenter: parent.verticalCenter
            anchors.right: parent.right
            text: visible ? String(row.count) : ""
            font.pixelSize: 12
            color: row.countColor
        }
    }
    Text {
        id: noteText
        objectName: "deleteNote"
        visible: row.note !== ""
        anchors.top: line.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.leftMargin: 24
        text: row.note
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Theme.danger
    }
}
