import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Brisolt.Design
import Brisolt.Library

// One tile of the grid: the thumbnail in its frame, the selection look, the
// checkbox and, while hovered outside selection mode, the move/delete and tag strips.
Item {
    id: tile
    objectName: "thumbnailView"
    required property LibraryViewModel grid
    required property QtObject shot
    required property string shotID
    required property url fileURL
    required property bool clamped
    required property bool selected
    property bool selectionMode: false
    readonly property bool hovering: hover.hovered || (actionsLoader.item && actionsLoader.item.menuOpen)
    readonly property var tags: shot ? shot.autoTags : []

    HoverHandler { id: hover }

    Item {
        id: content
        anchors.fill: parent
        layer.enabled: true
        layer.effect: OpacityMask {
            maskSource: Rectangle { width: content.width; height: content.height; radius: 10 }
        }

        Rectangle {
            anchors.fill: parent
            color: tile.clamped ? Theme.surface : "transparent"
        }
        CachedThumbnail {
            anchors.fill: parent
            url: tile.fileURL
            placeholderColor: Theme.quaternaryFill
            symbolColor: Theme.textTertiary
        }
        Rectangle {
            anchors.fill: parent
            color: Theme.brand
            opacity: tile.selected ? 0.18 : 0
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        }
        Loader {
            id: actionsLoader
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            active: opacity > 0
            opacity: tile.hovering && !tile.selectionMode ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            sourceComponent: HoverActionsBar {
                grid: tile.grid
                shotID: tile.shotID
                onDeleteRequested: confirmDelete.open()
            }
        }
        HoverTagsBar {
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            visible: opacity > 0
            opacity: tile.hovering && !tile.selectionMode && tile.tags.length > 0 ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
            tags: tile.grid.shownTags(tile.tags)
            moreText: tile.grid.moreTagsText(tile.tags)
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.color: tile.selected ? Theme.brand : Theme.border
        border.width: tile.selected ? 2 : 0.5
    }

    // Clicks on the tile; the checkbox and the hover bar take their own.
    TapHandler {
        acceptedModifiers: Qt.KeyboardModifierMask
        onTapped: (point) => tile.grid.handleTap(tile.shotID,
                                                   (point.modifiers & Qt.ShiftModifier) !== 0,
                                                   (point.modifiers & Qt.ControlModifier) !== 0)
    }

    // Dragging a tile out hands the screenshot's file to the drop target.
    DragHandler {
        id: drag
        target: null
    }
    Drag.active: drag.active
    Drag.dragType: Drag.Automatic
    Drag.supportedActions: Qt.CopyAction
    Drag.mimeData: ({ "text/uri-list": tile.fileURL.toString() })

    AbstractButton {
        id: checkbox
        objectName: "tileCheckbox"
        x: 8
        y: 8
        width: 22
        height: 22
        opacity: tile.hovering || tile.selected ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: tile.selected ? qsTr("Deselect") : qsTr("Select")
        ToolTip.delay: 600
        onClicked: tile.grid.toggleSelection(tile.shotID)
        background: Rectangle {
            radius: 11
            color: tile.selected ? Theme.brand : (Theme.dark ? Qt.rgba(0.12, 0.12, 0.13, 0.6) : Qt.rgba(1, 1, 1, 0.6))
            border.color: Qt.rgba(0, 0, 0, 0.15)
            border.width: 0.5
            Rectangle {
                visible: !tile.selected
                anchors.fill: parent
                anchors.margins: 0.5
                radius: width / 2
                color: "transparent"
                border.color: Qt.rgba(Theme.textPrimary.r, Theme.textPrimary.g, Theme.textPrimary.b, 0.85)
                border.width: 1.5
            }
        }
        contentItem: Item {
            SymbolIcon {
                anchors.centerIn: parent
                visible: tile.selected
                name: "checkmark"
                size: 10
                color: Theme.brandText
            }
        }
    }

    Dialog {
        id: confirmDelete
        objectName: "tileDeleteDialog"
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
                    tile.grid.deleteConfirmed(tile.shotID)
                }
            }
            Button {
                text: qsTr("Cancel")
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                onClicked: confirmDelete.close()
            }
        }
    }
}
