import QtQuick
import Brisolt.Design
import Brisolt.Hud

// The capture panel's content: the current screenshot's card in front and
// up to two waiting ones fanned out behind it, all moved together by the
// entrance and exit spring.
Item {
    id: root
    property var controller
    property var viewModel

    // The window is larger than the stack by a transparent margin on each
    // side: the frameless panel has no window shadow, so the cards draw their
    // own into it, and the turned cards behind have room to lean. The panel
    // sets them from the stack's tuning.
    property int leftMargin: 16
    property int topMargin: 16
    property int rightMargin: 16
    property int bottomMargin: 16
    width: 344 + leftMargin + rightMargin
    height: 460 + topMargin + bottomMargin

    Item {
        id: stack
        x: root.leftMargin
        y: root.topMargin
        width: 344
        height: 460
        readonly property real offX: root.controller && !root.controller.isPresenting ? root.controller.bodyOffsetForOffState.width : 0
        readonly property real offY: root.controller && !root.controller.isPresenting ? root.controller.bodyOffsetForOffState.height : 0
        // The spring moves the cards by their place rather than by a
        // transform: a popup keeps to the place of the item it opened from,
        // which a transform does not change, so a menu opened while the card
        // still slides in would stay where the card was.
        Item {
            id: slide
            objectName: "stackSlide"
            x: stack.offX
            y: stack.offY
            width: stack.width
            height: stack.height
            Behavior on x { NumberAnimation { duration: root.viewModel.stackSpring.duration; easing: root.viewModel.stackSpring.easing } }
            Behavior on y { NumberAnimation { duration: root.viewModel.stackSpring.duration; easing: root.viewModel.stackSpring.easing } }

            // Zero-height rows all sit at the top, so the cards lie on each other;
            // the view gives the leaving front card its fade.
            ListView {
                id: cards
                anchors.fill: parent
                interactive: false
                model: root.viewModel ? root.viewModel.stack : null
                delegate: Item {
                    id: slot
                    required property var shot
                    required property url fileURL
                    required property int depth
                    width: 344
                    height: 0
                    z: -depth
                    // The front card's place, top-right; each card's own depth
                    // offset and turn are relative to it, so nothing here sets
                    // the card's x.
                    Item {
                        anchors.right: parent.right
                        width: 312
                        height: 0
                        CaptureCard {
                            objectName: "captureCard" + slot.depth
                            viewModel: root.viewModel
                            controller: root.controller
                            shot: slot.shot
                            fileURL: slot.fileURL
                            depth: slot.depth
                        }
                    }
                }
                remove: Transition { NumberAnimation { property: "opacity"; to: 0; duration: 150; easing.type: Easing.OutQuad } }
                add: Transition {}
                displaced: Transition {}
                move: Transition {}
            }
        }
    }
}
