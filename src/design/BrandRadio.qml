import QtQuick
import Brisolt.Design

Item {
    id: root
    property bool isSelected: false
    implicitWidth: 18
    implicitHeight: 18

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: "transparent"
        border.width: 1.5
        border.color: root.isSelected ? Theme.controlOnEdge : Theme.strokeStrong
        Behavior on border.color { ColorAnimation { duration: Theme.brandSpringFast.duration; easing: Theme.brandSpringFast.easing } }
    }
    Rectangle {
        anchors.centerIn: parent
        width: 10
        height: 10
        radius: 5
        color: Theme.brand
        scale: root.isSelected ? 1 : 0
        opacity: root.isSelected ? 1 : 0
        Behavior on scale { NumberAnimation { duration: Theme.brandSpringFast.duration; easing: Theme.brandSpringFast.easing } }
    }
}
