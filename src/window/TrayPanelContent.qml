import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brisolt.Design
import Brisolt.Window

// The tray panel: header with the library's size, the four newest
// screenshots, the capture commands, "Open Brisolt" and "Quit Brisolt".
Rectangle {
    id: content
    required property TrayPanelModel model

    implicitWidth: 280
    implicitHeight: column.implicitHeight
    color: Theme.surface

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.border
    }

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: 0

        RowLayout {
            objectName: "trayPanelHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            spacing: 8
            Column {
                Text {
                    text: "Brisolt"
                    textFormat: Text.PlainText
                    font: Theme.brand14
                    color: Theme.textPrimary
                }
                Text {
                    objectName: "trayPanelCount"
                    text: content.model.countText
                    textFormat: Text.PlainText
                    font: Theme.ui10
                    color: Theme.textTertiary
                }
            }
            Item { Layout.fillWidth: true }
            RoundedImage {
                objectName: "trayPanelLogo"
                Layout.preferredWidth: 22
                Layout.preferredHeight: 22
                source: Theme.image("BrandIcon")
                fill: RoundedImage.Fit
                radius: 6
            }
        }

        Divider { visible: content.model.count > 0 }
        Grid {
            objectName: "trayPanelRecentGrid"
            visible: content.model.count > 0
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            Layout.bottomMargin: 10
            columns: 2
            rowSpacing: 5
            columnSpacing: 5
            Repeater {
                model: 4
                MenuThumbnail {
                    required property int index
                    fileURL: index < content.model.recent.length ? content.model.recent[index] : ""
                    dragData: content.model.dragData(fileURL)
                    onClicked: content.model.openMainWindow()
                }
            }
        }

        Divider {}
        Repeater {
            model: content.model.captureRows
            TrayPanelRow {
                required property var modelData
                Layout.fillWidth: true
                symbol: modelData.symbol
                title: modelData.title
                hint: modelData.hint
                onClicked: content.model.capture(modelData.mode)
            }
        }
        Divider {}
        TrayPanelRow {
            objectName: "openBrisoltRow"
            Layout.fillWidth: true
            symbol: "macwindow"
            title: "Open Brisolt"
            onClicked: content.model.openMainWindow()
        }
        Divider {}
        TrayPanelRow {
            objectName: "quitBrisoltRow"
            Layout.fillWidth: true
            symbol: "power"
            title: "Quit Brisolt"
            hint: content.model.quitHint
            titleWeight: Font.Normal
            onClicked: content.model.quit()
        }
    }
}
