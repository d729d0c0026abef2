import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Hud

// The footer's folder button and the popover above it that lists the folders.
FooterAction {
    id: button
    property var folders: []
    property string tooltip
    property var viewModel
    signal picked(string folderId)

    systemImage: "folder"
    help: tooltip
    onClicked: if (usable) picker.open()

    Popup {
        id: picker
        objectName: button.viewModel && button.usable ? "folderPicker" : ""
        // Opens above the button; a click outside closes it.
        y: -height - 6
        x: Math.min(0, button.width - width)
        // Raised like the card's menus, its rows lit under the pointer as theirs are.
        padding: 5
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        onOpenedChanged: if (button.viewModel) button.viewModel.popoverOpen = opened
        background: MenuSurface {}
        contentItem: Column {
            width: Math.max(180, implicitWidth)
            Text {
                visible: button.folders.length === 0
                padding: 8
                text: "No folders yet"
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Theme.textTertiary
            }
            Repeater {
                model: button.folders
                delegate: AbstractButton {
                    id: row
                    required property var modelData
                    objectName: "folderRow"
                    width: Math.max(180, implicitWidth)
                    hoverEnabled: true
                    leftPadding: 8; rightPadding: 8; topPadding: 6; bottomPadding: 6
                    background: Rectangle {
                        radius: 5
                        color: row.down ? Theme.glass3 : row.hovered ? Theme.glass2 : "transparent"
                    }
                    contentItem: Row {
                        spacing: 8
                        SymbolIcon { name: "folder"; size: 12; width: 12; height: 12; color: Theme.textSecondary; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            text: row.modelData.name
                            textFormat: Text.PlainText
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: Theme.textPrimary
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Item { width: 16; height: 1 }
                    }
                    onClicked: {
                        button.picked(modelData.id)
                        picker.close()
                    }
                }
            }
        }
    }
}
