import QtQuick
import Brisolt.Design

// Brings a banner in from the top edge with a fade, and takes it out the
// same way; the space it takes grows and shrinks with it.
//   TopEdgeReveal { shown: flag; AIUnavailableBanner { width: parent.width } }
Item {
    id: root
    property bool shown: false
    default property alias content: holder.data

    readonly property real contentHeight: holder.childrenRect.height
    height: shown ? contentHeight : 0
    visible: height > 0
    clip: true

    Behavior on height { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }

    Item {
        id: holder
        width: root.width
        height: root.contentHeight
        y: root.shown ? 0 : -root.contentHeight
        opacity: root.shown ? 1 : 0
        Behavior on y { NumberAnimation { duration: 250; easing.type: Easing.OutCubic } }
        Behavior on opacity { NumberAnimation { duration: 200 } }
    }
}
