import QtQuick
import QtQuick.Controls
import Brisolt.Design

// The capsule's icon; a click offers the 30 icons to choose from.
Item {
    id: root
    property string symbol: "tray.full"
    property var symbols: []
    signal chosen(string name)

    implicitWidth: 22
    implicitHeight: 22
    ToolTip.visible: hover.hovered && !(menu.item && menu.item.visible)
    ToolTip.text: "Change icon"
    ToolTip.delay: 600

    HoverHandler { id: hover; cursorShape: Qt.PointingHandCursor }
    TapHandler {
        onTapped: {
            menu.active = true
            menu.item.popup(root, 0, root.height)
        }
    }

    SymbolIcon {
        anchors.centerIn: parent
        name: root.symbol
        color: Theme.brand
        size: 16
    }

    // Thirty entries per card add up over a long list: built on the first click.
    Loader {
        id: menu
        active: false
        sourceComponent: Menu {
            objectName: "iconMenu"
            Repeater {
                model: root.symbols
                MenuItem {
                    required property string modelData
                    objectName: "icon:" + modelData
                    text: modelData
                    icon.source: Icons.source(modelData)
                    icon.width: 14
                    icon.height: 14
                    onTriggered: root.chosen(modelData)
                }
            }
        }
    }
}
