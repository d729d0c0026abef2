pragma ComponentBehavior: Bound

import QtQuick
import Brisolt.Design

// Read-only chips of a list of tags, in their order, wrapping into rows.
//   TagWrap { width: parent.width; tags: shot.autoTags }
FlowLayout {
    id: root
    property var tags: []
    property color tint: Theme.chipText
    spacing: 6

    Repeater {
        model: root.tags
        Rectangle {
            required property string modelData
            implicitWidth: label.implicitWidth + 20
            implicitHeight: label.implicitHeight + 8
            radius: height / 2
            color: Theme.brandGlass
            Text {
                id: label
                anchors.centerIn: parent
                text: parent.modelData
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: root.tint
            }
        }
    }
}
