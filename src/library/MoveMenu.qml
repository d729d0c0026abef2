import QtQuick
import QtQuick.Controls

// A move menu filled from the grid's entries ("section", "divider",
// "action"), as a tile's hover bar and the selection bar build them.
Menu {
    id: menu
    signal chosen(string kind, string targetID)
    // Says above the entries what the menu moves; none when empty.
    property string heading

    // Built afresh each time it opens, from the capsules and folders of that moment.
    function fill(entries) {
        while (menu.count > 0)
            menu.takeItem(0).destroy()
        if (menu.heading.length > 0) {
            menu.addItem(header.createObject(null, { text: Qt.binding(() => menu.heading), objectName: "moveMenuHeading" }))
            menu.addItem(separator.createObject(null))
        }
        for (let i = 0; i < entries.length; ++i) {
            const e = entries[i]
            if (e.type === "divider")
                menu.addItem(separator.createObject(null))
            else if (e.type === "section")
                menu.addItem(header.createObject(null, { text: e.title }))
            else
                menu.addItem(action.createObject(null, { text: e.title, kind: e.action, targetID: e.id }))
        }
    }

    property Component separator: Component {
        MenuSeparator {}
    }
    property Component header: Component {
        MenuItem {
            enabled: false
            font.pixelSize: 11
            font.weight: Font.DemiBold
        }
    }
    property Component action: Component {
        MenuItem {
            property string kind
            property string targetID
            onTriggered: menu.chosen(kind, targetID)
        }
    }
}
