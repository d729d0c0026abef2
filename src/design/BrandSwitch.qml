import QtQuick
import QtQuick.Templates as T
import Brisolt.Design

// An on/off switch; a click flips isOn (bind it back with onIsOnChanged).
T.AbstractButton {
    id: root
    property bool isOn: false

    implicitWidth: 38
    implicitHeight: 22
    onClicked: isOn = !isOn

    background: Rectangle {
        radius: height / 2
        color: root.isOn ? Theme.brand : Theme.controlTrackOff
        border.width: root.isOn ? 1 : 0
        border.color: Theme.controlOnEdge
        Behavior on color { ColorAnimation { duration: Theme.brandSpringFast.duration; easing: Theme.brandSpringFast.easing } }
    }
    contentItem: Item {
        Item {
            id: knobSlot
            width: 22
            height: 22
            x: root.isOn ? root.width - width : 0
            Behavior on x { NumberAnimation { duration: Theme.brandSpringFast.duration; easing: Theme.brandSpringFast.easing } }
            SoftShadow {
                anchors.fill: knob
                radius: 9
                color: Qt.rgba(0, 0, 0, 0.2)
                blur: 1
                offsetY: 1
            }
            Rectangle {
                id: knob
                anchors.centerIn: parent
                width: 18
                height: 18
                radius: 9
                color: "white"
            }
        }
    }
}
