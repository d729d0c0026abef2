import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Brisolt.Design
import Brisolt.Shell

// Shown alone while an older library is brought up to date, before any
// other window. Closing it quits; the update resumes at the next start.
Window {
    id: window
    objectName: "libraryUpgradeWindow"
    required property LibraryUpgradeModel model

    title: "Brisolt"
    width: 420
    height: 150
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height
    flags: Qt.Dialog
    visible: true
    color: Theme.appBackground
    onClosing: window.model.quit()

    Column {
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 10

        Text {
            objectName: "libraryUpgradeTitle"
            width: parent.width
            text: qsTr("Updating your library…")
            font.pixelSize: 15
            font.weight: Font.DemiBold
            color: Theme.textPrimary
        }
        ProgressBar {
            width: parent.width
            indeterminate: true
        }
        Text {
            objectName: "libraryUpgradeProgress"
            width: parent.width
            text: window.model.progressText
            textFormat: Text.PlainText
            font.pixelSize: 12
            color: Theme.textSecondary
        }
        Text {
            width: parent.width
            text: qsTr("Brisolt opens once it's done. Quitting is safe: the update carries on next time.")
            wrapMode: Text.Wrap
            font.pixelSize: 11
            color: Theme.textTertiary
        }
    }
}
