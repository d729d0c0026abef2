import QtQuick
import QtQuick.Templates as T
import Brisolt.Design

// A thin overlay bar that widens under the pointer and fades when idle. It
// shows only while there is something to scroll, whatever its policy: a
// thumb the length of the track would only say that nothing moves.
T.ScrollBar {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)
    padding: 2
    visible: control.policy !== T.ScrollBar.AlwaysOff && control.size < 1.0
    minimumSize: orientation === Qt.Horizontal ? height / width : width / height

    contentItem: Rectangle {
        implicitWidth: control.interactive ? (control.hovered || control.pressed ? 8 : 6) : 3
        implicitHeight: control.interactive ? (control.hovered || control.pressed ? 8 : 6) : 3
        radius: Math.min(width, height) / 2
        color: control.pressed ? Theme.textSecondary : Theme.textTertiary
        opacity: 0.0

        states: State {
            name: "active"
            when: control.size < 1.0 && (control.policy === T.ScrollBar.AlwaysOn || control.active)
            PropertyChanges { control.contentItem.opacity: 1 }
        }
        transitions: Transition {
            from: "active"
            SequentialAnimation {
                PauseAnimation { duration: 600 }
                NumberAnimation { target: control.contentItem; duration: 200; property: "opacity"; to: 0.0 }
            }
        }
    }
}
