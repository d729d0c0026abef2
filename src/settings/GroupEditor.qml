pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brisolt.Design
import Brisolt.Settings

// One group of a capsule: its name, its items by position, delete.
Rectangle {
    id: group
    required property CapsuleEditorModel card
    required property string groupId
    required property string name
    required property var items
    required property int itemCount
    property bool expanded: true

    implicitHeight: column.implicitHeight + 16
    radius: 6
    color: Qt.rgba(Theme.textSecondary.r, Theme.textSecondary.g, Theme.textSecondary.b, 0.06)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 8
        spacing: 6

        RowLayout {
            spacing: 6
            Layout.fillWidth: true
            ToolButton {
                objectName: "groupChevron"
                implicitWidth: 12
                implicitHeight: 16
                focusPolicy: Qt.NoFocus
                padding: 0
                background: null
                contentItem: SymbolIcon { name: group.expanded ? "chevron.down" : "chevron.right"; size: 10; color: Theme.textSecondary }
                onClicked: group.expanded = !group.expanded
            }
            TextField {
                id: nameField
                objectName: "groupNameField"
                Layout.fillWidth: true
                placeholderText: "Group name"
                text: group.name
                font.pixelSize: 12; font.weight: Font.DemiBold
                color: Theme.textPrimary
                placeholderTextColor: Theme.textTertiary
                background: null
                leftPadding: 2
                topPadding: 2
                bottomPadding: 2
                onTextEdited: group.card.setGroupName(group.groupId, text)
            }
            Label {
                text: group.itemCount
                textFormat: Text.PlainText
                font.pixelSize: 10
                color: Theme.textSecondary
            }
            ToolButton {
                objectName: "deleteGroup"
                focusPolicy: Qt.NoFocus
                padding: 0
                implicitWidth: 14
                implicitHeight: 14
                background: null
                ToolTip.visible: hovered
                ToolTip.text: "Delete group"
                ToolTip.delay: 600
                contentItem: SymbolIcon { name: "trash"; size: 12; color: Qt.rgba(Theme.danger.r, Theme.danger.g, Theme.danger.b, 0.6) }
                onClicked: group.card.deleteGroup(group.groupId)
            }
        }

        ColumnLayout {
            visible: group.expanded
            spacing: 2
            Layout.fillWidth: true
            Repeater {
                id: rows
                // By position: a row shows whatever item is at its index now.
                model: group.itemCount
                ItemRow {
                    id: itemRow
                    required property int index
                    Layout.fillWidth: true
                    text: index < group.items.length ? group.items[index] : ""
                    onEdited: (text) => group.card.setItemText(group.groupId, index, text)
                    onRemoveClicked: group.card.removeItem(group.groupId, index)
                    Connections {
                        target: group.card
                        function onCommitRequested() { itemRow.commit() }
                    }
                }
            }
            ToolButton {
                objectName: "addItem"
                Layout.leftMargin: 24
                Layout.topMargin: 4
                focusPolicy: Qt.NoFocus
                padding: 0
                background: null
                contentItem: Row {
                    spacing: 4
                    SymbolIcon { anchors.verticalCenter: parent.verticalCenter; name: "plus"; size: 10; color: Theme.accentText }
                    Label { text: "Add item"; font.pixelSize: 10; color: Theme.accentText }
                }
                onClicked: group.card.addItem(group.groupId)
            }
        }
    }
}
