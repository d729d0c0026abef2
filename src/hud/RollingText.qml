import QtQuick
import Brisolt.Design

// A short number text whose new value rolls in from above as the old one
// drops away, the way a count going down reads.
Item {
    id: root
    property string text
    property int pixelSize: 10
    property int weight: Font.Normal
    property color color: Theme.textTertiary
    property string shown: text
    property string previous: ""

    implicitWidth: Math.max(current.implicitWidth, old.visible ? old.implicitWidth : 0)
    implicitHeight: current.implicitHeight
    clip: true

    onTextChanged: {
        previous = shown
        shown = text
        roll.restart()
    }

    Text {
        id: old
        anchors.right: parent.right
        text: root.previous
        textFormat: Text.PlainText
        font.pixelSize: root.pixelSize
        font.weight: root.weight
        color: root.color
        visible: opacity > 0
        opacity: 0
    }
    Text {
        id: current
        anchors.right: parent.right
        text: root.shown
        textFormat: Text.PlainText
        font.pixelSize: root.pixelSize
        font.weight: root.weight
        color: root.color
    }
    ParallelAnimation {
        id: roll
        NumberAnimation { target: current; property: "y"; from: -root.implicitHeight * 0.6; to: 0; duration: Theme.brandSpringSnappy.duration; easing: Theme.brandSpringSnappy.easing }
        NumberAnimation { target: current; property: "opacity"; from: 0; to: 1; duration: Theme.brandSpringSnappy.duration; easing: Theme.brandSpringSnappy.easing }
        NumberAnimation { target: old; property: "y"; from: 0; to: root.implicitHeight * 0.6; duration: Theme.brandSpringSnappy.duration; easing: Theme.brandSpringSnappy.easing }
        NumberAnimation { target: old; property: "opacity"; from: 1; to: 0; duration: Theme.brandSpringSnappy.duration; easing: Theme.brandSpringSnappy.easing }
    }
}
