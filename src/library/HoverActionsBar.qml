import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Library

// Move and delete for one screenshot, along the top of its tile.
Item {
    id: bar
    required property LibraryViewModel grid
    required property string shotID
    signal deleteRequested()
    readonly property alias menuOpen: moveMenu.visible
    implicitHeight: 44

    Rectangle {
        anchors.fill: parent
        // The tile's corner radius; the faded edge makes the far corners invisible.
        radius: 10
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.45) }
            GradientStop { position: 1; color: "transparent" }
        }
    }
    Row {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 8
        spacing: 6
        CircleButton {
            id: moveButton
            objectName: "tileMoveButton"
            symbol: "arrow.right.circle"
            help: qsTr("Move to capsule or folder")
            menuOpen: moveMenu.visible
            Accessible.name: qsTr("Move")
            onClicked: {
                moveMenu.fill(bar.grid.tileMenu(bar.shotID))
                // Below the button at the tile's right, their right edges lined up.
                moveMenu.popup(moveButton, moveButton.width - moveMenu.width, moveButton.height + 4)
            }
        }
        CircleButton {
            objectName: "tileDeleteButton"
            symbol: "trash"
            help: qsTr("Delete screenshot")
            Accessible.name: qsTr("Delete")
            onClicked: bar.deleteRequested()
        }
    }

    MoveMenu {
        id: moveMenu
        objectName: "tileMoveMenu"
        onChosen: (kind, targetID) => {
            if (kind === "folder")
                bar.grid.moveToFolder(bar.shotID, targetID)
            else if (kind === "capsule")
                bar.grid.moveToCapsule(bar.shotID, targetID)
            else
                bar.grid.moveToCapsule(bar.shotID, "")
        }
    }
}
