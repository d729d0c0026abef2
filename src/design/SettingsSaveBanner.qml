import QtQuick
import QtQuick.Layouts
import Brisolt.Design

// Persistent notice at the top of a window: the settings file could not be
// written. Changes stay in effect for this run and are written again with the
// next change; the notice goes once a write succeeds.
Rectangle {
    id: root
    // Why the last write failed, as the system put it.
    property string reason
    property string filePath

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
            name: "exclamationmark.triangle.fill"
            size: 14
            color: Theme.brand
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 2
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: true
            Text {
                objectName: "settingsSaveBannerText"
                text: qsTr("Settings can't be saved: %1").arg(root.reason)
                textFormat: Text.PlainText
                font.pixelSize: Theme.ui12.pixelSize
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                text: root.filePath
                textFormat: Text.PlainText
                font: Theme.mono11
                color: Theme.textTertiary
                elide: Text.ElideMiddle
                maximumLineCount: 1
                Layout.fillWidth: true
            }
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
