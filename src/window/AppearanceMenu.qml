pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Window

// System, light or dark for every window of the program.
ToolButton {
    id: button
    objectName: "appearanceMenu"
    AppearanceMenuModel { id: appearance }

    Accessible.name: qsTr("Appearance")
    hoverEnabled: true
    ToolTip.visible: hovered && !menu.visible
    ToolTip.text: appearance.help
    ToolTip.delay: 600
    implicitWidth: 32
    implicitHeight: 28
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            name: appearance.symbol
            size: 14
            color: Theme.textSecondary
        }
    }
    onClicked: menu.popup(button, 0, button.height + 4)

    Menu {
        id: menu
        objectName: "appearanceMenuPopup"
        MenuItem {
            enabled: false
            text: qsTr("Appearance")
        }
        Repeater {
            model: 3
            MenuItem {
                required property int index
                text: appearance.title(index)
                checkable: true
                checked: appearance.appearance === index
                icon.source: Icons.source(appearance.symbolFor(index))
                icon.width: 14
                icon.height: 14
                icon.color: Theme.textSecondary
                onTriggered: appearance.appearance = index
            }
        }
    }
}
