import QtQuick
import Brisolt.Design

Item {
    id: root
    property bool isSelected: false
    implicitWidth: 22
    implicitHeight: 22

    Rectangle {
        anchors.fill: parent
        radius: 6
        color: root.isSelected ? Theme.brand : "transparent"
        border.width: 1.5
        border.color: root.isSelected ? Theme.controlOnEdge : Theme.strokeStrong
        Behavior on color { ColorAnimation { duration: Theme.brandSpringFast.duration; easing: Theme.brandSpringFast.easing } }
    }
    SymbolIcon {
        anchors.centerIn: parent
        visible: root.isSelected
        name: "checkmark"
        size: 14
        color: Theme.brandText
    }
}
