import QtQuick
import Brisolt.Design

// A selectable card around caller content. It reports nothing: wrap it in
// your own tap handling and pass isSelected back in.
Item {
    id: root
    property int size: DesignMetrics.SurfaceStandard
    property bool isSelected: false
    property bool interactive: false
    readonly property bool isHovered: interactive && hover.hovered
    default property alias content: holder.data
    readonly property var insets: DesignMetrics.surfaceInsetsMap(size)
    readonly property color fillColor: isSelected ? Theme.brandGlass : (isHovered ? Theme.glass3 : Theme.glass2)

    implicitWidth: holder.childrenRect.width + insets.left + insets.right
    implicitHeight: holder.childrenRect.height + insets.top + insets.bottom

    Rectangle {
        anchors.fill: parent
        radius: DesignMetrics.surfaceRadius(root.size)
        color: root.fillColor
        border.width: 1
        border.color: root.isSelected ? Theme.brand : Theme.strokeSubtle
        Behavior on color { ColorAnimation { duration: root.isSelected ? Theme.brandSpringFast.duration : 150; easing.type: Easing.InOutQuad } }
        Behavior on border.color { ColorAnimation { duration: Theme.brandSpringFast.duration; easing: Theme.brandSpringFast.easing } }
    }
    Item {
        id: holder
        x: root.insets.left
        y: root.insets.top
        width: root.width - root.insets.left - root.insets.right
        height: root.height - root.insets.top - root.insets.bottom
    }
    HoverHandler { id: hover; enabled: root.interactive }

    // Clicks and hover land only inside the rounded shape, not in its corners.
    containmentMask: RoundedRectMask { item: root; radius: DesignMetrics.surfaceRadius(root.size) }
}
