import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Window

// Chooses the folder Brisolt watches and restarts watching on it.
ToolButton {
    id: button
    objectName: "folderPickerButton"
    required property ContentViewModel content

    Accessible.name: qsTr("Watched Folder")
    hoverEnabled: true
    ToolTip.visible: hovered
    ToolTip.text: qsTr("Choose the folder Brisolt watches for new screenshots")
    ToolTip.delay: 600
    implicitWidth: 32
    implicitHeight: 28
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            name: "folder"
            size: 14
            color: Theme.textSecondary
        }
    }
    onClicked: dialog.open()

    FolderChooserDialog {
        id: dialog
        title: qsTr("Pick a folder for Brisolt to watch")
        acceptLabel: qsTr("Watch")
        onAccepted: button.content.pickFolder(selectedFolder)
    }
}
