pragma ComponentBehavior: Bound

import QtQuick
import Brisolt.Design

// One dot per step; the active one is a wide brand capsule that slides along.
Row {
    id: root
    property int total: 0
    property int active: 0

    spacing: 8
    Repeater {
        model: Math.max(0, root.total)
        Rectangle {
            required property int index
            readonly property bool isActive: index === root.active
            anchors.verticalCenter: parent.verticalCenter
            height: 6
            width: isActive ? 24 : 6
            radius: 3
            color: isActive ? Theme.brand : Theme.controlTrackOff
            Behavior on width { NumberAnimation { duration: Theme.brandSpringFast.duration; easing: Theme.brandSpringFast.easing } }
            Behavior on color { ColorAnimation { duration: Theme.brandSpringFast.duration; easing: Theme.brandSpringFast.easing } }
        }
    }
}
