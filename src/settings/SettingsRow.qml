import QtQuick
import Brisolt.Design

// One line of a settings section: a label on the left and its controls on the
// right, side by side in the order given. With no label the controls start at
// the left edge. Controls size themselves (a row lays them out, so a control
// cannot take its width from its parent).
//   SettingsRow { label: "Watched folder"; Text { … } BorderedButton { text: "Change…" } }
Item {
    id: row
    property string label
    // A second line under the label, in the caption style.
    property string detail
    default property alias controls: holder.data
    // The room the controls have, for a control that should stretch.
    readonly property real controlWidth: label === "" ? width : width - labels.width - 16
    // Set false for the first row of a section (a Column does it itself).
    property bool divider: Positioner.index > 0

    width: parent ? parent.width : implicitWidth
    implicitWidth: labels.width + holder.implicitWidth + 16
    implicitHeight: Math.max(36, labels.implicitHeight + 16, holder.implicitHeight + 12)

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
        width: row.label === "" ? 0 : Math.min(Math.max(labelText.implicitWidth, detailText.visible ? detailText.implicitWidth : 0),
                                                row.width * 0.55)
        spacing: 2
        Text {
            id: labelText
            width: parent.width
            text: row.label
            textFormat: Text.PlainText
            font: Theme.ui13
            color: Theme.textPrimary
            elide: Text.ElideRight
        }
        SettingsCaption {
            id: detailText
            visible: row.detail !== ""
            width: parent.width
            topPadding: 0
            bottomPadding: 0
            text: row.detail
        }
    }

    Row {
        id: holder
        anchors.verticalCenter: parent.verticalCenter
        anchors.right: row.label === "" ? undefined : parent.right
        anchors.left: row.label === "" ? parent.left : undefined
        spacing: 8
    }
}
