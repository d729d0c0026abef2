import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brisolt.App
import Brisolt.Shell

// Stand-in for the library window's content until the sidebar and grid are built.
Item {
    objectName: "contentView"
    required property AppController controller

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 12
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: "All Screenshots"
            font.pixelSize: 24
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: "Settings"
            onClicked: controller.openSettings()
        }
    }
}
