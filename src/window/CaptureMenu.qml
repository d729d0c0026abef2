import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Window

// The tray panel's capture commands in the library window's toolbar: some
// desktops show no tray, and a tray may come late.
ToolButton {
    id: button
    objectName: "captureMenuButton"
    required property TrayPanelModel commands

    Accessible.name: qsTr("Take a screenshot")
    hoverEnabled: true
    ToolTip.visible: hovered && !menu.visible
    ToolTip.text: qsTr("Take a screenshot")
    ToolTip.delay: 600
    implicitWidth: 32
    implicitHeight: 28
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            name: "camera"
            size: 14
            color: Theme.textSecondary
        }
    }
    onClicked: menu.popup(button, 0, button.height + 4)

    Menu {
        id: menu
        objectName: "captureMenu"
        // The command runs once the menu has left the screen, so that a
        // capture of the full screen does not show it.
        property int chosen: -1
        onClosed: {
            const mode = chosen
            chosen = -1
            if (mode >= 0)
                button.commands.capture(mode)
        }
        Repeater {
            model: button.commands ? button.commands.captureRows : []
            MenuItem {
                required property var modelData
                objectName: "capture:" + modelData.mode
                text: modelData.title
                hint: modelData.shortcut
                icon.name: modelData.symbol
                onTriggered: menu.chosen = modelData.mode
            }
        }
    }
}
