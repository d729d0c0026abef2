import QtQuick
import QtQuick.Controls
import Brisolt.Backend
import Brisolt.Design
import Brisolt.Library

// The screenshot grid of the library window: banners, then the brand header,
// the masonry of tiles and the load-more footer, or an empty state.
Item {
    id: root
    objectName: "libraryView"
    property string searchText: ""
    property int searchScope: 0
    property var selection
    readonly property LibraryViewModel viewModel: vm

    LibraryViewModel {
        id: vm
        search.text: root.searchText
        search.scope: root.searchScope
        selection: root.selection
    }

    Column {
        id: banners
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right

        TopEdgeReveal {
            width: parent.width
            shown: vm.banners.settingsSaveError !== ""
            SettingsSaveBanner {
                objectName: "settingsSaveBanner"
                width: parent.width
                reason: vm.banners.settingsSaveError
                filePath: vm.banners.settingsFilePath
            }
        }

        // The watched folder is gone from disk.
        Rectangle {
            objectName: "watchedFolderBanner"
            visible: vm.banners.isWatchedFolderUnavailable
            width: parent.width
            height: visible ? bannerRow.implicitHeight + 20 : 0
            color: Theme.surface
            Row {
                id: bannerRow
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 10
                SymbolIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "exclamationmark.triangle.fill"
                    size: 14
                    color: Theme.brand
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 24 - chooseButton.width - 20
                    spacing: 2
                    Text {
                        text: qsTr("Watched folder unavailable")
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.textPrimary
                    }
                    Text {
                        width: parent.width
                        text: vm.banners.watchedFolderPath
                        textFormat: Text.PlainText
                        font: Theme.mono11
                        color: Theme.textTertiary
                        elide: Text.ElideMiddle
                        maximumLineCount: 1
                    }
                }
                Button {
                    id: chooseButton
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Choose folder…")
                    highlighted: true
                    font.pixelSize: 11
                    onClicked: folderDialog.open()
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 0.5
                color: Theme.border
            }
        }

        // New files cannot be stored until space is freed; stays until then.
        Rectangle {
            objectName: "notRecordingBanner"
            visible: vm.banners.isNotRecording
            width: parent.width
            height: visible ? notRecordingText.implicitHeight + 20 : 0
            color: Theme.surface
            SymbolIcon {
                id: notRecordingIcon
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                name: "exclamationmark.triangle.fill"
                size: 14
                color: Theme.brand
            }
            Column {
                id: notRecordingText
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: notRecordingIcon.right
                anchors.right: parent.right
                anchors.leftMargin: 10
                anchors.rightMargin: 16
                spacing: 2
                Text {
                    text: qsTr("New screenshots aren't being recorded")
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Theme.textPrimary
                }
                Text {
                    objectName: "notRecordingReason"
                    width: parent.width
                    text: qsTr("The disk that holds the library is full. Free some space and Brisolt adds the screenshots taken meanwhile.")
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.textSecondary
                }
                Text {
                    width: parent.width
                    text: vm.banners.libraryFolderPath
                    textFormat: Text.PlainText
                    font: Theme.mono11
                    color: Theme.textTertiary
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 0.5
                color: Theme.border
            }
        }

        TopEdgeReveal {
            width: parent.width
            shown: CreditsBanners.showAIUnavailableBanner
            AIUnavailableBanner {
                width: parent.width
                onDismiss: CreditsBanners.dismissAIUnavailableBanner()
            }
        }

        TopEdgeReveal {
            width: parent.width
            shown: CreditsBanners.showLowBalanceBanner
            LowBalanceBanner {
                width: parent.width
                credits: CreditsBanners.lowBalanceCredits
                onRequestTopUp: CreditsBanners.requestTopUpFromLowBalanceBanner()
                onDismiss: CreditsBanners.dismissLowBalanceBanner()
            }
        }

        TopEdgeReveal {
            width: parent.width
            shown: vm.picking.isSelectionMode
            SelectionBar {
                width: parent.width
                grid: vm
            }
        }
    }

    FolderChooserDialog {
        id: folderDialog
        title: qsTr("Pick a folder for Brisolt to watch")
        acceptLabel: qsTr("Watch")
        onAccepted: vm.banners.pickWatchedFolder(selectedFolder)
    }

    Item {
        id: main
        anchors.top: banners.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom


        BrandHero {
            objectName: "emptyState"
            visible: vm.mainContent === LibraryViewModel.EmptyStore || vm.mainContent === LibraryViewModel.EmptySelection
            anchors.centerIn: parent
            width: parent.width
            context: DesignMetrics.Empty
            subtitle: vm.mainContent === LibraryViewModel.EmptyStore
                      ? qsTr("Brisolt is ready. Take a screenshot to start.") : vm.emptyMessage
        }

        Column {
            objectName: "noResults"
            visible: vm.mainContent === LibraryViewModel.NoResults
            anchors.centerIn: parent
            width: Math.min(parent.width - 40, 420)
            spacing: 8
            SymbolIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: "magnifyingglass"
                size: 36
                color: Theme.textTertiary
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("No Results for “%1”").arg(vm.search.text)
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Theme.textPrimary
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Check the spelling or try a new search.")
                font: Theme.ui12
                color: Theme.textSecondary
            }
        }

        Flickable {
            id: scroller
            objectName: "gridScroller"
            visible: vm.mainContent === LibraryViewModel.Grid
            anchors.fill: parent
            contentWidth: width
            contentHeight: gridColumn.height
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
            // Another list of the sidebar is another page: it opens at its top.
            Connections { target: vm; function onSelectionChanged() { scroller.contentY = 0 } }
            // The grid makes tiles only for what is near this window onto it.
            Binding { target: vm; property: "viewportTop"; value: scroller.contentY - tileArea.y }
            Binding { target: vm; property: "viewportHeight"; value: scroller.height }

            Column {
                id: gridColumn
                width: scroller.width

                BrandHero {
                    width: parent.width
                    context: vm.heroContext
                    name: vm.heroName
                }

                Item {
                    id: tileArea
                    width: parent.width
                    height: vm.layoutHeight
                    Component.onCompleted: vm.layoutWidth = Qt.binding(() => tileArea.width)

                    Repeater {
                        model: vm.tiles
                        ThumbnailView {
                            required property real tileX
                            required property real tileY
                            required property real tileWidth
                            required property real tileHeight
                            x: tileX
                            y: tileY
                            width: tileWidth
                            height: tileHeight
                            grid: vm
                            selectionMode: vm.picking.isSelectionMode
                            onDeleteRequested: (shotID) => {
                                confirmDelete.bulk = false
                                confirmDelete.shotID = shotID
                                confirmDelete.open()
                            }
                        }
                    }
                }

                Item {
                    objectName: "loadMoreFooter"
                    visible: vm.loadMoreCount > 0
                    width: parent.width
                    height: visible ? footer.implicitHeight + 48 : 0
                    Column {
                        id: footer
                        anchors.centerIn: parent
                        spacing: 6
                        AbstractButton {
                            id: loadMore
                            objectName: "loadMoreButton"
                            anchors.horizontalCenter: parent.horizontalCenter
                            hoverEnabled: true
                            ToolTip.visible: hovered
                            ToolTip.text: vm.loadMoreHelp
                            ToolTip.delay: 600
                            onClicked: vm.loadMore()
                            leftPadding: 14
                            rightPadding: 14
                            topPadding: 8
                            bottomPadding: 8
                            background: Rectangle {
                                radius: height / 2
                                color: Theme.surface
                                border.color: Theme.border
                                border.width: 0.5
                            }
                            contentItem: Row {
                                spacing: 6
                                SymbolIcon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "arrow.down.circle.fill"
                                    size: 12
                                    color: Theme.textPrimary
                                }
                                Text {
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: vm.loadMoreTitle
                                    textFormat: Text.PlainText
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: Theme.textPrimary
                                }
                            }
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: vm.footerText
                            textFormat: Text.PlainText
                            font: Theme.ui10
                            color: Theme.textTertiary
                        }
                    }
                }
            }
        }

        // A click in the grid takes the keys from the search field, so Ctrl+A
        // and Delete act on the shots again. Above everything, it only watches
        // the press: a tap handler here would keep the click from the buttons
        // under it (the grid's density switch, "Load more", a tile's actions).
        Item {
            anchors.fill: parent
            z: 5
            PointHandler {
                onActiveChanged: if (active) main.forceActiveFocus()
            }
        }

        CircleButton {
            objectName: "densityToggle"
            visible: scroller.visible
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.topMargin: 12
            anchors.rightMargin: 12
            symbol: vm.densitySymbol
            symbolSize: 12
            symbolColor: Theme.textSecondary
            ringColor: Theme.border
            help: vm.densityHelp
            onClicked: vm.toggleDensity()
        }
    }

    // One tile's delete, or the selection's (bulk) while the grid asks for it.
    Dialog {
        id: confirmDelete
        objectName: "deleteDialog"
        property string shotID
        property bool bulk: false
        parent: Overlay.overlay
        anchors.centerIn: parent
        width: 380
        modal: true
        padding: 20
        topPadding: 4
        title: bulk ? vm.picking.bulkDeleteTitle : qsTr("Delete this screenshot?")
        onClosed: if (bulk) vm.picking.confirmingBulkDelete = false
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.35) }
        background: DialogSurface {}
        header: Text {
            text: confirmDelete.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font: Theme.brand16
            color: Theme.textPrimary
            leftPadding: 20
            rightPadding: 20
            topPadding: 20
            bottomPadding: 6
        }
        Text {
            text: confirmDelete.bulk ? qsTr("Files will be removed from your watched folder. This can't be undone.")
                                     : qsTr("The file will be removed from your watched folder. This can't be undone.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            width: confirmDelete.availableWidth
            font: Theme.ui13
            color: Theme.textSecondary
        }
        footer: Item {
            implicitHeight: buttons.implicitHeight + 20
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 20
                anchors.top: parent.top
                spacing: 8
                BorderedButton {
                    text: qsTr("Cancel")
                    onClicked: confirmDelete.close()
                }
                BorderedButton {
                    id: confirmButton
                    objectName: "deleteDialogConfirm"
                    text: confirmDelete.bulk ? vm.picking.bulkDeleteButtonTitle : qsTr("Delete")
                    // A selection none of whose shots is listed any more deletes nothing.
                    enabled: !confirmDelete.bulk || vm.picking.bulkDeleteEnabled
                    prominent: true
                    onClicked: {
                        const bulk = confirmDelete.bulk
                        confirmDelete.close()
                        if (bulk)
                            vm.picking.confirmBulkDelete()
                        else
                            vm.deleteConfirmed(confirmDelete.shotID)
                    }
                    background: Rectangle {
                        radius: 6
                        color: Theme.danger
                        Rectangle {
                            anchors.fill: parent
                            radius: parent.radius
                            color: "black"
                            opacity: confirmButton.down ? 0.14 : confirmButton.hovered ? 0.06 : 0
                        }
                    }
                    contentItem: Text {
                        text: confirmButton.text
                        textFormat: Text.PlainText
                        font: Theme.ui13
                        color: Theme.onDanger
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }
        }
    }

    Connections {
        target: vm.picking
        function onConfirmingBulkDeleteChanged() {
            if (!vm.picking.confirmingBulkDelete || confirmDelete.opened)
                return
            confirmDelete.bulk = true
            confirmDelete.open()
        }
    }

    // Keys of the selection. A focused text field keeps its own: it takes
    // Backspace, Delete and Ctrl+A before any shortcut sees them.
    Shortcut {
        sequences: [StandardKey.SelectAll]
        onActivated: vm.picking.selectAll()
    }
    Shortcut {
        sequence: "Escape"
        enabled: vm.picking.isSelectionMode
        onActivated: vm.picking.clearSelection()
    }
    Shortcut {
        sequences: ["Delete", "Backspace"]
        enabled: vm.picking.isSelectionMode
        onActivated: vm.picking.requestBulkDelete()
    }

    // Files dragged in from a file manager are copied into the watched folder.
    DropArea {
        objectName: "dropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: vm.isDropTargeted = true
        onExited: vm.isDropTargeted = false
        onDropped: (drop) => {
            vm.isDropTargeted = false
            if (vm.handleDrop(drop.urls))
                drop.accept(Qt.CopyAction)
        }
    }
    DropHighlight {
        objectName: "dropHighlight"
        anchors.fill: parent
        z: 10
        shown: vm.isDropTargeted
    }

    // The detail sheet of the opened tile, made afresh each time one opens.
    Loader {
        objectName: "detailSheetLoader"
        active: vm.detailShotID !== ""
        sourceComponent: DetailSheet {
            shotID: vm.detailShotID
            transientParent: root.Window.window
            visible: true
            // Let the closing window finish before the loader lets it go.
            onFinished: Qt.callLater(vm.setDetailShotID, "")
        }
    }
}
