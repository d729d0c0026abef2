pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Brisolt.Design

// The breakdown sheet: every recorded call, newest first. "Done" or Escape closes it.
Popup {
    id: sheet
    property var logs
    signal dismiss()

    objectName: "aiUsageDetail"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.max(480, parent ? Math.min(parent.width - 40, 560) : 480)
    height: Math.max(600, parent ? Math.min(parent.height - 40, 720) : 600)
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape
    onClosed: sheet.dismiss()

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }
    background: DialogSurface {}

    contentItem: ColumnLayout {
        spacing: 0
        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            Text {
                text: "AI usage breakdown"
                textFormat: Text.PlainText
                font.family: Theme.brand16.family
                font.pixelSize: 16
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Item { Layout.fillWidth: true }
            BorderedButton {
                objectName: "doneButton"
                text: "Done"
                onClicked: sheet.close()
            }
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Theme.strokeSubtle
        }
        ListView {
            objectName: "breakdownList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: sheet.logs
            ScrollBar.vertical: ScrollBar {}
            delegate: Column {
                id: usageRow
                required property string kindTitle
                required property string timestampText
                required property string modelName
                required property var inputTokens
                required property var outputTokens
                required property string costText
                x: 16
                width: ListView.view.width - 32
                topPadding: 8
                bottomPadding: 8
                spacing: 4
                Item {
                    width: parent.width
                    height: kind.implicitHeight
                    Text {
                        id: kind
                        text: usageRow.kindTitle
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    Text {
                        anchors.right: parent.right
                        text: usageRow.timestampText
                        textFormat: Text.PlainText
                        font: Theme.ui11
                        color: Theme.textSecondary
                    }
                }
                Text {
                    text: usageRow.modelName
                    textFormat: Text.PlainText
                    font: Theme.mono11
                    color: Theme.textSecondary
                }
                Item {
                    width: parent.width
                    height: tokens.implicitHeight
                    Row {
                        id: tokens
                        spacing: 16
                        Text { text: "in: " + usageRow.inputTokens; textFormat: Text.PlainText; font: Theme.ui11; color: Theme.textPrimary }
                        Text { text: "out: " + usageRow.outputTokens; textFormat: Text.PlainText; font: Theme.ui11; color: Theme.textPrimary }
                    }
                    Text {
                        anchors.right: parent.right
                        text: usageRow.costText
                        textFormat: Text.PlainText
                        font: Theme.mono11
                        color: Theme.textSecondary
                    }
                }
                Rectangle {
                    width: parent.width
                    height: 1
                    color: Theme.strokeSubtle
                }
            }
        }
    }
}
