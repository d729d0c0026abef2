import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Hud

// One card of the capture stack: the screenshot with its header buttons, the
// capsule rows with "Skip", and the footer. Only the front card (depth 0)
// takes the pointer.
Item {
    id: card
    property var viewModel
    property var controller
    property var shot
    property url fileURL
    property int depth: 0
    readonly property bool isFront: depth === 0

    width: 312
    height: 460
    x: viewModel.stackOffsetXPerDepth * depth
    transform: Rotation { origin.x: 0; origin.y: 0; angle: card.viewModel.stackRotationPerDepth * card.depth }
    enabled: isFront

    HoverHandler {
        enabled: card.isFront
        onHoveredChanged: if (card.isFront) card.viewModel.isHoveringCard = hovered
    }

    // The panel has no window shadow of its own: each card casts one into the
    // panel's transparent margin, which is sized for this shadow
    // (QuickCapturePanel::cardShadowBlur and cardShadowOffsetY).
    SoftShadow {
        objectName: "cardShadow"
        anchors.fill: parent
        radius: 14
        blur: 12
        offsetY: 4
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.4 : 0.18)
    }

    Rectangle {
        id: frame
        // The capture panel's window takes clicks only over what shows.
        readonly property bool shapesWindow: true
        anchors.fill: parent
        radius: 14
        color: Theme.surface
        clip: true

        Column {
            id: upper
            x: 12; y: 12
            width: parent.width - 24
            height: parent.height - 24 - footer.height
            spacing: 12

            // Header: the screenshot, its grip, the queue badge and the buttons.
            Item {
                id: header
                width: parent.width
                height: 162

                ElevationShadow { anchors.fill: parent; level: Elevation.Level3; radius: 10 }
                SoftShadow { anchors.fill: parent; radius: 10; blur: 4; offsetX: 4; offsetY: 4; color: Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.07) }
                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: Theme.surfaceElevated
                }
                CachedThumbnail {
                    id: headerPicture
                    anchors.fill: parent
                    radius: 10
                    url: card.fileURL
                    symbolColor: Theme.textTertiary
                }
                PictureNote {
                    anchors.centerIn: parent
                    width: parent.width - 24
                    text: headerPicture.note
                }
                Rectangle {
                    anchors.fill: parent
                    radius: 10
                    color: "transparent"
                    border.width: 0.5
                    border.color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.4)
                }

                // The whole header is the drag source: the file goes out as a URI.
                Item {
                    id: dragSource
                    anchors.fill: parent
                    Drag.active: dragHandler.active
                    Drag.dragType: Drag.Automatic
                    Drag.supportedActions: Qt.CopyAction
                    Drag.mimeData: { "text/uri-list": String(card.fileURL) }
                    DragHandler { id: dragHandler; target: null; enabled: card.isFront }
                    HoverHandler { enabled: card.isFront; cursorShape: Qt.OpenHandCursor }
                }

                // Drag grip
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: -6 - height / 2 + 6
                    width: grip.width + 8
                    height: grip.height + 6
                    radius: 2
                    color: Qt.rgba(1, 1, 1, 0.92)
                    Row {
                        id: grip
                        anchors.centerIn: parent
                        spacing: 1.5
                        Repeater {
                            model: 4
                            Column {
                                spacing: 1.5
                                Repeater { model: 2; Rectangle { width: 1.8; height: 1.8; radius: 0.9; color: Qt.rgba(0, 0, 0, 0.45) } }
                            }
                        }
                    }
                }

                // Queue badge
                Rectangle {
                    x: 8; y: 8
                    opacity: card.isFront && card.viewModel.hasQueue ? 1 : 0
                    width: badgeRow.width + 16
                    height: badgeRow.height + 8
                    radius: height / 2
                    color: Qt.rgba(Theme.surface.r, Theme.surface.g, Theme.surface.b, 0.72)
                    border.width: 0.5
                    border.color: Theme.strokeStandard
                    Row {
                        id: badgeRow
                        anchors.centerIn: parent
                        spacing: 4
                        SymbolIcon { name: "square.stack.3d.up.fill"; size: 9; width: 9; height: 9; color: Theme.textPrimary; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            text: card.viewModel.queueBadgeText
                            textFormat: Text.PlainText
                            font.pixelSize: 10
                            font.weight: Font.DemiBold
                            color: Theme.textPrimary
                        }
                    }
                    HoverHandler { id: badgeHover }
                    ToolTip.visible: badgeHover.hovered && parent.opacity > 0
                    ToolTip.text: card.viewModel.queueBadgeTooltip
                }

                // Header buttons: "More actions" and close. Only the front
                // card's act, so only it shows them: a card fanned out behind
                // would otherwise show its own beside the front card.
                Row {
                    visible: card.isFront
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 8
                    spacing: 8
                    CircleButton {
                        id: moreButton
                        objectName: card.isFront ? "moreButton" : ""
                        symbol: "ellipsis"
                        symbolSize: 10
                        help: "More actions"
                        ToolTip.visible: hovered && !moreMenu.visible
                        // Below the button, their right edges lined up: the
                        // button sits at the card's right, and so does the card
                        // on the screen, so the menu opens leftwards, over the card.
                        onClicked: moreMenu.popup(moreButton, moreButton.width - moreMenu.width, moreButton.height + 4)
                    }
                    CircleButton {
                        symbol: "xmark"
                        symbolSize: 9
                        help: "Dismiss"
                        onClicked: card.viewModel.dismissTapped()
                    }
                }
            }

            // Route list, or once the screenshot is filed without analysis, why.
            Flickable {
                id: routeArea
                readonly property bool showsNote: card.isFront && card.viewModel.hasAnalysisNote
                width: parent.width
                height: parent.height - header.height - parent.spacing
                contentHeight: showsNote ? analysisNote.height : routeList.height
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                Column {
                    id: analysisNote
                    objectName: card.isFront ? "analysisNote" : ""
                    visible: routeArea.showsNote
                    width: parent.width
                    spacing: 8
                    Row {
                        x: 4
                        width: parent.width - 8
                        spacing: 6
                        SymbolIcon {
                            id: noteIcon
                            name: "exclamationmark.triangle.fill"
                            size: 12; width: 12; height: 12
                            color: Theme.warning
                            anchors.top: parent.top
                            anchors.topMargin: 1
                        }
                        Column {
                            width: parent.width - noteIcon.width - parent.spacing
                            spacing: 2
                            Text {
                                width: parent.width
                                text: card.viewModel.analysisNoteTitle
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: Theme.textPrimary
                            }
                            Text {
                                width: parent.width
                                text: card.viewModel.analysisNoteReason
                                textFormat: Text.PlainText
                                wrapMode: Text.Wrap
                                font.pixelSize: 11
                                color: Theme.textSecondary
                            }
                        }
                    }
                    Item { width: 1; height: 4 }
                    ChipRow {
                        objectName: card.isFront ? "reclassifyRow" : ""
                        width: parent.width
                        symbol: "arrow.clockwise"
                        label: "Re-classify"
                        iconTint: Theme.chipText
                        onClicked: card.viewModel.reclassifyTapped()
                    }
                    ChipRow {
                        objectName: card.isFront ? "noteDoneRow" : ""
                        width: parent.width
                        symbol: "checkmark"
                        label: "Done"
                        iconTint: Theme.textSecondary
                        trailingText: card.viewModel.skipTrailingText
                        onClicked: card.viewModel.noteDoneTapped()
                    }
                }
                Column {
                    id: routeList
                    visible: !routeArea.showsNote
                    width: parent.width
                    spacing: 8
                    // The last route's capsule went away before it could file the screenshot.
                    Row {
                        objectName: card.isFront ? "routeDroppedNote" : ""
                        visible: card.isFront && card.viewModel.routeDroppedText.length > 0
                        x: 4
                        width: parent.width - 8
                        spacing: 6
                        SymbolIcon {
                            id: droppedIcon
                            name: "exclamationmark.triangle.fill"
                            size: 12; width: 12; height: 12
                            color: Theme.warning
                            anchors.top: parent.top
                            anchors.topMargin: 1
                        }
                        Text {
                            width: parent.width - droppedIcon.width - parent.spacing
                            text: card.viewModel.routeDroppedText
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 11
                            color: Theme.textPrimary
                        }
                    }
                    Item {
                        width: parent.width
                        height: headingText.implicitHeight
                        Text {
                            id: headingText
                            x: 4
                            text: "Route to capsule"
                            textFormat: Text.PlainText
                            font.pixelSize: 9
                            font.weight: Font.DemiBold
                            font.capitalization: Font.AllUppercase
                            font.letterSpacing: 0.4
                            color: Theme.textSecondary
                        }
                        RollingText {
                            anchors.right: parent.right
                            anchors.rightMargin: 4
                            visible: card.viewModel.creditsText.length > 0
                            text: card.viewModel.creditsText
                            pixelSize: 9
                            weight: Font.Medium
                            color: Theme.colors[card.viewModel.creditsColorName] || Theme.textSecondary
                        }
                    }
                    Column {
                        width: parent.width
                        spacing: 12
                        Column {
                            visible: card.viewModel.capsuleRows.length === 0
                            x: 4
                            spacing: 4
                            Text { text: "No capsules yet"; textFormat: Text.PlainText; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.textPrimary }
                            Text { text: "Create one in Settings → Capsules."; textFormat: Text.PlainText; font.pixelSize: 10; color: Theme.textSecondary }
                        }
                        Repeater {
                            model: card.viewModel.capsuleRows
                            delegate: ChipRow {
                                required property var modelData
                                width: routeList.width
                                symbol: modelData.icon
                                label: modelData.name
                                iconTint: Theme.chipText
                                trailingText: card.viewModel.rowTrailingText
                                isRouting: card.viewModel.routingCapsuleID === modelData.id
                                isAnyRouting: card.viewModel.isRouting
                                onClicked: card.viewModel.routeTapped(modelData.id)
                            }
                        }
                        ChipRow {
                            width: routeList.width
                            symbol: "circle.slash"
                            label: "Skip"
                            iconTint: Theme.textSecondary
                            trailingText: card.isFront ? card.viewModel.skipTrailingText : card.viewModel.skipTrailingTextBehind
                            isRouting: false
                            isAnyRouting: card.viewModel.isRouting
                            onClicked: card.viewModel.skipTapped()
                        }
                    }
                }
            }
        }

        // A failed save of a copy says so until the next try or a click on it.
        Rectangle {
            visible: card.isFront && card.viewModel.saveCopyError.length > 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: footer.top
            anchors.margins: 8
            height: errorText.implicitHeight + 12
            radius: 6
            color: Theme.surfaceElevated
            border.width: 1
            border.color: Theme.danger
            Text {
                id: errorText
                anchors.fill: parent
                anchors.margins: 6
                text: card.viewModel.saveCopyError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Theme.danger
            }
            TapHandler { onTapped: card.viewModel.clearSaveCopyError() }
        }

        // Footer
        Item {
            id: footer
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: footerRow.height + 16
            EdgeRoundedRect {
                anchors.fill: parent
                radius: 14
                roundTop: false
                color: Qt.rgba(Theme.appBackground.r, Theme.appBackground.g, Theme.appBackground.b, 0.4)
            }
            Rectangle { anchors.top: parent.top; width: parent.width; height: 0.5; color: Theme.strokeSubtle }
            Row {
                id: footerRow
                x: 8; y: 8
                width: parent.width - 16
                spacing: 8
                readonly property real buttonWidth: (width - 2 * spacing) / 3
                FooterAction {
                    width: footerRow.buttonWidth
                    systemImage: "doc.on.clipboard"
                    help: "Copy image"
                    onClicked: card.viewModel.copyImage(card.fileURL)
                }
                FooterFolderMenu {
                    objectName: card.isFront ? "folderButton" : ""
                    width: footerRow.buttonWidth
                    folders: card.viewModel.folderRows
                    usable: card.viewModel.folderButtonEnabled
                    tooltip: card.viewModel.folderButtonTooltip
                    viewModel: card.viewModel
                    onPicked: folderId => card.viewModel.folderPicked(folderId)
                }
                FooterAction {
                    width: footerRow.buttonWidth
                    systemImage: "trash"
                    help: "Delete screenshot"
                    onClicked: card.viewModel.deleteTapped()
                }
            }
        }

        // The primary-colour tint of the cards behind.
        Rectangle {
            objectName: "stackTint"
            anchors.fill: parent
            radius: 14
            color: Theme.textPrimary
            opacity: card.viewModel.stackTintPerDepth * card.depth
            visible: card.depth > 0
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 14
        color: "transparent"
        border.width: 1
        border.color: Theme.border
    }

    Connections {
        target: card.viewModel
        function onClosePopups() { moreMenu.close() }
    }
    Menu {
        id: moreMenu
        objectName: card.isFront ? "moreMenu" : ""
        onOpenedChanged: card.viewModel.menuOpen = opened
        MenuItem { text: "Save a copy…"; onTriggered: card.viewModel.saveCopyTapped(card.fileURL) }
        MenuItem { text: "Copy file path"; onTriggered: card.viewModel.copyFilePath(card.fileURL) }
        MenuSeparator {}
        MenuItem { text: "Reveal in file manager"; onTriggered: card.viewModel.revealInFileManager(card.fileURL) }
        MenuItem { text: "Open in default editor"; onTriggered: card.viewModel.openInDefaultEditor(card.fileURL) }
    }
}
