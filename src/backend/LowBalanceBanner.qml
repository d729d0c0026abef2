import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brisolt.Design
import Brisolt.Backend

// The strip above the grid that warns that few credits are left. It shows
// and reports its two clicks; whether it shows is the presenter's call.
Rectangle {
    id: root
    property int credits: 0
    signal requestTopUp()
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
            name: "exclamationmark.triangle.fill"
            size: 12
            color: Theme.warning
            Layout.alignment: Qt.AlignVCenter
        }
        ColumnLayout {
            spacing: 1
            Layout.alignment: Qt.AlignVCenter
            Layout.fillWidth: true
            Text {
                objectName: "creditsLine"
                text: CreditsBanners.creditsText(root.credits)
                textFormat: Text.PlainText
                font.pixelSize: Theme.ui12.pixelSize
                font.weight: Font.DemiBold
                color: Theme.textPrimary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            Text {
                text: qsTr("Top up to keep routing to capsules.")
                textFormat: Text.PlainText
                font: Theme.ui12b
                color: Theme.textSecondary
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
        }
        BorderedButton {
            prominent: true
            objectName: "lowBalanceTopUp"
            text: qsTr("Top up")
            small: true
            Layout.alignment: Qt.AlignVCenter
            onClicked: root.requestTopUp()
        }
        BannerCloseButton {
            objectName: "lowBalanceDismiss"
            tooltip: qsTr("Dismiss until next launch")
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
