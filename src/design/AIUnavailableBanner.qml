import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brisolt.Design

// One-line notice at the top of the library: filing by the language model is
// not working for now, credits are safe, filing by hand still works. The
// presenter decides when it shows and what closing it means.
Rectangle {
    id: root
    signal dismiss()

    implicitHeight: row.implicitHeight + 20
    color: Theme.surface

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 10

        SymbolIcon {
            name: "wifi.exclamationmark"
            size: 12
            color: Theme.textSecondary
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 1
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: true
            Text {
                text: qsTr("AI organisation temporarily unavailable")
                textFormat: Text.PlainText
                font.pixelSize: Theme.ui12.pixelSize
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                text: qsTr("Your credits are safe. Manual routing keeps working.")
                textFormat: Text.PlainText
                font: Theme.ui12b
                color: Theme.textSecondary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        BannerCloseButton {
            objectName: "aiUnavailableDismiss"
            tooltip: qsTr("Dismiss")
            Layout.alignment: Qt.AlignVCenter
            onClicked: root.dismiss()
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 0.5
        color: Theme.border
    }
}
