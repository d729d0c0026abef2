import QtQuick
import QtQuick.Shapes
import Brisolt.Design

// The dashed frame shown while files are dragged over the library, 8 points
// inside its edges. It takes no clicks: everything passes through.
Item {
    id: frame
    property bool shown: false
    enabled: false
    opacity: shown ? 1 : 0
    visible: opacity > 0
    Behavior on opacity { NumberAnimation { duration: 150; easing.type: Easing.InOutQuad } }

    Shape {
        id: shape
        anchors.fill: parent
        anchors.margins: 8
        readonly property real r: 8
        readonly property real inset: 1 // half the line: stroked inside the edge
        ShapePath {
            strokeColor: Qt.rgba(Theme.brand.r, Theme.brand.g, Theme.brand.b, 0.6)
            strokeWidth: 2
            fillColor: "transparent"
            strokeStyle: ShapePath.DashLine
            dashPattern: [3, 2] // 6 on, 4 off, in line widths
            capStyle: ShapePath.FlatCap
            joinStyle: ShapePath.MiterJoin
            startX: shape.inset + shape.r
            startY: shape.inset
            PathLine { x: shape.width - shape.inset - shape.r; y: shape.inset }
            PathArc { x: shape.width - shape.inset; y: shape.inset + shape.r; radiusX: shape.r; radiusY: shape.r }
            PathLine { x: shape.width - shape.inset; y: shape.height - shape.inset - shape.r }
            PathArc { x: shape.width - shape.inset - shape.r; y: shape.height - shape.inset; radiusX: shape.r; radiusY: shape.r }
            PathLine { x: shape.inset + shape.r; y: shape.height - shape.inset }
            PathArc { x: shape.inset; y: shape.height - shape.inset - shape.r; radiusX: shape.r; radiusY: shape.r }
            PathLine { x: shape.inset; y: shape.inset + shape.r }
            PathArc { x: shape.inset + shape.r; y: shape.inset; radiusX: shape.r; radiusY: shape.r }
        }
    }
}
