import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Window

// One of the tray panel's newest screenshots, or an empty cell when fileURL is
// empty. Clicking opens the library window; dragging hands out the file.
Item {
    id: tile
    property url fileURL
    // The drag's MIME data for fileURL, from the panel's model.
    property var dragData: ({})
    readonly property bool hasShot: String(fileURL) !== ""
    readonly property bool isHovering: hover.hovered
    signal clicked()

    objectName: "menuThumbnail"
    width: 124
    height: 76

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: Theme.surfaceElevated
        opacity: tile.hasShot ? 1 : 0.4
    }
    // Decoded off the GUI thread through the thumbnail cache, cut to the
    // tile's rounded corners.
    CachedThumbnail {
        id: picture
        objectName: "menuThumbnailImage"
        visible: tile.hasShot
        anchors.fill: parent
        url: tile.fileURL
        radius: 6
        fill: CachedThumbnail.Crop
        symbolColor: Theme.textTertiary
    }
    Rectangle {
        visible: tile.hasShot
        anchors.fill: parent
        radius: 6
        color: "transparent"
        border.width: tile.isHovering ? 1 : 0.5
        border.color: tile.isHovering ? Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.6) : Theme.border
        Behavior on border.width { NumberAnimation { duration: 100; easing.type: Easing.InOutQuad } }
    }

    Item {
        id: dragSource
        anchors.fill: parent
        enabled: tile.hasShot
        Drag.active: dragHandler.active
        Drag.dragType: Drag.Automatic
        Drag.supportedActions: Qt.CopyAction
        Drag.mimeData: tile.dragData
        DragHandler { id: dragHandler; target: null }
        HoverHandler { id: hover; cursorShape: Qt.OpenHandCursor }
        TapHandler { onTapped: tile.clicked() }
        ToolTip.visible: hover.hovered
        ToolTip.delay: 600
        ToolTip.text: "Drag to export, or click to open Brisolt"
    }
}
