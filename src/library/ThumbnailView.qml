import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Library

// One tile of the grid: the thumbnail in its frame, the selection look, the
// checkbox and, while hovered outside selection mode, the move/delete and tag strips.
// The grid recycles tiles: every property here follows the current shotID.
Item {
    id: tile
    objectName: "thumbnailView"
    required property LibraryViewModel grid
    required property string shotID
    required property url fileURL
    required property bool clamped
    required property bool selected
    required property var tags
    property bool selectionMode: false
    readonly property bool hovering: hover.hovered || (actionsLoader.item && actionsLoader.item.menuOpen)
    // The one confirmation dialog of the grid asks before anything is deleted.
    signal deleteRequested(string shotID)

    HoverHandler { id: hover }

    Item {
        id: content
        anchors.fill: parent
        // Every layer rounds its own corners (the hover bars too), so no mask
        // or shader is needed and every renderer draws the same.

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: tile.clamped ? Theme.surface : "transparent"
        }
        CachedThumbnail {
            id: picture
            anchors.fill: parent
            radius: 10
            url: tile.fileURL
            placeholderColor: Theme.quaternaryFill
            symbolColor: Theme.textTertiary
        }
        PictureNote {
            anchors.centerIn: parent
            width: parent.width - 16
            text: picture.note
        }
        Rectangle {
            anchors.fill: parent
            radius: 10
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
                onDeleteRequested: tile.deleteRequested(tile.shotID)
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
        id: tap
        acceptedModifiers: Qt.KeyboardModifierMask
        // The modifiers ride on the handler's point; the tapped event point carries none.
        onTapped: tile.grid.handleTap(tile.shotID,
                                      (tap.point.modifiers & Qt.ShiftModifier) !== 0,
                                      (tap.point.modifiers & Qt.ControlModifier) !== 0)
    }

    // Dragging a tile out hands the screenshot's file to the drop target.
    DragHandler {
        id: drag
        target: null
    }
    Drag.active: drag.active
    Drag.dragType: Drag.Automatic
    Drag.supportedActions: Qt.CopyAction
    Drag.mimeData: ({ "text/uri-list": String(tile.fileURL) })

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
        onClicked: tile.grid.picking.toggleSelection(tile.shotID)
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
}
