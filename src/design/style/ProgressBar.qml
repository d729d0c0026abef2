import QtQuick
import QtQuick.Templates as T
import Brisolt.Design

T.ProgressBar {
    id: control
    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset, implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset, implicitContentHeight + topPadding + bottomPadding)

    contentItem: Item {
        implicitWidth: 160
        implicitHeight: 4
        Rectangle {
            width: control.indeterminate ? parent.width / 3 : control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Theme.brand
            NumberAnimation on x {
                running: control.indeterminate && control.visible
                from: 0; to: control.availableWidth * 2 / 3; duration: 900
                loops: Animation.Infinite
            }
        }
    }
    background: Rectangle {
        implicitWidth: 160
        implicitHeight: 4
        y: (control.height - height) / 2
        height: 4
        radius: 2
        color: Theme.controlTrackOff
    }
}
