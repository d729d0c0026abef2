import QtQuick
import QtQuick.Controls
import Brisolt.Design
import Brisolt.Library
import Brisolt.Window

// The sidebar column: the fixed rows, capsules with their groups and items,
// folders, and "Settings" pinned below the list.
Item {
    id: sidebar
    objectName: "sidebarView"
    readonly property SidebarModel sidebarModel: rows

    SidebarModel { id: rows }

    ListView {
        id: list
        objectName: "sidebarList"
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: settingsRow.top
        anchors.topMargin: 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: rows
        ScrollBar.vertical: ScrollBar {}

        delegate: Loader {
            id: line
            required property int index
            required property int rowType
            required property string title
            required property string systemImage
            required property var count
            required property int iconSize
            required property bool showInboxBadge
            required property bool hasDisclosure
            required property bool expanded
            required property int indent
            required property bool isSelected
            width: ListView.view.width
            sourceComponent: rowType === SidebarModel.Header ? headerLine : rowLine

            Component {
                id: headerLine
                // The add actions come with capsule creation and sidebar editing.
                SidebarSectionHeader {
                    x: 12
                    width: line.width - 12
                    title: line.title
                }
            }
            Component {
                id: rowLine
                Item {
                    width: line.width
                    implicitHeight: sidebarRow.implicitHeight + 6
                    SidebarRow {
                        id: sidebarRow
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.left: parent.left
                        anchors.right: parent.right
                        anchors.leftMargin: 12 + line.indent
                        anchors.rightMargin: 12
                        title: line.title
                        systemImage: line.systemImage
                        count: line.count
                        iconSize: line.iconSize
                        showInboxBadge: line.showInboxBadge
                        hasDisclosure: line.hasDisclosure
                        expanded: line.expanded
                        isSelected: line.isSelected
                        onClicked: rows.select(line.index)
                        onDisclosureToggled: rows.toggleDisclosure(line.index)
                    }
                }
            }
        }
    }

    SidebarRow {
        id: settingsRow
        objectName: "settingsRow"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 20
        anchors.rightMargin: 14
        anchors.bottomMargin: 11
        title: qsTr("Settings")
        systemImage: "gearshape"
        isSelected: rows.settingsSelected
        onClicked: rows.selectSettings()
    }
}
