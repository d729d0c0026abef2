import QtQuick
import QtQuick.Controls

// A move menu filled from the grid's entries ("section", "divider",
// "action"), as a tile's hover bar and the selection bar build them.
Menu {
    id: menu
    signal chosen(string kind, string targetID)
    // Says above the entries what the menu moves; none when empty.
    property string heading

    // The rows of the last filling, held from script as well: the menu alone
    // does not keep a row made here from the script engine's collector, and
    // a collected row leaves the menu, even an open one, its bindings
    // reading it as null until it is gone.
    property var rows: []

    // Built afresh each time it opens, from the capsules and folders of that moment.
    function fill(entries) {
        while (menu.count > 0)
            menu.takeItem(0).destroy()
        const made = []
        const add = row => {
            made.push(row)
            menu.addItem(row)
        }
        if (menu.heading.length > 0) {
            add(header.createObject(null, { text: Qt.binding(() => menu.heading), objectName: "moveMenuHeading" }))
            add(separator.createObject(null))
        }
        for (let i = 0; i < entries.length; ++i) {
            const e = entries[i]
            if (e.type === "divider")
                add(separator.createObject(null))
            else if (e.type === "section")
                add(header.createObject(null, { text: e.title }))
            else
                add(action.createObject(null, { text: e.title, kind: e.action, targetID: e.id }))
        }
        menu.rows = made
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
