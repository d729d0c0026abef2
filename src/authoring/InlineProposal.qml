pragma ComponentBehavior: Bound

import QtQuick
import Brisolt.Design

// The capsules of one proposal, as read-only cards.
Column {
    id: root
    property var capsules: []
    property string countLabel: ""

    spacing: 10
    leftPadding: 8
    rightPadding: 8

    Text {
        visible: root.countLabel !== ""
        width: root.width - 16
        text: root.countLabel
        textFormat: Text.PlainText
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: 0.5
        color: Theme.textTertiary
    }
    Repeater {
        model: root.capsules
        CapsulePreviewCard {
            required property var modelData
            width: root.width - 16
            capsule: modelData
        }
    }
}
