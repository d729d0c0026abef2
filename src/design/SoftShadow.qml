import QtQuick
import Brisolt.Design

// A drop shadow for the item it is laid over, with the caster's geometry: a
// blurred rounded rectangle from ShadowImages, stretched as a 9-patch over
// large casters and made at the caster's own size for small ones. It adds no
// size of its own and draws with every scene-graph backend.
Item {
    id: root
    property color color: "transparent"
    property real radius: 0
    property real blur: 8
    property real offsetX: 0
    property real offsetY: 4

    readonly property int extent: ShadowImages.extent(blur)
    readonly property bool stretched: ShadowImages.stretches(width, height, radius, blur)

    visible: color.a > 0 && width > 0 && height > 0

    BorderImage {
        visible: root.stretched
        x: root.offsetX - root.extent
        y: root.offsetY - root.extent
        width: root.width + 2 * root.extent
        height: root.height + 2 * root.extent
        readonly property int edge: ShadowImages.border(root.radius, root.blur)
        border { left: edge; top: edge; right: edge; bottom: edge }
        source: root.visible && root.stretched ? ShadowImages.source(root.radius, root.blur, root.color) : ""
        cache: true
        smooth: true
    }
    Image {
        visible: !root.stretched
        x: root.offsetX - root.extent
        y: root.offsetY - root.extent
        width: root.width + 2 * root.extent
        height: root.height + 2 * root.extent
        source: root.visible && !root.stretched
                ? ShadowImages.exactSource(root.width, root.height, root.radius, root.blur, root.color) : ""
        cache: true
        smooth: true
    }
}
