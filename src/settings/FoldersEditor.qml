pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Settings

// The Folders tab: add, rename, reorder and delete the plain folders.
Column {
    id: tab
    objectName: "foldersEditor"
    padding: 24
    spacing: 22

    FoldersEditorModel { id: folders }

    SettingsSection {
        width: tab.width - 48
        SettingsCaption {
            topPadding: 8
            bottomPadding: 8
            font: Theme.ui12
            text: "Folders are simple destinations — no AI analysis, no taxonomy. Drop screenshots into a folder when you just want a place for them, like \"Personal\" or \"Receipts\"."
        }
    }

    SettingsSection {
        width: tab.width - 48
        title: "New folder"
        Item {
            width: parent.width
            height: 44
            TextField {
                id: newName
                objectName: "newFolderField"
                anchors.left: parent.left
                anchors.right: addButton.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                placeholderText: "Folder name"
                text: folders.newFolderName
                onTextEdited: folders.newFolderName = text
                onAccepted: folders.addFolder()
                font: Theme.ui13
                color: Theme.textPrimary
                placeholderTextColor: Theme.textTertiary
                selectByMouse: true
                leftPadding: 8
                verticalAlignment: TextInput.AlignVCenter
                background: Rectangle {
                    implicitHeight: 28
                    radius: 6
                    color: Theme.surfaceElevated
                    border.width: 1
                    border.color: newName.activeFocus ? Theme.brand : Theme.strokeStandard
                }
            }
            BorderedButton {
                id: addButton
                objectName: "addFolderButton"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: "Add"
                enabled: folders.canAdd
                onClicked: folders.addFolder()
            }
        }
    }

    SettingsSection {
        width: tab.width - 48
        title: "Your folders"
        Text {
            objectName: "noFoldersText"
            visible: folders.isEmpty
            topPadding: 10
            bottomPadding: 10
            text: "No folders yet."
            textFormat: Text.PlainText
            font: Theme.ui13
            color: Theme.textSecondary
        }
        Repeater {
            model: folders
            delegate: Item {
                id: folderRow
                required property int index
                required property string folderId
                required property string name
                required property string deleteNote
                width: parent.width
                height: 40 + (unfinishedText.visible ? unfinishedText.height : 0)
                Rectangle {
                    visible: folderRow.index > 0
                    width: parent.width
                    height: 1
                    color: Theme.strokeSubtle
                }
                SymbolIcon {
                    id: folderIcon
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.top
                    anchors.verticalCenterOffset: 20
                    width: 20
                    name: "folder"
                    size: 15
                    color: Theme.textSecondary
                }
                TextField {
                    id: folderNameField
                    objectName: "folderNameField"
                    anchors.left: folderIcon.right
                    anchors.leftMargin: 8
                    anchors.right: menuButton.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.top
                    anchors.verticalCenterOffset: 20
                    placeholderText: "Name"
                    text: folderRow.name
                    onTextEdited: folders.rename(folderRow.folderId, text)
                    font: Theme.ui13
                    color: Theme.textPrimary
                    placeholderTextColor: Theme.textTertiary
                    selectByMouse: true
                    background: Item {}
                }
                AbstractButton {
                    id: menuButton
                    objectName: "folderMenuButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.top
                    anchors.verticalCenterOffset: 20
                    width: 16
                    height: 16
                    Accessible.name: "More"
                    onClicked: rowMenu.popup()
                    contentItem: SymbolIcon {
                        name: "ellipsis"
                        size: 16
                        color: Theme.textSecondary
                    }
                    Menu {
                        id: rowMenu
                        MenuItem { text: "Move up"; onTriggered: folders.moveFolder(folderRow.folderId, -1) }
                        MenuItem { text: "Move down"; onTriggered: folders.moveFolder(folderRow.folderId, 1) }
                        MenuSeparator {}
                        MenuItem {
                            id: deleteItem
                            objectName: "deleteFolderItem"
                            text: "Delete"
                            onTriggered: folders.deleteFolder(folderRow.folderId)
                            contentItem: Text {
                                text: deleteItem.text
                                textFormat: Text.PlainText
                                font: deleteItem.font
                                color: Theme.danger
                                verticalAlignment: Text.AlignVCenter
                            }
                        }
                    }
                }
                SettingsCaption {
                    id: unfinishedText
                    objectName: "folderDeleteNote"
                    visible: folderRow.deleteNote !== ""
                    anchors.top: parent.top
                    anchors.topMargin: 34
                    anchors.left: folderNameField.left
                    anchors.right: parent.right
                    text: folderRow.deleteNote
                    color: Theme.danger
                }
            }
        }
    }
}
