import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Library

// Stands above the grid while anything is selected: clear, the count, the
// move menu and delete.
Rectangle {
    id: bar
    objectName: "selectionBar"
    required property LibraryViewModel grid
    implicitHeight: row.implicitHeight + 20
    color: Theme.surface

    Row {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        spacing: 10

        AbstractButton {
            id: clearButton
            objectName: "clearSelectionButton"
            anchors.verticalCenter: parent.verticalCenter
            width: 22
            height: 22
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Clear selection (Esc)")
            ToolTip.delay: 600
            Accessible.name: qsTr("Clear selection")
            onClicked: bar.grid.picking.clearSelection()
            background: Rectangle {
                radius: width / 2
                color: Theme.surfaceElevated
                border.color: Theme.border
                border.width: 0.5
            }
            contentItem: Item {
                SymbolIcon {
                    anchors.centerIn: parent
                    name: "xmark"
                    size: 11
                    color: Theme.textPrimary
                }
            }
        }

        Text {
            id: countText
            objectName: "selectionCount"
            anchors.verticalCenter: parent.verticalCenter
            text: bar.grid.picking.selectedCountText
            textFormat: Text.PlainText
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }

        Item {
            width: Math.max(0, row.width - clearButton.width - countText.width - moveButton.width - deleteButton.width - 4 * row.spacing)
            height: 1
        }

        AbstractButton {
            id: moveButton
            objectName: "bulkMoveButton"
            anchors.verticalCenter: parent.verticalCenter
            enabled: bar.grid.picking.bulkMoveEnabled
            hoverEnabled: true
            opacity: enabled ? 1 : 0.45
            // Not drawn over the menu it opened.
            ToolTip.visible: hovered && !moveMenu.visible
            ToolTip.text: qsTr("Move selection to a capsule or folder")
            ToolTip.delay: 600
            leftPadding: 6
            rightPadding: 6
            topPadding: 4
            bottomPadding: 4
            onClicked: {
                moveMenu.fill(bar.grid.picking.bulkMenu())
                // Below the button near the bar's right end, their right edges lined up.
                moveMenu.popup(moveButton, moveButton.width - moveMenu.width, moveButton.height + 4)
            }
            background: Rectangle {
                radius: 6
                color: moveButton.hovered ? Theme.quaternaryFill : "transparent"
            }
            contentItem: Row {
                spacing: 5
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "arrow.right.circle"
                    size: 12
                    color: Theme.textPrimary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Move")
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.textPrimary
                }
            }
        }

        AbstractButton {
            id: deleteButton
            objectName: "bulkDeleteButton"
            anchors.verticalCenter: parent.verticalCenter
            // Only while selected shots are listed: they are what it deletes.
            enabled: bar.grid.picking.bulkDeleteEnabled
            opacity: enabled ? 1 : 0.45
            hoverEnabled: true
            ToolTip.visible: hovered
            ToolTip.text: qsTr("Delete selection (Delete)")
            ToolTip.delay: 600
            leftPadding: 10
            rightPadding: 10
            topPadding: 4
            bottomPadding: 4
            onClicked: bar.grid.picking.requestBulkDelete()
            background: Rectangle {
                radius: 6
                color: deleteButton.down ? Qt.darker(Theme.surfaceElevated, 1.1) : Theme.surfaceElevated
                border.color: Theme.border
                border.width: 0.5
            }
            contentItem: Row {
                spacing: 5
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "trash"
                    size: 12
                    color: Theme.danger
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Delete")
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.danger
                }
            }
        }
    }

    // A menu left open when none of the selection is listed any more moves nothing.
    Connections {
        target: bar.grid.picking
        function onBulkMenuChanged() {
            if (!bar.grid.picking.bulkMoveEnabled)
                moveMenu.close()
        }
    }

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 0.5
        color: Theme.border
    }

    MoveMenu {
        id: moveMenu
        objectName: "bulkMoveMenu"
        heading: bar.grid.picking.bulkMoveTitle
        onChosen: (kind, targetID) => {
            if (kind === "folder")
                bar.grid.picking.bulkMoveToFolder(targetID)
            else if (kind === "capsule")
                bar.grid.picking.bulkMoveToCapsule(targetID)
            else
                bar.grid.picking.bulkSendToInbox()
        }
    }
}
