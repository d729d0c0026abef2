import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brisolt.Shell

// Stand-in for the tray panel's content until it is built.
Item {
    id: content
    required property AppController controller
    signal dismiss()

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        Label { text: "Brisolt"; font.pixelSize: 16; font.bold: true }
        Item { Layout.fillHeight: true }
        Button {
            Layout.fillWidth: true
            text: "Open Brisolt"
            onClicked: { content.controller.openLibrary(); content.dismiss() }
        }
        Button {
            Layout.fillWidth: true
            text: "Settings…"
            onClicked: { content.controller.openSettings(); content.dismiss() }
        }
        Button {
            Layout.fillWidth: true
            text: "Quit Brisolt"
            onClicked: content.controller.quit()
        }
    }
}
