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
        searchText: root.searchText
        searchScope: root.searchScope
        selection: root.selection
    }

    Column {
        id: banners
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right

        // The watched folder is gone from disk.
        Rectangle {
            objectName: "watchedFolderBanner"
            visible: vm.isWatchedFolderUnavailable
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
                        text: vm.watchedFolderPath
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

        // Seam: the selection bar of the bulk actions comes here.
    }

    FolderChooserDialog {
        id: folderDialog
        title: qsTr("Pick a folder for Brisolt to watch")
        acceptLabel: qsTr("Watch")
        onAccepted: vm.pickWatchedFolder(selectedFolder)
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
                text: qsTr("No Results for “%1”").arg(vm.searchText)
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
                            selectionMode: vm.isSelectionMode
                            onDeleteRequested: (shotID) => {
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
                                    font.pixelSize: 12
                                    font.weight: Font.DemiBold
                                    color: Theme.textPrimary
                                }
                            }
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: vm.footerText
                            font: Theme.ui10
                            color: Theme.textTertiary
                        }
                    }
                }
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

    Dialog {
        id: confirmDelete
        objectName: "tileDeleteDialog"
        property string shotID
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        title: qsTr("Delete this screenshot?")
        Label {
            text: qsTr("The file will be removed from your watched folder. This can't be undone.")
            textFormat: Text.PlainText
            wrapMode: Text.WordWrap
            width: 320
        }
        footer: DialogButtonBox {
            Button {
                text: qsTr("Delete")
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                onClicked: {
                    confirmDelete.close()
                    vm.deleteConfirmed(confirmDelete.shotID)
                }
            }
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: confirmDelete.close()
            }
        }
    }

    // Seam: the detail sheet of vm.detailShotID comes with the detail view.
}
