import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Shell

// The library window when the library file cannot be used: that it can't be
// opened and why, where it is, and nothing to do but show it or quit.
Item {
    id: root
    objectName: "libraryUnavailableView"
    required property LibraryUnavailableModel model
    required property AppController controller
    readonly property string windowTitle: "Brisolt"

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 520)
        spacing: 12

        SymbolIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "exclamationmark.triangle.fill"
            size: 34
            color: Theme.brand
        }
        Text {
            objectName: "libraryUnavailableTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Brisolt can't open its library")
            wrapMode: Text.Wrap
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        Text {
            objectName: "libraryUnavailableReason"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.model.reason
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.textPrimary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            objectName: "libraryUnavailableChanges"
            text: root.model.changes + " " + qsTr("Screenshots taken meanwhile stay where they are saved and are added once the library opens.")
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.textSecondary
        }
        Text {
            objectName: "libraryUnavailablePath"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: root.model.filePath
            textFormat: Text.PlainText
            elide: Text.ElideMiddle
            maximumLineCount: 1
            font: Theme.mono11
            color: Theme.textTertiary
        }
        Item {
            width: 1
            height: 4
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            BorderedButton {
                objectName: "revealLibraryButton"
                large: true
                text: qsTr("Reveal in file manager")
                onClicked: root.model.reveal()
            }
            BorderedButton {
                objectName: "quitButton"
                large: true
                prominent: true
                text: qsTr("Quit Brisolt")
                onClicked: root.controller.quit()
            }
        }
    }
}
