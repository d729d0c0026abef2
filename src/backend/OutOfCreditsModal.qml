import QtQuick
import QtQuick.Layouts
import Brisolt.Design

// The sheet shown when the backend refused a route for want of credits. Both
// buttons only report to the presenter; the sheet never closes itself.
Rectangle {
    id: root
    signal requestTopUp()
    signal dismiss()

    width: 440
    implicitWidth: 440
    implicitHeight: column.implicitHeight
    height: implicitHeight
    color: Theme.surface
    radius: 12
    focus: true

    Keys.onReturnPressed: root.requestTopUp()
    Keys.onEnterPressed: root.requestTopUp()
    Keys.onEscapePressed: root.dismiss()

    component StillWorksRow: RowLayout {
        id: stillRow
        property string icon
        property string text
        spacing: 12
        Layout.fillWidth: true
        Item {
            implicitWidth: 18
            implicitHeight: 18
            SymbolIcon {
                anchors.centerIn: parent
                name: stillRow.icon
                size: 14
                color: Theme.textSecondary
            }
        }
        Text {
            text: stillRow.text
            textFormat: Text.PlainText
            font: Theme.ui12
            color: Theme.textSecondary
            wrapMode: Text.WordWrap
            Layout.fillWidth: true
        }
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.border
    }

    ColumnLayout {
        id: column
        width: parent.width
        spacing: 0

        ColumnLayout {
            spacing: 10
            Layout.fillWidth: true
            Layout.bottomMargin: 20
            SymbolIcon {
                name: "bolt.slash.fill"
                size: 32
                color: Theme.warning
                Layout.topMargin: 24
                Layout.alignment: Qt.AlignHCenter
            }
            Text {
                text: qsTr("You're out of credits")
                textFormat: Text.PlainText
                font: Theme.brand28
                color: Theme.textPrimary
                Layout.alignment: Qt.AlignHCenter
            }
            Text {
                text: qsTr("Routing to a capsule uses AI, which needs credits.")
                textFormat: Text.PlainText
                font: Theme.ui13
                color: Theme.textSecondary
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
            }
        }

        Divider {}

        ColumnLayout {
            spacing: 12
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 18
            Layout.bottomMargin: 18
            StillWorksRow { icon: "folder"; text: qsTr("Drag screenshots into folders — free, on-device") }
            StillWorksRow { icon: "tray"; text: qsTr("Send to Needs Screening to sort later") }
            StillWorksRow { icon: "magnifyingglass"; text: qsTr("Search, browse, and drag shots out — all free") }
        }

        Divider {}

        RowLayout {
            spacing: 12
            Layout.fillWidth: true
            Layout.leftMargin: 24
            Layout.rightMargin: 24
            Layout.topMargin: 16
            Layout.bottomMargin: 16
            BorderedButton {
                objectName: "continueWithoutAI"
                text: qsTr("Continue without AI")
                large: true
                onClicked: root.dismiss()
            }
            Item { Layout.fillWidth: true }
            BorderedButton {
                objectName: "outOfCreditsTopUp"
                text: qsTr("Top up £10")
                prominent: true
                large: true
                labelFont.pixelSize: Theme.ui13.pixelSize
                labelFont.weight: Font.DemiBold
                onClicked: root.requestTopUp()
            }
        }
    }
}
