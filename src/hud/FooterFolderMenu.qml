pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Hud

// The footer's folder button and the popover above it that lists the folders.
FooterAction {
    id: button
    property var folders: []
    property string tooltip
    property var viewModel
    signal picked(string folderId)

    systemImage: "folder"
    help: tooltip
    // Its tip would lie over the open popover.
    ToolTip.visible: hovered && help.length > 0 && !picker.visible
    onClicked: if (usable) picker.open()

    Connections {
        target: button.viewModel
        ignoreUnknownSignals: true
        function onClosePopups() { picker.close() }
    }
    Popup {
        id: picker
        objectName: button.viewModel && button.usable ? "folderPicker" : ""
        // The card is a small window of its own and nothing of a popup shows
        // outside it, so the popover keeps to the card: at most this wide
        // (longer names are elided) and this tall (more folders scroll).
        readonly property real widest: 232
        readonly property real tallest: 340
        readonly property real rowHeight: 26
        // The widest name as the rows draw it; the rows' texts measure
        // themselves, so nothing here waits on the popover's own layout.
        readonly property real namesWidth: {
            let w = 0
            for (let i = 0; i < rows.count; ++i) {
                const row = rows.itemAt(i)
                if (row)
                    w = Math.max(w, row.nameWidth)
            }
            return w
        }
        // Both sizes come from the folders alone, and the place from the
        // button and those sizes: Qt re-places a popup that does not fit its
        // window, and a place that followed the popup's own placed size
        // would be placed again at every frame.
        width: Math.round(Math.min(widest, Math.max(180, namesWidth + 8 + 12 + 8 + 16 + 8 + 2 * padding)))
        height: Math.round(Math.min(tallest, Math.max(1, rows.count) * rowHeight + 2 * padding))
        // Centred above the button; a click outside closes it.
        x: Math.round((button.width - width) / 2)
        y: -height - 6
        margins: 4
        // Raised like the card's menus, its rows lit under the pointer as theirs are.
        padding: 5
        closePolicy: Popup.CloseOnPressOutside | Popup.CloseOnEscape
        onOpenedChanged: if (button.viewModel) button.viewModel.popoverOpen = opened
        background: MenuSurface {}
        contentItem: Flickable {
            clip: true
            contentWidth: width
            contentHeight: list.height
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {}
            Column {
                id: list
                width: picker.availableWidth
                Text {
                    visible: button.folders.length === 0
                    height: picker.rowHeight
                    leftPadding: 8
                    verticalAlignment: Text.AlignVCenter
                    text: "No folders yet"
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    color: Theme.textTertiary
                }
                Repeater {
                    id: rows
                    model: button.folders
                    delegate: AbstractButton {
                        id: row
                        required property var modelData
                        readonly property real nameWidth: name.implicitWidth
                        objectName: "folderRow"
                        width: picker.availableWidth
                        height: picker.rowHeight
                        hoverEnabled: true
                        leftPadding: 8; rightPadding: 8
                        background: Rectangle {
                            radius: 5
                            color: row.down ? Theme.glass3 : row.hovered ? Theme.glass2 : "transparent"
                        }
                        contentItem: Item {
                            SymbolIcon {
                                id: icon
                                name: "folder"
                                size: 12; width: 12; height: 12
                                color: Theme.textSecondary
                                anchors.verticalCenter: parent.verticalCenter
                            }
                            Text {
                                id: name
                                anchors.left: icon.right
                                anchors.leftMargin: 8
                                anchors.right: parent.right
                                anchors.rightMargin: 16
                                anchors.verticalCenter: parent.verticalCenter
                                text: row.modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                                maximumLineCount: 1
                                font.pixelSize: 12
                                font.weight: Font.Medium
                                color: Theme.textPrimary
                            }
                        }
                        onClicked: {
                            button.picked(row.modelData.id)
                            picker.close()
                        }
                    }
                }
            }
        }
    }
}
