import QtQuick
import Brisolt.Design

// One line of a settings section: a label on the left and its control on the
// right (the control goes in as the row's child). With no label the control
// takes the whole width.
//   SettingsRow { label: "Watched folder"; BorderedButton { text: "Change…" } }
Item {
    id: row
    property string label
    // A second line under the label, in the caption style.
    property string detail
    default property alias control: slot.data
    // Set false for the first row of a section (a Column does it itself).
    property bool divider: Positioner.index > 0

    width: parent ? parent.width : implicitWidth
    implicitWidth: labels.implicitWidth + slot.childrenRect.width + 16
    implicitHeight: Math.max(36, labels.implicitHeight + 16, slot.childrenRect.height + 12)

    Rectangle {
        visible: row.divider
        width: parent.width
        height: 1
        color: Theme.strokeSubtle
    }

    Column {
        id: labels
        visible: row.label !== ""
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: row.label === "" ? 0 : Math.min(implicitWidth, row.width * 0.55)
        spacing: 2
        Text {
            width: parent.width
            text: row.label
            textFormat: Text.PlainText
            font: Theme.ui13
            color: Theme.textPrimary
            elide: Text.ElideRight
        }
        SettingsCaption {
            visible: row.detail !== ""
            width: parent.width
            text: row.detail
        }
    }

    Item {
        id: slot
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: row.label === "" ? row.width : row.width - labels.width - 16
        height: childrenRect.height
        // A lone control sits at the right edge unless it fills the slot.
        onChildrenChanged: {
            for (let i = 0; i < children.length; ++i) {
                const c = children[i]
                if (!c.anchors.fill && !c.anchors.left)
                    c.anchors.right = slot.right
            }
        }
    }
}
